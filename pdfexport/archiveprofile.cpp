/*
 * Builds the byte strings a PDF/A document needs: an ICC profile, dates in two notations and an
 * XMP packet. Both date forms share one offset routine and differ only in separators, so they name
 * the same instant. The packet takes its dates from the XMP form and its part and level from the
 * class's constants. The profile is the only state kept between calls.
 */
#include "archiveprofile.h"

#include <lcms2.h>

#include <cstdlib>
#include <memory>

namespace pdfexport {

namespace {

// The offset from UTC as "+08" separator "00" end; Z for UTC itself.
QByteArray offset(const QDateTime& when, const char* separator, const char* end)
{
    const int seconds = when.offsetFromUtc();
    if (seconds == 0)
        return "Z";
    // The sign is written apart, so the division works on a positive number: -12600 seconds are
    // 210 minutes, giving -03:30 in XMP and -03'30' in a PDF date.
    const int minutes = std::abs(seconds) / 60;
    return QByteArray(seconds < 0 ? "-" : "+") + QByteArray::number(minutes / 60).rightJustified(2, '0') + separator
        + QByteArray::number(minutes % 60).rightJustified(2, '0') + end;
}

QByteArray xmlEscaped(const QString& text)
{
    // Escaping keeps a title such as "A & B" from breaking the XML: it becomes "A &amp; B".
    return text.toHtmlEscaped().toUtf8();
}

} // namespace

QByteArray ArchiveProfile::srgbProfile()
{
    // Made once: the same bytes for every document.
    static const QByteArray profile = makeSrgbProfile();
    // A failed first attempt is kept too: the result is then empty on every call.
    return profile;
}

QByteArray ArchiveProfile::makeSrgbProfile()
{
    // A Little CMS handle is a plain void pointer, hence the void type with its own closing
    // function.
    std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(cmsCreate_sRGBProfile(), cmsCloseProfile);
    if (!profile)
        return {};
    // Set before the profile is measured and saved, as the version goes into the saved bytes.
    cmsSetProfileVersion(profile.get(), 2.1);
    cmsUInt32Number size = 0;
    // Saved twice: without a buffer to learn the size, then into one of that size.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
        return {};
    QByteArray bytes(int(size), '\0');
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        return {};
    bytes.resize(int(size));
    return bytes;
}

QByteArray ArchiveProfile::pdfDate(const QDateTime& when)
{
    // Milliseconds are cut, not rounded: 09:30:00.750 gives 09:30:00.
    const QDateTime t = when.addMSecs(-when.time().msec());
    return "D:" + t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + offset(t, "'", "'");
}

QByteArray ArchiveProfile::xmpDate(const QDateTime& when)
{
    const QDateTime t = when.addMSecs(-when.time().msec());
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + offset(t, ":", "");
}

QByteArray ArchiveProfile::metadata(const QString& title, const QString& producer, const QDateTime& created)
{
    // One string serves the three dates below, so they cannot differ.
    const QByteArray date = xmpDate(created);
    QByteArray xmp;
    xmp += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    xmp += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    xmp += " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    xmp += "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
    xmp += "   <dc:format>application/pdf</dc:format>\n";
    // XMP titles are lists of language alternatives; x-default marks the one to use when no
    // language matches.
    xmp += "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlEscaped(title)
        + "</rdf:li></rdf:Alt></dc:title>\n";
    xmp += "  </rdf:Description>\n";
    xmp += "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
    xmp += "   <xmp:CreateDate>" + date + "</xmp:CreateDate>\n";
    xmp += "   <xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n";
    xmp += "   <xmp:MetadataDate>" + date + "</xmp:MetadataDate>\n";
    xmp += "   <xmp:CreatorTool>" + xmlEscaped(producer) + "</xmp:CreatorTool>\n";
    xmp += "  </rdf:Description>\n";
    xmp += "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    xmp += "   <pdf:Producer>" + xmlEscaped(producer) + "</pdf:Producer>\n";
    xmp += "  </rdf:Description>\n";
    xmp += "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
    xmp += "   <pdfaid:part>" + QByteArray::number(part) + "</pdfaid:part>\n";
    xmp += "   <pdfaid:conformance>" + QByteArray(conformance) + "</pdfaid:conformance>\n";
    xmp += "  </rdf:Description>\n";
    xmp += " </rdf:RDF>\n";
    xmp += "</x:xmpmeta>\n";
    // Room to edit the packet in place, as XMP writers leave it.
    for (int i = 0; i < 8; ++i)
        xmp += QByteArray(100, ' ') + "\n";
    // "w" marks the packet as writable, which goes with the 8 lines of 101 bytes, 808 in all, left
    // blank above.
    xmp += "<?xpacket end=\"w\"?>";
    return xmp;
}

} // namespace pdfexport
