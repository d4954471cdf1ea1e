// Grey and black-and-white pages and turned pages, against what they are measured by, on
// two A4 pages at 300 dpi as camera stills: an office document (a heading, 11 pt text
// in margins, some 40 lines) and a dense one (some 50 lines of 10.5 pt to the edge):
//  - black-and-white conversion and Group 4 code on one core, the thread's CPU time
//    (target: at most 60 ms) and the clock's, beside libtiff writing the same bitmap
//    as a Group 4 TIFF in the same run; the decoding to grey apart;
//  - the page in the PDF: black and white (target: at most 60 KB), grey (at most
//    150 KB; also at 200 dpi, what a camera still of an A4 page has), and the colour
//    still as it is;
//  - text recognition on the pictures the black-and-white and grey files hold, against
//    the colour still (target: at least 98% of its words), and the words of the
//    searchable black-and-white and grey files' text layers against the colour file's;
//  - the office page turned a quarter, a half and three quarters through the searchable
//    export, against the upright one (target: at least 98%);
//  - with FOLIUM_EVAL set to a folder of photographs with their page corners
//    (../shared/eval/autocrop), the same word count on each photographed page cut out
//    and straightened, colour against black and white (at the page's resolution, and
//    taken as 300 dpi as the export takes a still that carries none), for the even and
//    odd entries.
// Run: taskset -c 2 build/bench/bench_pdfcolour (the figures are printed at the end)
#include "bilevel.h"
#include "canceltoken.h"
#include "imageprobe.h"
#include "pagepicture.h"
#include "pdfexporter.h"
#include "recognizer.h"
#include "tiffcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

namespace {

QTemporaryDir& work()
{
    static QTemporaryDir dir;
    return dir;
}

std::map<std::string, double>& figures()
{
    static std::map<std::string, double> f;
    return f;
}

// The calling thread's CPU time, in seconds: what "on one core" means, and steady on a
// machine others load.
double threadCpu()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The two test pages, both A4 at 300 dpi.
enum class Page
{
    // As office documents are: a heading, 11 pt body text in paragraphs (Chinese and
    // English) within 25 mm margins, some 40 lines, a page number.
    Office = 0,
    // Dense: some 50 lines of 10.5 pt text (a few at 8 pt) running to the right edge.
    Dense = 1
};

const char* pageName(Page page)
{
    return page == Page::Office ? "office" : "dense";
}

// Lines of `text` no wider than `width` in `metrics`: English breaks between words,
// Chinese between any two characters.
QStringList wrapped(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString line;
    int i = 0;
    while (i < text.size()) {
        // The next piece that cannot be broken: a word with its space, or one character.
        int end = i + 1;
        if (text[i].unicode() < 0x2E80)
            while (end < text.size() && text[end].unicode() < 0x2E80 && text[end - 1] != ' ')
                ++end;
        const QString piece = text.mid(i, end - i);
        if (!line.isEmpty() && metrics.horizontalAdvance(line + piece.trimmed()) > width) {
            lines << line.trimmed();
            line.clear();
        }
        line += piece;
        i = end;
    }
    if (!line.trimmed().isEmpty())
        lines << line.trimmed();
    return lines;
}

void drawOffice(QPainter& p)
{
    const int left = 295, width = 2480 - 2 * 295; // 25 mm margins
    QFont heading(QStringLiteral("Noto Sans CJK SC"));
    heading.setPixelSize(67); // 16 pt
    heading.setBold(true);
    p.setFont(heading);
    p.drawText(QRect(left, 300, width, 100), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("关于档案数字化工作的通知 Notice on Digitising the Records"));
    QFont body(QStringLiteral("Noto Sans CJK SC"));
    body.setPixelSize(46); // 11 pt
    p.setFont(body);
    const QFontMetrics metrics(body);
    const QStringList paragraphs {
        QStringLiteral("各部门：为做好本年度档案数字化工作，提高档案查阅和利用的效率，现将有关事项通知如下。请各部门"
                       "认真组织，按时完成。"),
        QStringLiteral(
            "The records office will scan every file opened before the year 2015, beginning in the first week "
            "of April. Each department should sort its boxes by year and number the folders before they are "
            "collected; loose papers are to be put in order and fastened."),
        QStringLiteral("一、扫描范围包括文书档案、会计档案、合同及各类证明材料。扫描件以PDF格式保存，分辨率不低于每英"
                       "寸三百点，文字应清晰可辨，页面不得缺失或重复。"),
        QStringLiteral("Pages are photographed on the document camera in the reading room and checked against the list "
                       "of contents. A page that is torn, folded or hard to read is marked on the list, and the "
                       "original is kept with its file."),
        QStringLiteral("二、各部门应指定一名联系人，负责本部门档案的整理、交接和核对工作，并于三月二十日前将名单报送"
                       "档案室。交接时双方应在清单上签字确认。"),
        QStringLiteral(
            "Questions about the schedule, the boxes or the lists may be sent to the records office by email "
            "or raised at the weekly meeting on Thursday afternoon. Thank you for your help."),
        QStringLiteral("三、数字化完成后，原件按原顺序归还各部门。涉及个人信息的材料应妥善保管，未经批准不得复制或"
                       "外借。"),
        QStringLiteral("Scanned files are named by department, year and folder number, for example FIN-2013-042, and "
                       "stored on the archive server, where they can be searched by title, date and the words of "
                       "the text itself."),
        QStringLiteral("四、请各部门于四月三十日前完成自查，对发现的问题及时整改。档案室将在五月中旬组织抽查，并将"
                       "结果通报全体职工。"),
        QStringLiteral("Damaged documents, bound volumes and large drawings are handled by the conservation team in "
                       "June. Please list them separately, with their size and condition, so that the work can be "
                       "planned in good time."),
        QStringLiteral("The reading room stays open during the work, from nine to five on weekdays. Files that are "
                       "being scanned can still be seen on request: ask at the desk, and allow one working day for "
                       "a box to be brought up from the store."),
        QStringLiteral("六、扫描期间如需借阅正在处理的档案，请提前一个工作日与档案室联系，借阅后应在三日内归还，不得"
                       "拆散或涂改。"),
        QStringLiteral("七、本通知自发布之日起执行，由档案室负责解释。联系电话：八六五二三一四零。"),
    };
    int y = 300 + 67 + 90;
    const int line = 69; // 1.5 lines
    for (const QString& paragraph : paragraphs) {
        for (const QString& text : wrapped(paragraph, metrics, width)) {
            y += line;
            if (y > 3508 - 300)
                break;
            p.drawText(left, y, text);
        }
        y += line / 2;
    }
    QFont small(QStringLiteral("Noto Sans CJK SC"));
    small.setPixelSize(38); // 9 pt
    p.setFont(small);
    p.drawText(QRect(0, 3508 - 230, 2480, 60), Qt::AlignHCenter, QStringLiteral("第 1 页 共 3 页"));
}

void drawDense(QPainter& p)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    const QStringList lines { QStringLiteral("本协议自双方签字之日起生效，有效期三年，期满后双方可协商续签。"),
                              QStringLiteral("Quarterly budget review for the archive, with the minutes of the"),
                              QStringLiteral("meeting held on the fifth of March and a signed copy of the contract."),
                              QStringLiteral("甲方应按时支付费用，乙方应按约定提供服务并保守甲方的商业秘密。"),
                              QStringLiteral("Records older than ten years are moved to the county archive, where") };
    int y = 260;
    for (int i = 0; y < 3300; ++i) {
        const bool small = i % 9 == 8;
        font.setPixelSize(small ? 33 : 44);
        p.setFont(font);
        p.drawText(230, y, lines[i % lines.size()]);
        y += small ? 50 : 66;
    }
}

// The page as the camera gives it, at `dpi`: warm paper, light falling off to one
// corner, fine grain, a little blur.
QImage cameraPage(Page kind, int dpi)
{
    const double scale = dpi / 300.0;
    QImage page(int(std::lround(2480 * scale)), int(std::lround(3508 * scale)), QImage::Format_RGB888);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    p.setPen(QColor(25, 25, 30));
    if (kind == Page::Office)
        drawOffice(p);
    else
        drawDense(p);
    p.end();
    quint32 grain = 7;
    for (int yy = 0; yy < page.height(); ++yy) {
        uchar* row = page.scanLine(yy);
        for (int x = 0; x < page.width(); ++x) {
            grain = grain * 1664525u + 1013904223u;
            const double light = 1.0 - 0.22 * (double(x) / page.width() + double(yy) / page.height()) / 2;
            const int noise = int(grain >> 29) - 3;
            const int r = int(row[3 * x] * 0.95 * light) + noise;
            row[3 * x] = uchar(std::clamp(r, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(r - 6, 0, 255));
            row[3 * x + 2] = uchar(std::clamp(r - 16, 0, 255));
        }
    }
    cv::Mat m(page.height(), page.width(), CV_8UC3, page.bits(), size_t(page.bytesPerLine()));
    cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8);
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    page.setDotsPerMeterX(dotsPerMeter);
    page.setDotsPerMeterY(dotsPerMeter);
    return page;
}

// The page as a still (JPEG at the stills' quality), made once.
QString pagePath(Page kind, int dpi = 300)
{
    static std::map<std::pair<int, int>, QString> paths;
    QString& path = paths[{ int(kind), dpi }];
    if (path.isEmpty()) {
        path = work().filePath(QStringLiteral("%1-%2.jpg").arg(pageName(kind)).arg(dpi));
        cameraPage(kind, dpi).save(path, "JPEG", 92);
        // FOLIUM_BENCH_KEEP: a folder that keeps a copy of the pages, to look at.
        if (!qEnvironmentVariableIsEmpty("FOLIUM_BENCH_KEEP"))
            QFile::copy(path, qEnvironmentVariable("FOLIUM_BENCH_KEEP") + "/" + QFileInfo(path).fileName());
    }
    return path;
}

imaging::GreyImage greyPage(Page kind)
{
    QString error;
    const QString path = pagePath(kind);
    return pdfexport::PagePicture::decodeGrey(path, pdfexport::ImageProbe::probeFile(path), 1, &error);
}

std::string key(Page kind, const std::string& what)
{
    return std::string(pageName(kind)) + " " + what;
}

void BM_BlackWhitePage(benchmark::State& state)
{
    const Page kind = Page(state.range(0));
    const imaging::GreyImage grey = greyPage(kind);
    double convert = 0, convertCpu = 0, reference = 0, referenceCpu = 0, decode = 0;
    size_t g4 = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        QString error;
        const auto decoded = pdfexport::PagePicture::decodeGrey(
            pagePath(kind), pdfexport::ImageProbe::probeFile(pagePath(kind)), 1, &error);
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = threadCpu();
        const imaging::Bitmap bits = imaging::Bilevel::threshold(grey, 300);
        std::vector<uint8_t> code;
        imaging::TiffCodec::group4(bits, code);
        auto t2 = std::chrono::steady_clock::now();
        const double c2 = threadCpu();
        std::vector<uint8_t> tiff;
        imaging::TiffCodec::encodeBitmap(bits, 300, tiff);
        auto t3 = std::chrono::steady_clock::now();
        convertCpu += c2 - c1;
        referenceCpu += threadCpu() - c2;
        // The least a black-and-white page of this text codes to: one global threshold.
        imaging::Bitmap plain(grey.width, grey.height);
        for (int y = 0; y < grey.height; ++y)
            for (int x = 0; x < grey.width; ++x)
                if (grey.row(y)[x] < 128)
                    plain.row(y)[x >> 3] = uint8_t(plain.row(y)[x >> 3] | (0x80 >> (x & 7)));
        std::vector<uint8_t> plainCode;
        imaging::TiffCodec::group4(plain, plainCode);
        figures()[key(kind, "plain g4 KB")] = plainCode.size() / 1024.0;
        decode += std::chrono::duration<double>(t1 - t0).count();
        convert += std::chrono::duration<double>(t2 - t1).count();
        reference += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        g4 = code.size();
        ++n;
        benchmark::DoNotOptimize(decoded.pixels.data());
    }
    figures()[key(kind, "bw ms")] = 1e3 * convert / n;
    figures()[key(kind, "bw cpu ms")] = 1e3 * convertCpu / n;
    figures()[key(kind, "libtiff ms")] = 1e3 * reference / n;
    figures()[key(kind, "libtiff cpu ms")] = 1e3 * referenceCpu / n;
    figures()[key(kind, "decode ms")] = 1e3 * decode / n;
    figures()[key(kind, "g4 KB")] = g4 / 1024.0;
}

pdfexport::ExportRequest exportOf(const QString& picture, imaging::ColourMode mode, bool searchable)
{
    pdfexport::ExportRequest request;
    request.pictures = QStringList { picture };
    request.output = work().filePath(QStringLiteral("%1-mode%2%3.pdf")
                                         .arg(QFileInfo(picture).completeBaseName())
                                         .arg(int(mode))
                                         .arg(searchable ? "-text" : ""));
    request.colour = mode;
    request.searchable = searchable;
    pdfexport::CancelToken cancel;
    pdfexport::PdfExporter::run(request, {}, cancel);
    return request;
}

// The size of the (first) picture in a PDF, in KB, as pdfimages gives it (71.7K, 1.2M).
double pictureKB(const QString& pdf)
{
    QProcess list;
    list.start("pdfimages", { "-list", pdf });
    list.waitForFinished(-1);
    const QStringList row
        = QString::fromUtf8(list.readAllStandardOutput()).split('\n').value(2).simplified().split(' ');
    QString size = row.value(14);
    const double scale = size.endsWith('M') ? 1024 : size.endsWith('K') ? 1 : 1.0 / 1024;
    size.chop(1);
    return size.toDouble() * scale;
}

// The first picture stored in the PDF, as pdfimages writes it out.
QImage storedPicture(const QString& pdf)
{
    const QString prefix = pdf + "-picture";
    QProcess::execute("pdfimages", { "-png", "-f", "1", "-l", "1", pdf, prefix });
    return QImage(prefix + "-000.png");
}

// The words recognised, as a multiset.
std::map<QString, int> words(pdfexport::Recognizer& engine, const QImage& picture, double dpi)
{
    pdfexport::CancelToken cancel;
    std::map<QString, int> found;
    for (const pdfexport::Word& w : engine.recognize(picture, dpi, cancel).words)
        ++found[w.text];
    return found;
}

// The words of a PDF's text layer, as pdftotext gives them.
std::map<QString, int> textLayerWords(const QString& pdf)
{
    QProcess text;
    text.start("pdftotext", { pdf, "-" });
    text.waitForFinished(-1);
    std::map<QString, int> found;
    for (const QString& w : QString::fromUtf8(text.readAllStandardOutput()).split(QRegExp("\\s+"), Qt::SkipEmptyParts))
        ++found[w];
    return found;
}

// Of the words found in `reference`, how many `other` finds too.
std::pair<int, int> common(const std::map<QString, int>& reference, const std::map<QString, int>& other)
{
    int total = 0, both = 0;
    for (const auto& [word, count] : reference) {
        total += count;
        const auto it = other.find(word);
        both += std::min(count, it == other.end() ? 0 : it->second);
    }
    return { both, total };
}

void share(const std::string& name, const std::pair<int, int>& found)
{
    figures()[name] = found.second ? 100.0 * found.first / found.second : 0;
}

void BM_SizesAndWords(benchmark::State& state)
{
    using imaging::ColourMode;
    const Page kind = Page(state.range(0));
    for (auto _ : state) {
        const QString page = pagePath(kind);
        const auto bw = exportOf(page, ColourMode::BlackWhite, false);
        const auto grey = exportOf(page, ColourMode::Grey, false);
        const auto colour = exportOf(page, ColourMode::Colour, false);
        figures()[key(kind, "bw KB")] = pictureKB(bw.output);
        figures()[key(kind, "grey KB")] = pictureKB(grey.output);
        figures()[key(kind, "colour KB")] = pictureKB(colour.output);
        // The page as a camera still of an A4 page is (some 200 dpi), in grey and in black
        // and white.
        const QString still = pagePath(kind, 200);
        figures()[key(kind, "grey 200 KB")] = pictureKB(exportOf(still, ColourMode::Grey, false).output);
        const auto bwStill = exportOf(still, ColourMode::BlackWhite, false);
        figures()[key(kind, "bw 200 KB")] = pictureKB(bwStill.output);

        // Recognition on the pictures the files hold, against the colour still.
        pdfexport::Recognizer engine;
        engine.start({ "chi_sim", "eng" }, true);
        const auto colourWords = words(engine, QImage(page), 300);
        share(key(kind, "bw picture words"), common(colourWords, words(engine, storedPicture(bw.output), 300)));
        share(key(kind, "grey picture words"), common(colourWords, words(engine, storedPicture(grey.output), 300)));
        figures()[key(kind, "colour words")] = common(colourWords, colourWords).second;
        const auto stillWords = words(engine, QImage(still), 200);
        share(key(kind, "bw 200 picture words"), common(stillWords, words(engine, storedPicture(bwStill.output), 200)));

        // The searchable layers, against the colour export's.
        const auto colourLayer = textLayerWords(exportOf(page, ColourMode::Colour, true).output);
        share(key(kind, "bw layer words"),
              common(colourLayer, textLayerWords(exportOf(page, ColourMode::BlackWhite, true).output)));
        share(key(kind, "grey layer words"),
              common(colourLayer, textLayerWords(exportOf(page, ColourMode::Grey, true).output)));

        if (kind != Page::Office)
            continue;
        // Turned pages through the searchable export, against the upright one.
        const QImage picture(page);
        for (int turns = 1; turns < 4; ++turns) {
            const QString turned = work().filePath(QStringLiteral("turned%1.jpg").arg(turns));
            picture.transformed(QTransform().rotate(90 * turns)).save(turned, "JPEG", 92);
            share("turned " + std::to_string(turns),
                  common(colourLayer, textLayerWords(exportOf(turned, ColourMode::Colour, true).output)));
        }
    }
}

QImage fromBitmap(const imaging::Bitmap& bits)
{
    QImage image(bits.width, bits.height, QImage::Format_Grayscale8);
    for (int y = 0; y < bits.height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < bits.width; ++x)
            row[x] = bits.ink(x, y) ? 0 : 255;
    }
    return image;
}

// The photographs' pages, cut out along their corners and straightened; colour against
// black and white, English.
void BM_PhotographedPages(benchmark::State& state)
{
    const QString root = qEnvironmentVariable("FOLIUM_EVAL");
    QFile annotations(root + "/annotations.json");
    if (root.isEmpty() || !annotations.open(QIODevice::ReadOnly)) {
        state.SkipWithError("FOLIUM_EVAL is not a folder of photographs with annotations.json");
        return;
    }
    const QJsonArray images = QJsonDocument::fromJson(annotations.readAll()).object()["images"].toArray();
    for (auto _ : state) {
        pdfexport::Recognizer engine;
        engine.start({ "eng" }, true);
        int both[2] = { 0, 0 }, total[2] = { 0, 0 }, even[2] = { 0, 0 }, plainGrey[2] = { 0, 0 }, as300[2] = { 0, 0 };
        double g4[2] = { 0, 0 };
        for (int i = 0; i < images.size(); ++i) {
            const QJsonObject entry = images[i].toObject();
            const QJsonArray q = entry["quad"].toArray();
            const cv::Mat photo = cv::imread((root + "/images/" + entry["file"].toString()).toStdString());
            if (photo.empty() || q.size() != 8)
                continue;
            cv::Point2f src[4], dst[4];
            for (int c = 0; c < 4; ++c)
                src[c] = cv::Point2f(float(q[2 * c].toDouble()), float(q[2 * c + 1].toDouble()));
            const float w = float(std::max(cv::norm(src[1] - src[0]), cv::norm(src[2] - src[3])));
            const float h = float(std::max(cv::norm(src[3] - src[0]), cv::norm(src[2] - src[1])));
            dst[0] = { 0, 0 };
            dst[1] = { w, 0 };
            dst[2] = { w, h };
            dst[3] = { 0, h };
            cv::Mat page, rgb;
            cv::warpPerspective(photo, page, cv::getPerspectiveTransform(src, dst), cv::Size(int(w), int(h)));
            cv::cvtColor(page, rgb, cv::COLOR_BGR2RGB);
            const QImage colour(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
            // A page's long side is some 28 cm: the photograph's resolution on the page.
            const double dpi = std::max(w, h) / (28 / 2.54);
            const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
            imaging::GreyImage g(grey.width(), grey.height());
            for (int y = 0; y < grey.height(); ++y)
                std::copy_n(grey.constScanLine(y), grey.width(), g.row(y));
            const auto colourWords = words(engine, colour.copy(), dpi);
            const imaging::Bitmap bits = imaging::Bilevel::threshold(g, dpi);
            const auto [b, t] = common(colourWords, words(engine, fromBitmap(bits), dpi));
            // A camera still carries no resolution: the export takes it as 300 dpi.
            as300[i % 2]
                += common(colourWords, words(engine, fromBitmap(imaging::Bilevel::threshold(g, 300)), dpi)).first;
            // What the searchable layer of a grey or black-and-white export reads.
            const imaging::GreyImage evened = imaging::Bilevel::evenLight(g);
            QImage evenedPicture(evened.width, evened.height, QImage::Format_Grayscale8);
            for (int y = 0; y < evened.height; ++y)
                std::copy_n(evened.row(y), evened.width, evenedPicture.scanLine(y));
            even[i % 2] += common(colourWords, words(engine, evenedPicture, dpi)).first;
            plainGrey[i % 2] += common(colourWords, words(engine, grey, dpi)).first;
            std::vector<uint8_t> code;
            imaging::TiffCodec::group4(bits, code);
            g4[i % 2] += code.size() / 1024.0;
            both[i % 2] += b;
            total[i % 2] += t;
        }
        for (int half = 0; half < 2; ++half) {
            figures()[std::string("eval both ") + char('0' + half)] = both[half];
            figures()[std::string("eval total ") + char('0' + half)] = total[half];
            figures()[std::string("eval even ") + char('0' + half)] = even[half];
            figures()[std::string("eval grey ") + char('0' + half)] = plainGrey[half];
            figures()[std::string("eval as300 ") + char('0' + half)] = as300[half];
            figures()[std::string("eval g4 ") + char('0' + half)] = g4[half];
        }
    }
}

} // namespace

BENCHMARK(BM_BlackWhitePage)
    ->Arg(int(Page::Office))
    ->Arg(int(Page::Dense))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_SizesAndWords)
    ->Arg(int(Page::Office))
    ->Arg(int(Page::Dense))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PhotographedPages)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& f = figures();
    for (const Page kind : { Page::Office, Page::Dense }) {
        const auto at = [&](const std::string& what) { return f[key(kind, what)]; };
        const char* name = pageName(kind);
        if (f.count(key(kind, "bw ms")))
            std::printf("%s page, A4 300 dpi, black and white: %.1f ms of CPU time to convert and code in Group 4 "
                        "(target at most 60 on one core; %.1f ms on the clock; libtiff writing the same bitmap as a "
                        "TIFF: %.1f ms of CPU time, %.1f on the clock; the JPEG decoded to grey first: %.1f ms); its "
                        "code %.1f KB, one global threshold of the same page %.1f KB\n",
                        name, at("bw cpu ms"), at("bw ms"), at("libtiff cpu ms"), at("libtiff ms"), at("decode ms"),
                        at("g4 KB"), at("plain g4 KB"));
        if (f.count(key(kind, "bw KB")))
            std::printf("%s page's picture in the PDF: black and white %.1f KB (target at most 60), grey %.1f KB (at "
                        "most 150; %.1f KB at 200 dpi, as a camera still of an A4 page), colour as it is %.1f KB\n",
                        name, at("bw KB"), at("grey KB"), at("grey 200 KB"), at("colour KB"));
        if (f.count(key(kind, "bw 200 KB")))
            std::printf(
                "%s page at 200 dpi, black and white: %.1f KB, its picture %.1f%% of the colour still's words\n", name,
                at("bw 200 KB"), at("bw 200 picture words"));
        if (f.count(key(kind, "colour words")))
            std::printf("%s page, of the %.0f words recognised on the colour still: on the black-and-white file's "
                        "picture %.1f%% (target at least 98%%), on the grey file's %.1f%%; the searchable "
                        "black-and-white and grey files' text layers hold %.1f%% and %.1f%% of the colour file's\n",
                        name, at("colour words"), at("bw picture words"), at("grey picture words"),
                        at("bw layer words"), at("grey layer words"));
    }
    for (int t = 1; t < 4; ++t) {
        const std::string turned = "turned " + std::to_string(t);
        if (f.count(turned))
            std::printf("office page turned %d degrees: %.1f%% of the upright page's words in the text layer (target "
                        "at least 98%%)\n",
                        90 * t, f[turned]);
    }
    for (int half = 0; half < 2; ++half) {
        const std::string t = std::string("eval total ") + char('0' + half);
        if (f.count(t) && f[t] > 0)
            std::printf("photographed pages, %s entries: black and white finds %.0f of the colour pages' %.0f words "
                        "(%.1f%%; %.1f%% taken as 300 dpi, as a still without a resolution is), the evened grey page "
                        "%.0f (%.1f%%), the plain grey page %.0f (%.1f%%); Group 4 %.0f KB in all\n",
                        half ? "odd" : "even", f[std::string("eval both ") + char('0' + half)], f[t],
                        100 * f[std::string("eval both ") + char('0' + half)] / f[t],
                        100 * f[std::string("eval as300 ") + char('0' + half)] / f[t],
                        f[std::string("eval even ") + char('0' + half)],
                        100 * f[std::string("eval even ") + char('0' + half)] / f[t],
                        f[std::string("eval grey ") + char('0' + half)],
                        100 * f[std::string("eval grey ") + char('0' + half)] / f[t],
                        f[std::string("eval g4 ") + char('0' + half)]);
    }
    return 0;
}
