#ifndef PDFEXPORT_ARCHIVEPROFILE_H
#define PDFEXPORT_ARCHIVEPROFILE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace pdfexport {

// What makes the document PDF/A (ISO 19005, level B): the colour its pictures mean (an
// sRGB output intent with its ICC profile) and the metadata that names the document
// and its part and level, in the words of the document information dictionary.
class ArchiveProfile
{
public:
    // sRGB as an ICC profile of version 2 (as PDF 1.4 readers and PDF/A-1 know it),
    // made by Little CMS from its built-in description.
    static QByteArray srgbProfile();
    static constexpr const char* srgbName = "sRGB IEC61966-2.1";

    // The XMP packet of the document's metadata stream.
    static QByteArray metadata(const QString& title, const QString& producer, const QDateTime& created);
    // The same date in a PDF date string ("D:20240105093000+08'00'") and in XMP
    // ("2024-01-05T09:30:00+08:00"), to the second, with its offset from UTC.
    static QByteArray pdfDate(const QDateTime& when);
    static QByteArray xmpDate(const QDateTime& when);

    // The part and level the document declares.
    static constexpr int part = 1;
    static constexpr const char* conformance = "B";

private:
    static QByteArray makeSrgbProfile();
};

} // namespace pdfexport

#endif // PDFEXPORT_ARCHIVEPROFILE_H
