// folium-pagedetect as an integrator runs it: JSON lines for pictures, a clear error for
// a file it cannot read, and the scores against a set of checked corners.
#include "pagepictures.h"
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

#include <fstream>

namespace {

// What one run of the program left behind. The exit code stays -1 unless the program ended
// normally, so a test expecting 0, 1 or 2 also fails on a crash or a timeout.
struct Outcome
{
    int exitCode = -1;
    QString out, err;
};

// Runs the program to its end and collects both output streams. They stay separate, so the JSON
// lines can be parsed without messages mixed in.
Outcome run(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(PAGEDETECT_PROGRAM), args);
    Outcome r;
    // False after two minutes or when the program could not be started. The early return leaves
    // the texts empty, and the destructor of QProcess kills a program that is still running.
    if (!p.waitForFinished(120000))
        return r;
    // QProcess gives a meaningful exit code only after a normal exit, so a crash is turned into
    // -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Renders an 800 x 600 scene, saves it and returns it, because its page and gutter points are the
// truth the answers are compared with. The extension of the path chooses the picture format.
std::shared_ptr<const lensel::Scene> writeScene(const std::string& path, lensel::SceneKind kind)
{
    auto scene = lensel::SceneRenderer::render({ 800, 600 }, kind);
    cv::Mat bgr;
    // imwrite takes the channels in BGR order, while the scene is RGB.
    cv::cvtColor(scene->rgb, bgr, cv::COLOR_RGB2BGR);
    // An ASSERT would not compile here, since it returns without a value and this function has to
    // return the scene.
    EXPECT_TRUE(cv::imwrite(path, bgr));
    return scene;
}

// Parses one output line on its own. A line that is not valid JSON is reported with its text and
// gives an empty object, so later lookups fall back to their defaults.
QJsonObject parsedLine(const QString& line)
{
    QJsonParseError e {};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

class PageDetect : public ::testing::Test
{
protected:
    sdktest::TempDir dir;
};

TEST_F(PageDetect, PrintsThePageOfEachPictureAsAJsonLine)
{
    // The space in the name checks that a path passes through the argument list and the JSON
    // unchanged.
    const std::string page = dir.file("light desk.png");
    const std::string empty = dir.file("empty.jpg");
    const auto scene = writeScene(page, lensel::SceneKind::LightDesk);
    writeScene(empty, lensel::SceneKind::EmptyDesk);
    const Outcome r = run({ QString::fromStdString(page), QString::fromStdString(empty) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The newline that ends the last line would leave an empty part, which is skipped so that the
    // count is one line per picture.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // Fatal, because the indexing below needs both lines.
    ASSERT_EQ(lines.size(), 2);

    const QJsonObject found = parsedLine(lines[0]);
    EXPECT_EQ(found.value("file").toString().toStdString(), page);
    EXPECT_TRUE(found.value("found").toBool());
    const QJsonArray quad = found.value("quad").toArray();
    ASSERT_EQ(quad.size(), 4);
    // The corners are compared index by index, so their order has to match the scene's as well as
    // their places. Each coordinate may be 4 pixels off.
    for (int i = 0; i < 4; ++i) {
        const QJsonArray corner = quad[i].toArray();
        ASSERT_EQ(corner.size(), 2);
        EXPECT_NEAR(corner[0].toDouble(), scene->page[size_t(i)].x, 4) << "corner " << i;
        EXPECT_NEAR(corner[1].toDouble(), scene->page[size_t(i)].y, 4) << "corner " << i;
    }
    EXPECT_GE(found.value("confidence").toDouble(), 0.5);
    EXPECT_LE(found.value("confidence").toDouble(), 1.0);
    EXPECT_GE(found.value("ms").toDouble(), 0.0);

    const QJsonObject none = parsedLine(lines[1]);
    // The default of true makes a missing "found" key fail too; only an explicit false passes.
    EXPECT_FALSE(none.value("found").toBool(true));
    EXPECT_FALSE(none.contains("quad"));
    EXPECT_TRUE(none.contains("ms"));
}

TEST_F(PageDetect, SaysWhichFileItCannotRead)
{
    // The name promises a JPEG but the content is text, so opening the file works and decoding it
    // fails. The other bad path does not exist at all.
    const std::string text = dir.file("notes.jpg");
    std::ofstream(text) << "not a picture";
    const std::string missing = dir.file("missing.png");
    const std::string page = dir.file("page.png");
    writeScene(page, lensel::SceneKind::Desk);
    // The readable picture stands between the two bad ones, which shows that the run goes on after
    // a failure and that a later failure is still reported.
    const Outcome r
        = run({ QString::fromStdString(text), QString::fromStdString(page), QString::fromStdString(missing) });
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains(QString::fromStdString(text))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromStdString(missing))) << r.err.toStdString();
    // OpenCV marks warnings in its own log with WARN, and it logs one for a picture file it cannot
    // open.
    EXPECT_FALSE(r.err.contains("WARN")) << "only our own message: " << r.err.toStdString();
    // The readable picture in between is still answered.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(parsedLine(lines[0]).value("found").toBool());
}

// A set of two: a page found where it is, and an empty desk whose "page" (made up) is
// the left half, so that no page scores as the whole frame: 0.5.
TEST_F(PageDetect, ScoresASetOfCheckedCorners)
{
    const auto scene = writeScene(dir.file("page.png"), lensel::SceneKind::Hand);
    writeScene(dir.file("empty.png"), lensel::SceneKind::EmptyDesk);
    const auto& q = scene->page;
    // The corners are written as one flat list of eight numbers, and the file names are relative
    // to the folder given as the last argument. The tags are a comma-separated string, so page.png
    // counts under both flat and hand.
    std::ofstream(dir.file("set.json"))
        << "{\"images\": [{\"file\": \"page.png\", \"quad\": [" << q[0].x << "," << q[0].y << "," << q[1].x << ","
        << q[1].y << "," << q[2].x << "," << q[2].y << "," << q[3].x << "," << q[3].y
        << "], \"tags\": \"flat,hand\"},"
           " {\"file\": \"empty.png\", \"quad\": [0,0,400,0,400,600,0,600], \"tags\": \"held\"}]}";
    const Outcome r
        = run({ "--score", QString::fromStdString(dir.file("set.json")), QString::fromStdString(dir.path()) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::string out = r.out.toStdString();
    // No page is found on the empty desk, so the whole 800 x 600 frame is scored against the
    // made-up 400 x 600 page: 240000 / 480000 = 0.5. The same frame is the baseline, so both
    // columns agree.
    EXPECT_NE(out.find("empty.png                    J 0.500  whole frame 0.500  held"), std::string::npos) << out;
    EXPECT_NE(out.find("held   mean J 0.500, J >= 0.9: 0 of 1 (0%)"), std::string::npos) << out;
    // Over both pictures only page.png reaches 0.9, hence one of two.
    EXPECT_NE(out.find("J >= 0.9: 1 of 2 (50%)"), std::string::npos) << out;
    EXPECT_NE(out.find("flat   mean J 0.9"), std::string::npos) << out;
    // The empty desk differs from its baseline by 0, while the found page beats its own, so the
    // smallest difference belongs to empty.png although it is not below the frame.
    EXPECT_NE(out.find("furthest below the whole frame: empty.png"), std::string::npos) << out;
}

// With --book each line also says what was found, and where an open book's gutter runs;
// --draw makes its folder when it is missing.
TEST_F(PageDetect, TellsASpreadAndItsGutter)
{
    const std::string book = dir.file("book.png"), page = dir.file("page.png"), empty = dir.file("empty.png");
    const auto scene = writeScene(book, lensel::SceneKind::OpenBook);
    writeScene(page, lensel::SceneKind::Desk);
    writeScene(empty, lensel::SceneKind::EmptyDesk);
    // Two levels are missing here, so making only the last folder would not be enough.
    const std::string drawn = dir.file("drawn/answers");
    const Outcome r = run({ "--book", "--draw", QString::fromStdString(drawn), QString::fromStdString(book),
                            QString::fromStdString(page), QString::fromStdString(empty) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);

    const QJsonObject spread = parsedLine(lines[0]);
    EXPECT_EQ(spread.value("kind").toString(), "spread");
    const QJsonArray gutter = spread.value("gutter").toArray();
    ASSERT_EQ(gutter.size(), 2);
    // Both ends are compared in the scene's order. The slack is 16 pixels across, 2% of the width,
    // and 24 down, 4% of the height.
    for (int i = 0; i < 2; ++i) {
        const QJsonArray end = gutter[i].toArray();
        ASSERT_EQ(end.size(), 2);
        EXPECT_NEAR(end[0].toDouble(), scene->gutter[size_t(i)].x, 16) << "end " << i;
        EXPECT_NEAR(end[1].toDouble(), scene->gutter[size_t(i)].y, 24) << "end " << i;
    }
    const QJsonObject single = parsedLine(lines[1]);
    EXPECT_EQ(single.value("kind").toString(), "single");
    EXPECT_FALSE(single.contains("gutter"));
    const QJsonObject none = parsedLine(lines[2]);
    EXPECT_EQ(none.value("kind").toString(), "none");
    EXPECT_FALSE(none.contains("gutter"));
    // imread gives an empty matrix for a missing or undecodable file, so this checks that each
    // picture was drawn under its own name, the one without a page included.
    for (const char* name : { "book.png", "page.png", "empty.png" })
        EXPECT_FALSE(cv::imread(drawn + "/" + name).empty()) << name;

    // Without --book the lines stay as they were.
    const Outcome plain = run({ QString::fromStdString(book) });
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_FALSE(parsedLine(plain.out.trimmed()).contains("kind"));
}

// An open book whose outline is too unsure to crop to: no page is found (the still would
// keep the whole picture), but with --book it is a spread and its gutter is told.
TEST_F(PageDetect, TellsTheGutterOfASpreadWithoutAnOutline)
{
    const std::string path = dir.file("wavy.png");
    // This picture comes with its own true gutter, which the scenes drawn by writeScene do not
    // cover for such an outline.
    const pagetest::WavyBook book = pagetest::wavyBook({ 800, 600 });
    cv::Mat bgr;
    cv::cvtColor(book.rgb, bgr, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imwrite(path, bgr));
    const Outcome r = run({ "--book", QString::fromStdString(path) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject line = parsedLine(r.out.trimmed());
    EXPECT_FALSE(line.value("found").toBool());
    EXPECT_FALSE(line.contains("quad"));
    EXPECT_EQ(line.value("kind").toString(), "spread");
    const QJsonArray gutter = line.value("gutter").toArray();
    ASSERT_EQ(gutter.size(), 2);
    // Only the x of each end is checked, so an end may lie higher or lower along the gutter.
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(gutter[i].toArray()[0].toDouble(), book.gutter[size_t(i)].x, 16) << "end " << i;
}

// The hard-kinds set's form: pictures with no page in a list of their own, each right
// when the answer is "no page", counted apart from the pages; every tag is scored.
TEST_F(PageDetect, ScoresPicturesWithoutAPageApart)
{
    const auto scene = writeScene(dir.file("page.png"), lensel::SceneKind::Desk);
    writeScene(dir.file("empty.png"), lensel::SceneKind::EmptyDesk);
    writeScene(dir.file("book.png"), lensel::SceneKind::OpenBook);
    const auto& q = scene->page;
    // The empty desk carries the tag dark as well, but the report counts tags for pictures with a
    // page only. The dark line therefore rests on page.png alone.
    std::ofstream(dir.file("set.json")) << "{\"images\": [{\"file\": \"page.png\", \"quad\": [" << q[0].x << ","
                                        << q[0].y << "," << q[1].x << "," << q[1].y << "," << q[2].x << "," << q[2].y
                                        << "," << q[3].x << "," << q[3].y
                                        << "], \"tags\": \"flat,dark\"}],"
                                           " \"nopage\": [{\"file\": \"empty.png\", \"tags\": \"nopage,dark\"},"
                                           " {\"file\": \"book.png\", \"tags\": \"nopage\"}]}";
    const Outcome r
        = run({ "--score", QString::fromStdString(dir.file("set.json")), QString::fromStdString(dir.path()) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::string out = r.out.toStdString();
    // The empty desk gives no page and is right; the open book is found as a page and is wrong,
    // since the set lists it without one.
    EXPECT_NE(out.find("all    no page: 1 of 2 right"), std::string::npos) << out;
    EXPECT_NE(out.find("all    mean J 0.9"), std::string::npos) << out;
    // One of one, not one of three: the two pictures without a page stay out of the J figures.
    EXPECT_NE(out.find("J >= 0.9: 1 of 1 (100%)"), std::string::npos) << out;
    // The second tag is scored as well as the first.
    EXPECT_NE(out.find("dark   mean J 0.9"), std::string::npos) << out;
    // The header of the confidence table, which closes the report after the totals.
    EXPECT_NE(out.find("confidence  answers  right if taken"), std::string::npos) << out;
}

// The book set's form: an object of files, each with its kind, outline and gutter; with
// --book the gutter's distance is scored in % of the spread's width.
TEST_F(PageDetect, ScoresABookSetWithItsGutters)
{
    const auto scene = writeScene(dir.file("book.png"), lensel::SceneKind::OpenBook);
    writeScene(dir.file("page.png"), lensel::SceneKind::Desk);
    const auto& q = scene->page;
    const auto& g = scene->gutter;
    // Here the outline and gutter are nested pairs and the tags a list, the other forms the reader
    // takes besides flat numbers and a comma-separated string.
    std::ofstream(dir.file("books.json"))
        << "{\"about\": \"test\", \"images\": {\"book.png\": {\"kind\": \"spread\", \"outline\": [[" << q[0].x << ","
        << q[0].y << "],[" << q[1].x << "," << q[1].y << "],[" << q[2].x << "," << q[2].y << "],[" << q[3].x << ","
        << q[3].y << "]], \"gutter\": [[" << g[0].x << "," << g[0].y << "],[" << g[1].x << "," << g[1].y
        << "]], \"tags\": [\"desk\", \"curved\"]},"
           " \"page.png\": {\"kind\": \"none\", \"tags\": [\"desk\"]}}}";
    const Outcome r = run(
        { "--book", "--score", QString::fromStdString(dir.file("books.json")), QString::fromStdString(dir.path()) });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const std::string out = r.out.toStdString();
    // The tag curved belongs to the book alone, so this line is its own score.
    EXPECT_NE(out.find("curved mean J 0.9"), std::string::npos) << out;
    EXPECT_NE(out.find("gutter found on 1 of 1 spreads, within 2% of the width: 1"), std::string::npos) << out;
    // The picture marked "none" does show a page, which is found, so the one answer counts as
    // wrong.
    EXPECT_NE(out.find("no page: 0 of 1 right"), std::string::npos) << out;

    // The outline is complete and only the gutter is missing, so the run has to stop at that. It
    // is run without --book: a spread needs its gutter in the file either way.
    std::ofstream(dir.file("nogutter.json"))
        << "{\"images\": {\"book.png\": {\"kind\": \"spread\", \"outline\": [[0,0],[9,0],[9,9],[0,9]]}}}";
    const Outcome bad
        = run({ "--score", QString::fromStdString(dir.file("nogutter.json")), QString::fromStdString(dir.path()) });
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("has no gutter")) << bad.err.toStdString();
}

TEST_F(PageDetect, RefusesABadAnnotationFile)
{
    // The eight corner numbers are valid, so only the name with its ".." part can be the reason
    // for the refusal.
    std::ofstream(dir.file("bad.json"))
        << "{\"images\": [{\"file\": \"../outside.png\", \"quad\": [0,0,1,0,1,1,0,1]}]}";
    const Outcome r
        = run({ "--score", QString::fromStdString(dir.file("bad.json")), QString::fromStdString(dir.path()) });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not a name inside the picture folder")) << r.err.toStdString();
    const Outcome none = run({});
    // A wrong command line ends with 2, a bad annotation file with 1, so a caller can tell them
    // apart.
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("usage: folium-pagedetect")) << none.err.toStdString();
}

} // namespace
