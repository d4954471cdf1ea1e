#include "recognizer.h"

#include "canceltoken.h"

#include <QRegularExpression>

#include <algorithm>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pdfexport {

namespace {

void quietEngineOnce()
{
    // Tesseract's own messages (missing data files, guesses) would only confuse a user
    // reading ours; its log target is one global, so set it before any engine runs.
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

QRectF boxOf(const tesseract::PageIterator& it, tesseract::PageIteratorLevel level)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom))
        return {};
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

} // namespace

QString Recognizer::dataPath()
{
    quietEngineOnce();
    // Set by the engine as it starts, even when the language it was given is missing.
    tesseract::TessBaseAPI api;
    api.Init(nullptr, "osd", tesseract::OEM_DEFAULT);
    return QString::fromLocal8Bit(api.GetDatapath());
}

QStringList Recognizer::installedLanguages()
{
    quietEngineOnce();
    tesseract::TessBaseAPI api;
    api.Init(nullptr, "osd", tesseract::OEM_DEFAULT);
    std::vector<std::string> names;
    api.GetAvailableLanguagesAsVector(&names);
    QStringList languages;
    for (const std::string& name : names) {
        if (name != "osd") // orientation and script, not a language to recognise
            languages << QString::fromStdString(name);
    }
    languages.sort();
    return languages;
}

Recognizer::Recognizer() = default;
Recognizer::~Recognizer()
{
    if (m_api)
        m_api->End();
    if (m_osd)
        m_osd->End();
}

int Recognizer::uprightTurns(const QImage& picture, double dpi)
{
    if (picture.isNull() || m_osdFailed)
        return 0;
    if (!m_osd) {
        quietEngineOnce();
        m_osd = std::make_unique<tesseract::TessBaseAPI>();
        if (m_osd->Init(nullptr, "osd", tesseract::OEM_DEFAULT) != 0) {
            m_osd.reset();
            m_osdFailed = true;
            return 0;
        }
        m_osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
    }
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    m_osd->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    m_osd->SetSourceResolution(int(dpi + 0.5));
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    // degrees: how far the text stands turned clockwise from upright.
    const bool found = m_osd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    m_osd->Clear();
    if (!found || confidence < orientationConfidence)
        return 0;
    return (4 - (degrees / 90) % 4) % 4;
}

QStringList Recognizer::splitLanguages(const QString& languages)
{
    static const QRegularExpression code("^[A-Za-z0-9_]{1,32}$");
    const QStringList names = languages.split('+');
    for (const QString& name : names) {
        if (!code.match(name).hasMatch())
            return {};
    }
    return names;
}

bool Recognizer::load(const QStringList& languages)
{
    m_api = std::make_unique<tesseract::TessBaseAPI>();
    if (m_api->Init(nullptr, languages.join('+').toUtf8().constData(), tesseract::OEM_DEFAULT) != 0) {
        m_api.reset();
        return false;
    }
    m_api->SetPageSegMode(tesseract::PSM_AUTO); // as the tesseract program does
    // Tesseract goes on without any but the first language whose data it lacks.
    std::vector<std::string> loaded;
    m_api->GetLoadedLanguagesAsVector(&loaded);
    m_loaded.clear();
    for (const std::string& language : loaded)
        m_loaded << QString::fromStdString(language);
    return true;
}

bool Recognizer::start(const QStringList& languages, bool alone)
{
    quietEngineOnce();
    // Pages side by side, one engine per thread: Tesseract's own OpenMP teams on top of
    // that would only contend for the same cores. A lone engine keeps them. This
    // setting belongs to the calling thread.
    omp_set_max_active_levels(alone ? 1 : 0);
    m_missing.clear();
    m_loaded.clear();
    m_dataPath.clear();
    if (languages.isEmpty())
        return false;
    if (!load(languages)) {
        // The first language's data is missing: go on with the rest, if any.
        for (int first = 1; first < languages.size() && !m_api; ++first)
            load(languages.mid(first));
    }
    for (const QString& language : languages) {
        if (!m_loaded.contains(language))
            m_missing << language;
    }
    if (m_api)
        m_dataPath = QString::fromLocal8Bit(m_api->GetDatapath());
    return m_api != nullptr;
}

namespace {

// What the engine's monitor hands its cancel check: the token, and where the page's
// progress goes. Tesseract asks it once a word.
struct Watch
{
    const CancelToken* cancel;
    const tesseract::ETEXT_DESC* monitor;
    const Recognizer::PageProgress* onProgress;
    int reported;
};

bool checkWatch(void* self, int)
{
    auto* watch = static_cast<Watch*>(self);
    if (*watch->onProgress && watch->monitor->progress >= watch->reported + 2) {
        watch->reported = watch->monitor->progress;
        (*watch->onProgress)(std::min(100, watch->reported));
    }
    return watch->cancel->cancelled();
}

} // namespace

PageText Recognizer::recognize(const QImage& picture, double dpi, const CancelToken& cancel,
                               const PageProgress& onProgress)
{
    PageText text;
    if (!m_api || picture.isNull())
        return text;
    const QImage image = picture.convertToFormat(picture.allGray() ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    m_api->SetImage(image.constBits(), image.width(), image.height(), image.depth() / 8, int(image.bytesPerLine()));
    m_api->SetSourceResolution(int(dpi + 0.5));

    tesseract::ETEXT_DESC monitor;
    Watch watch { &cancel, &monitor, &onProgress, 0 };
    monitor.cancel = checkWatch;
    monitor.cancel_this = &watch;
    if (m_api->Recognize(&monitor) != 0 || cancel.cancelled()) {
        m_api->Clear();
        return text;
    }
    if (onProgress)
        onProgress(100);

    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    if (it) {
        QRectF line;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                line = boxOf(*it, tesseract::RIL_TEXTLINE);
            const std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
            if (!utf8)
                continue;
            Word word;
            word.text = QString::fromUtf8(utf8.get()).trimmed();
            word.box = boxOf(*it, tesseract::RIL_WORD);
            word.line = line.isValid() ? line : word.box;
            if (!word.text.isEmpty() && word.box.isValid())
                text.words.append(word);
        } while (it->Next(tesseract::RIL_WORD));
    }
    m_api->Clear();
    text.words = joinChineseRuns(text.words);
    return text;
}

} // namespace pdfexport
