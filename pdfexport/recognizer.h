#ifndef PDFEXPORT_RECOGNIZER_H
#define PDFEXPORT_RECOGNIZER_H

#include "textlayer.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace pdfexport {

class CancelToken;

// Text recognition with Tesseract, one engine per thread (an engine is not to be shared).
class Recognizer
{
public:
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    static constexpr const char* defaultLanguages = "chi_sim+eng";
    // "chi_sim+eng" into its names; empty when any name is not a plain language code
    // (letters, digits, "_"), since each becomes part of a data file's path.
    static QStringList splitLanguages(const QString& languages);

    // Where the engine finds its data (and Tesseract's text layer font).
    static QString dataPath();
    // The languages whose recognition data is installed, by name.
    static QStringList installedLanguages();

    // Loads the languages whose data is installed. False when none is. alone: the only
    // engine at work, which may then spread a page over Tesseract's own threads.
    bool start(const QStringList& languages, bool alone);
    QStringList missingLanguages() const { return m_missing; }
    QStringList loadedLanguages() const { return m_loaded; }
    QString loadedFrom() const { return m_dataPath; } // the data folder of a started engine

    // The quarter turns clockwise that make the picture read upright, after Tesseract's
    // orientation detection; 0 when it is upright, or unsure (below a confidence of
    // orientationConfidence), or its data (osd) is not installed.
    int uprightTurns(const QImage& picture, double dpi);
    static constexpr float orientationConfidence = 5.0f;

    // The words of a picture as seen; stops early (with what it has) when cancelled.
    // onProgress, if given, hears the page's share read so far (0 to 100) as it grows,
    // on this thread.
    using PageProgress = std::function<void(int percent)>;
    PageText recognize(const QImage& picture, double dpi, const CancelToken& cancel,
                       const PageProgress& onProgress = {});

private:
    bool load(const QStringList& languages);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    std::unique_ptr<tesseract::TessBaseAPI> m_osd; // started at the first orientation asked
    bool m_osdFailed = false;
    QStringList m_loaded;
    QStringList m_missing;
    QString m_dataPath;
};

} // namespace pdfexport

#endif // PDFEXPORT_RECOGNIZER_H
