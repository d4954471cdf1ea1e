#include "pdfexporter.h"

#include "bilevel.h"
#include "canceltoken.h"
#include "imageprobe.h"
#include "outputfile.h"
#include "pagegeometry.h"
#include "pagepicture.h"
#include "pdfdocument.h"
#include "picturesamples.h"
#include "recognizer.h"
#include "textfont.h"

#include <QDir>
#include <QFileInfo>
#include <QTransform>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pdfexport {

namespace {

struct Input
{
    QString path;
    ImageFacts facts;
};

struct Cancelled
{
};

ExportResult failed(ExportResult result, ExportResult::Failure failure, const QString& path, const QString& detail)
{
    result.status = ExportResult::Status::Failed;
    result.failure = failure;
    result.failedPath = path;
    result.detail = detail;
    return result;
}

ExportResult cancelled(ExportResult result)
{
    result.status = ExportResult::Status::Cancelled;
    return result;
}

// The picture recognition reads, as seen. In grey and black and white, the capture's
// grey page with its light evened out (the best picture there is, before any
// threshold); its words are laid over the stored picture, whose pixels have the same
// places.
QImage pictureToRead(const Input& in, imaging::ColourMode colour)
{
    if (colour != imaging::ColourMode::Colour) {
        QString error;
        const imaging::GreyImage grey = PagePicture::decodeGrey(in.path, in.facts, 1, &error);
        const imaging::GreyImage even = grey.pixels.empty() ? grey : imaging::Bilevel::evenLight(grey);
        if (!even.pixels.empty()) {
            QImage picture(even.width, even.height, QImage::Format_Grayscale8);
            for (int y = 0; y < even.height; ++y)
                std::copy_n(even.row(y), even.width, picture.scanLine(y));
            return PictureSamples::applyOrientation(picture, in.facts.orientation);
        }
    }
    return PictureSamples::decodeShown(in.path, in.facts.orientation);
}

// Recognition of every page, spread over threads that each own an engine.
class RecognitionRun
{
public:
    RecognitionRun(const std::vector<Input>& pages, bool upright, imaging::ColourMode colour,
                   const PdfExporter::ProgressFn& progress, const CancelToken& cancel)
        : m_pages(pages)
        , m_upright(upright)
        , m_colour(colour)
        , m_progress(progress)
        , m_cancel(cancel)
        , m_texts(pages.size())
        , m_percent(pages.size(), 0)
    {
    }

    // What recognition is of a searchable export's time; writing takes the rest.
    static constexpr double recognitionShare = 0.95;

    // first: an engine already started on this thread with the languages to use.
    void run(Recognizer& first, const QStringList& languages, int threads)
    {
        std::vector<std::thread> others;
        for (int t = 1; t < threads; ++t) {
            others.emplace_back([this, languages] {
                pthread_setname_np(pthread_self(), "recognise");
                Recognizer engine;
                if (engine.start(languages, false))
                    work(engine);
            });
        }
        work(first);
        for (std::thread& t : others)
            t.join();
    }

    std::vector<std::optional<PageText>>& texts() { return m_texts; }

private:
    void work(Recognizer& engine)
    {
        for (;;) {
            size_t page;
            {
                // queueLock: hands the next page to this thread (see docs/threads.md).
                std::lock_guard<std::mutex> queueLock(m_lock);
                if (m_cancel.cancelled() || m_next >= m_pages.size())
                    return;
                page = m_next++;
            }
            const Input& in = m_pages[page];
            QImage shown = pictureToRead(in, m_colour);
            const PageGeometry geometry(in.facts.size, in.facts.dpiX, in.facts.dpiY, in.facts.orientation);
            const double dpi = 72.0 * geometry.shownPixels().height() / geometry.pagePoints().height();
            // A page photographed sideways or upside down is read, and shown, upright.
            const int turns = m_upright ? engine.uprightTurns(shown, dpi) : 0;
            if (turns != 0)
                shown = shown.transformed(QTransform().rotate(90 * turns));
            PageText text = engine.recognize(shown, dpi, m_cancel, [this, page](int percent) {
                // queueLock: the page's share read and the progress report, one thread
                // at a time.
                std::lock_guard<std::mutex> queueLock(m_lock);
                m_percent[page] = percent;
                report();
            });
            text.quarterTurns = turns;
            {
                // queueLock again: the result and the count of pages done, and the
                // progress report, one thread at a time.
                std::lock_guard<std::mutex> queueLock(m_lock);
                m_texts[page] = std::move(text);
                m_percent[page] = 100;
                ++m_done;
                report();
            }
        }
    }

    // Under m_lock.
    void report()
    {
        if (!m_progress || m_cancel.cancelled())
            return;
        int percent = 0;
        for (int p : m_percent)
            percent += p;
        const double read = percent / (100.0 * double(m_pages.size()));
        m_progress({ ExportProgress::Stage::Recognising, m_done, int(m_pages.size()), recognitionShare * read });
    }

    const std::vector<Input>& m_pages;
    const bool m_upright;
    const imaging::ColourMode m_colour;
    const PdfExporter::ProgressFn& m_progress;
    const CancelToken& m_cancel;
    std::mutex m_lock;
    size_t m_next = 0;
    int m_done = 0;
    std::vector<std::optional<PageText>> m_texts;
    std::vector<int> m_percent; // each page's share read
};

// Which of the pages have no ink, looked at side by side on `threads` threads, each
// picture decoded at a quarter or half of its size (JPEG pictures; others whole).
std::vector<char> blankPages(const std::vector<Input>& pages, int threads, const CancelToken& cancel)
{
    // A byte a page, not vector<bool>: neighbouring pages' answers share no word.
    std::vector<char> blank(pages.size(), 0);
    // Hands out the pages; each result has a place of its own (see docs/threads.md, 12).
    std::atomic<size_t> next { 0 };
    auto work = [&] {
        for (size_t i; !cancel.cancelled() && (i = next.fetch_add(1)) < pages.size();) {
            const ImageFacts& facts = pages[i].facts;
            const int longest = std::max(facts.size.width(), facts.size.height());
            const int scale = facts.format == ImageFacts::Format::Jpeg ? (longest >= 3000       ? 4
                                                                              : longest >= 1500 ? 2
                                                                                                : 1)
                                                                       : 1;
            QString error;
            const imaging::GreyImage grey = PagePicture::decodeGrey(pages[i].path, facts, scale, &error);
            // A picture that cannot be read now fails later, where it is written.
            if (grey.pixels.empty())
                continue;
            const double dpi = PagePicture::dpiOf(facts) / scale;
            blank[i] = imaging::Bilevel::looksBlank(imaging::Bilevel::threshold(grey, dpi), dpi) ? 1 : 0;
        }
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t)
        others.emplace_back([&work] {
            pthread_setname_np(pthread_self(), "blank pages");
            work();
        });
    work();
    for (std::thread& t : others)
        t.join();
    return blank;
}

bool isMissing(const QString& path)
{
    return !QFileInfo(path).isFile();
}

} // namespace

ExportResult PdfExporter::run(const ExportRequest& request, const ProgressFn& progress, const CancelToken& cancel)
{
    ExportResult result;
    QStringList languages;
    if (request.searchable) {
        languages = Recognizer::splitLanguages(request.languages);
        if (languages.isEmpty())
            return failed(result, ExportResult::Failure::BadLanguages, {}, request.languages);
        if (request.requireLanguages) {
            const QStringList installed = Recognizer::installedLanguages();
            for (const QString& language : languages) {
                if (!installed.contains(language)) {
                    result.missingLanguages << language;
                }
            }
            if (!result.missingLanguages.isEmpty())
                return failed(result, ExportResult::Failure::UnknownLanguages, {}, installed.join('+'));
        }
    }

    const QString output = QFileInfo(request.output).absoluteFilePath();
    const QString canonicalOutput = QFileInfo(output).canonicalFilePath(); // empty while it does not exist
    std::vector<Input> pages;
    for (const QString& path : request.pictures) {
        const ImageFacts facts = ImageProbe::probeFile(path);
        if (cancel.cancelled())
            return cancelled(result);
        if (facts.format == ImageFacts::Format::Unknown) {
            const bool missing = isMissing(path);
            if (!request.skipUnreadable)
                return failed(result, ExportResult::Failure::PictureUnreadable, path,
                              missing ? QStringLiteral("no such file")
                                      : QStringLiteral("not a JPEG, PNG, BMP or TIFF picture"));
            result.skipped.append(
                { path, missing ? SkippedPicture::Reason::Missing : SkippedPicture::Reason::Unreadable });
            continue;
        }
        const bool sameFile = QFileInfo(path).absoluteFilePath() == output
            || (!canonicalOutput.isEmpty() && QFileInfo(path).canonicalFilePath() == canonicalOutput);
        if (sameFile)
            return failed(result, ExportResult::Failure::OutputUnwritable, output,
                          QStringLiteral("the output would replace one of the pictures"));
        pages.push_back({ path, facts });
    }
    if (pages.empty())
        return failed(result, ExportResult::Failure::NoPictures, {}, {});
    if (request.skipBlank) {
        const int threads = std::min(int(pages.size()), request.threads > 0 ? request.threads : usableCores());
        const std::vector<char> blank = blankPages(pages, threads, cancel);
        if (cancel.cancelled())
            return cancelled(result);
        std::vector<Input> inked;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (blank[i])
                result.blankPages << pages[i].path;
            else
                inked.push_back(pages[i]);
        }
        pages.swap(inked);
        if (pages.empty())
            return failed(result, ExportResult::Failure::NoPictures, {}, {});
    }

    DocumentOptions options;
    options.pdfa = request.pdfa;
    options.colour = request.colour;
    options.title = QFileInfo(output).completeBaseName();

    // Made first, so that an unwritable place fails before the long work; the file
    // itself appears only at commit(), whole.
    OutputFile file(output);
    if (!file.open())
        return failed(result, ExportResult::Failure::OutputUnwritable, output, file.errorString());
    // The least the file will hold: the pictures that go in as they are. (Reserving
    // more would cost cutting the file back at the end.)
    qint64 known = 0;
    for (const Input& page : pages)
        known += PdfDocument::bytesAsTheyAre(page.facts, options);
    if (!file.reserve(known))
        return failed(result, ExportResult::Failure::OutputUnwritable, output, file.errorString());

    std::vector<std::optional<PageText>> texts(pages.size());
    if (request.searchable) {
        const int threads = std::min(int(pages.size()), request.threads > 0 ? request.threads : usableCores());
        // A single page, with every core to spare (no live picture to share them with):
        // Tesseract may spread it over its own threads.
        const bool alone = threads == 1 && request.threads <= 0;
        Recognizer first;
        result.textLayer = first.start(languages, alone);
        result.missingLanguages = first.missingLanguages();
        if (result.textLayer) {
            options.textFont = TextFont::load(first.loadedFrom());
            if (options.textFont.isEmpty())
                return failed(result, ExportResult::Failure::NoTextFont, {},
                              QDir(first.loadedFrom()).filePath(QString::fromLatin1(TextFont::fileName)));
            RecognitionRun recognition(pages, request.uprightPages, request.colour, progress, cancel);
            recognition.run(first, first.loadedLanguages(), threads);
            texts = std::move(recognition.texts());
        }
    }
    if (cancel.cancelled())
        return cancelled(result);

    PdfDocument document(options);
    for (size_t i = 0; i < pages.size(); ++i)
        document.addPage(pages[i].path, pages[i].facts, texts[i] ? &*texts[i] : nullptr);
    const int total = int(pages.size());
    const double writingStart = result.textLayer ? RecognitionRun::recognitionShare : 0.0;
    try {
        document.write(file.device(), [&](int page) {
            if (cancel.cancelled())
                throw Cancelled {};
            if (progress)
                progress(
                    { ExportProgress::Stage::Writing, page, total, writingStart + (1 - writingStart) * page / total });
        });
    } catch (const Cancelled&) {
        return cancelled(result);
    } catch (const PictureError& e) {
        return failed(result, ExportResult::Failure::PictureUnreadable, e.path, QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        return failed(result, ExportResult::Failure::WriteFailed, output, QString::fromStdString(e.what()));
    }
    if (cancel.cancelled())
        return cancelled(result);
    if (!file.commit())
        return failed(result, ExportResult::Failure::WriteFailed, output, file.errorString());
    if (progress)
        progress({ ExportProgress::Stage::Writing, total, total, 1.0 });
    result.status = ExportResult::Status::Written;
    result.pages = total;
    return result;
}

} // namespace pdfexport
