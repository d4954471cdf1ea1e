// folium-still as people run it on photos taken elsewhere: one JSON line per picture with
// the files it wrote (an open book's two pages, in order), and for what it cannot read or
// write a message naming it, a non-zero status and no file.
#include "bookpictures.h"
#include "scenerenderer.h"
#include "sdktest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The result of one run; -1 stands for a run that did not end normally, which none of the tests
// accept.
struct Outcome
{
    int exitCode = -1;
    QString out, err;
};

// Starts the program with the arguments as a list, without a shell, so paths need no quoting.
Outcome run(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(STILL_PROGRAM), args);
    Outcome r;
    // A program that fails to start also ends up here, not only one that takes over two minutes.
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Saves an RGB picture. The ASSERT leaves only this helper, but a fatal failure during SetUp still
// keeps the test body from running.
void write(const std::string& path, const cv::Mat& rgb)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imwrite(path, bgr)) << path;
}

QJsonObject parsedLine(const QString& line)
{
    QJsonParseError e {};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

// The plain file names in a folder, as a set because directory order is unspecified. A folder that
// does not exist gives an empty set instead of an exception.
std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
    return names;
}

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Each test gets a fresh folder with the same two inputs, an open book and a single sheet, so
// files written by one test cannot collide with another's.
class Still : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.path().empty());
        // The left page is marked green and the right one red, which lets a test tell the two
        // apart after they are cut out. Each is 700 x 1000 within an 1800 x 1350 picture.
        const auto book
            = booktest::spread(booktest::flatPage({ 700, 1000 }, 1, cv::Scalar(40, 160, 60)).rgb,
                               booktest::flatPage({ 700, 1000 }, 2, cv::Scalar(200, 40, 40)).rgb, { 1800, 1350 });
        write(dir.file("spread.jpg"), book.rgb);
        write(dir.file("sheet.png"), lensel::SceneRenderer::render({ 1280, 960 }, lensel::SceneKind::Desk)->rgb);
    }

    sdktest::TempDir dir;
};

} // namespace

TEST_F(Still, WritesEachPicturesPagesAndSaysWhichInAJsonLine)
{
    const std::string out = dir.file("out");
    const Outcome r
        = run({ "--book", "--type", "png", "-o", q(out), q(dir.file("spread.jpg")), q(dir.file("sheet.png")) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);

    const QJsonObject spread = parsedLine(lines[0]);
    EXPECT_EQ(spread.value("file").toString().toStdString(), dir.file("spread.jpg"));
    // Comparing whole arrays fixes the number of pages, their order and their paths. In book mode
    // a page is named after the picture plus its number, with the ending of the chosen type.
    EXPECT_EQ(spread.value("pages").toArray(), (QJsonArray { q(out + "/spread-1.png"), q(out + "/spread-2.png") }));
    EXPECT_GT(spread.value("ms").toDouble(), 0);
    // Left page first: the green-marked one.
    const cv::Mat left = cv::imread(out + "/spread-1.png"), right = cv::imread(out + "/spread-2.png");
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    // In BGR order channel 1 is green and 2 is red. Taking the difference cancels white or grey
    // paper, so only the coloured marks decide: 160 - 40 is positive for the left mark, 40 - 200
    // negative for the right.
    auto greenness = [](const cv::Mat& bgr) { return cv::mean(bgr)[1] - cv::mean(bgr)[2]; };
    EXPECT_GT(greenness(left), greenness(right));

    // A sheet in book mode is one page.
    const QJsonObject sheet = parsedLine(lines[1]);
    EXPECT_EQ(sheet.value("pages").toArray(), (QJsonArray { q(out + "/sheet-1.png") }));
    // The exact set also catches a stray file, such as a second page for the sheet.
    EXPECT_EQ(filesIn(out), (std::set<std::string> { "spread-1.png", "spread-2.png", "sheet-1.png" }));
}

TEST_F(Still, CropTurnAndTypeAsACaptureHasThem)
{
    const std::string out = dir.file("out");
    const Outcome plain = run({ "--type", "bmp", "-o", q(out), q(dir.file("sheet.png")) });
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    // Without --crop the picture keeps its full size, and without --book its name gets no page
    // number.
    EXPECT_EQ(cv::imread(out + "/sheet.bmp").size(), cv::Size(1280, 960));
    // No type is given, so the file read back below ends in .jpg. The -90 has to be taken as the
    // value of --rotate, not as another option.
    const Outcome turned = run({ "--crop", "--rotate", "-90", "-o", q(dir.file("turned")), q(dir.file("sheet.png")) });
    ASSERT_EQ(turned.exitCode, 0) << turned.err.toStdString();
    const cv::Mat page = cv::imread(dir.file("turned/sheet.jpg"));
    ASSERT_FALSE(page.empty());
    // Cut to the page (a portrait sheet lying across the view) and turned a quarter.
    EXPECT_LT(page.cols * page.rows, 1280 * 960 * 3 / 4);
    EXPECT_GT(page.cols, page.rows);
}

TEST_F(Still, SaysWhatItCannotReadAndGoesOn)
{
    const std::string text = dir.file("notes.jpg");
    std::ofstream(text) << "not a picture";
    const std::string missing = dir.file("missing.png");
    const std::string out = dir.file("out");
    // The good picture comes second, between text posing as a JPEG and a file that does not exist,
    // so both a stop at the first failure and a missed later one would show.
    const Outcome r = run({ "-o", q(out), q(text), q(dir.file("sheet.png")), q(missing) });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(q(text))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(q(missing))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("WARN")) << "only our own messages: " << r.err.toStdString();
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 1);
    // No file is left under the names of the unreadable pictures, not even an empty one.
    EXPECT_EQ(filesIn(out), (std::set<std::string> { "sheet.jpg" }));
}

TEST_F(Still, ReplacesNoFileAndWritesAPicturesPagesAllOrNone)
{
    const std::string out = dir.file("out");
    fs::create_directory(out);
    // A file there already, a picture's own file among them, stays as it is.
    std::ofstream(out + "/spread-2.jpg") << "mine";
    // The default type gives spread-1.jpg and spread-2.jpg, and only the second name is taken. A
    // program that wrote page by page would leave the first one behind before noticing.
    const Outcome taken = run({ "--book", "-o", q(out), q(dir.file("spread.jpg")) });
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_TRUE(taken.err.contains(q(out + "/spread-2.jpg"))) << taken.err.toStdString();
    EXPECT_EQ(filesIn(out), (std::set<std::string> { "spread-2.jpg" })); // and no first page
    std::ifstream kept(out + "/spread-2.jpg");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "mine");
    // Type and folder are chosen so that the output path is the picture's own path.
    const Outcome itself = run({ "--type", "png", "-o", q(dir.path()), q(dir.file("sheet.png")) });
    EXPECT_EQ(itself.exitCode, 1);
    // The original still decodes at its full size.
    EXPECT_EQ(cv::imread(dir.file("sheet.png")).size(), cv::Size(1280, 960));

    // A folder it may not write into.
    if (geteuid() != 0) {
        // Only done when not running as root, since root may write regardless of the permission
        // bits.
        const std::string closed = dir.file("closed");
        fs::create_directory(closed);
        // Read and search stay allowed, so the folder can still be listed below, but no file can
        // be created in it.
        chmod(closed.c_str(), 0555);
        const Outcome r = run({ "--book", "-o", q(closed), q(dir.file("spread.jpg")) });
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("cannot write")) << r.err.toStdString();
        EXPECT_TRUE(filesIn(closed).empty());
        chmod(closed.c_str(), 0755);
    }
}

// Each case breaks the command line in one way and names a picture that exists where it names one,
// so the refusal cannot come from the picture. Status 2 sets this apart from the 1 of a picture
// that failed.
TEST_F(Still, RefusesAWrongCommandLine)
{
    const std::string picture = dir.file("sheet.png");
    struct Case
    {
        const char* name;
        QStringList args;
    };
    for (const Case& c :
         { Case { "no folder", { q(picture) } }, Case { "no picture", { "-o", q(dir.path()) } },
           Case { "a turn of 45", { "--rotate", "45", "-o", q(dir.file("x")), q(picture) } },
           Case { "a turn that is no number", { "--rotate", "half", "-o", q(dir.file("x")), q(picture) } },
           Case { "an unknown type", { "--type", "gif", "-o", q(dir.file("x")), q(picture) } },
           Case { "an unknown option", { "--flatten", "-o", q(dir.file("x")), q(picture) } } }) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.name;
        EXPECT_TRUE(r.err.contains("usage: folium-still")) << c.name << ": " << r.err.toStdString();
        // Nothing on standard output, so a reader of the JSON lines never meets the usage text.
        EXPECT_TRUE(r.out.isEmpty()) << c.name;
    }
    // Several cases name this folder, so its absence shows that the arguments are checked before
    // the output folder is made.
    EXPECT_FALSE(fs::exists(dir.file("x")));
}
