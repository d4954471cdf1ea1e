#include "pdfdocument.h"

#include "archiveprofile.h"
#include "bilevel.h"
#include "pagegeometry.h"
#include "pagepicture.h"
#include "picturesamples.h"
#include "textfont.h"
#include "tiffcodec.h"

#include <QFile>
#include <QIODevice>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace pdfexport {

namespace {

using Obj = QPDFObjectHandle;

// qpdf's output, into a Qt device (a QSaveFile, so that the file appears whole).
class DevicePipeline : public Pipeline
{
public:
    explicit DevicePipeline(QIODevice& device)
        : Pipeline("device", nullptr)
        , m_device(device)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        if (m_device.write(reinterpret_cast<const char*>(data), qint64(len)) != qint64(len))
            throw std::runtime_error(m_device.errorString().toStdString());
    }
    void finish() override { }

private:
    QIODevice& m_device;
};

Obj name(const char* n)
{
    return Obj::newName(n);
}

Obj real(double v)
{
    return Obj::newReal(v, 3, true);
}

QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 4);
}

// pdfa: device colours mean sRGB there, so CMYK pictures are decoded to RGB.
bool jpegAsItIs(const ImageFacts& f, bool pdfa)
{
    return f.format == ImageFacts::Format::Jpeg && f.jpegEmbeddable
        && !(pdfa && f.jpegComponents == 4 && f.pixelFormat != QImage::Format_Invalid);
}

bool pngAsItIs(const ImageFacts& f)
{
    return f.format == ImageFacts::Format::Png && f.pngEmbeddable;
}

// The page's picture is made grey or black and white, unless it is a grey one already
// going in as it is.
bool converted(const ImageFacts& f, const DocumentOptions& options)
{
    using imaging::ColourMode;
    if (options.colour == ColourMode::Colour)
        return false;
    if (options.colour == ColourMode::Grey)
        return !((jpegAsItIs(f, options.pdfa) && f.jpegComponents == 1) || (pngAsItIs(f) && f.pngComponents == 1));
    return true;
}

struct Page
{
    QString path;
    ImageFacts facts;
    std::optional<PageText> text;
};

} // namespace

struct PdfDocument::Impl
{
    DocumentOptions options;
    std::vector<Page> pages;
};

PdfDocument::PdfDocument(const DocumentOptions& options)
    : d(std::make_unique<Impl>())
{
    d->options = options;
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::addPage(const QString& path, const ImageFacts& facts, const PageText* text)
{
    Page page { path, facts, std::nullopt };
    if (text)
        page.text = *text;
    d->pages.push_back(std::move(page));
}

qint64 PdfDocument::bytesAsTheyAre(const ImageFacts& facts, const DocumentOptions& options)
{
    if (converted(facts, options))
        return 0;
    if (jpegAsItIs(facts, options.pdfa))
        return facts.fileSize;
    if (pngAsItIs(facts)) {
        qint64 bytes = 0;
        for (const auto& chunk : facts.pngData)
            bytes += chunk.second;
        return bytes;
    }
    return 0;
}

int PdfDocument::pageCount() const
{
    return int(d->pages.size());
}

namespace {

// The one font of every text layer: a Type 0 font over the blank TrueType program,
// two-byte codes, each mapped back to its character by the ToUnicode CMap.
Obj makeFont(QPDF& pdf, const QByteArray& program, const CharacterCodes& codes)
{
    if (program.isEmpty())
        throw std::runtime_error("the text layer's font is missing");
    Obj file = pdf.newStream(program.toStdString());
    file.getDict().replaceKey("/Length1", Obj::newInteger(program.size()));

    Obj descriptor = Obj::newDictionary();
    descriptor.replaceKey("/Type", name("/FontDescriptor"));
    descriptor.replaceKey("/FontName", name("/GlyphLessFont"));
    descriptor.replaceKey("/Flags", Obj::newInteger(5)); // fixed pitch, symbolic
    descriptor.replaceKey(
        "/FontBBox",
        Obj::newArray(QPDFObjectHandle::Rectangle(0, TextFont::descent, TextFont::advance, TextFont::ascent)));
    descriptor.replaceKey("/ItalicAngle", Obj::newInteger(0));
    descriptor.replaceKey("/Ascent", Obj::newInteger(TextFont::ascent));
    descriptor.replaceKey("/Descent", Obj::newInteger(TextFont::descent));
    descriptor.replaceKey("/CapHeight", Obj::newInteger(TextFont::ascent));
    descriptor.replaceKey("/StemV", Obj::newInteger(80));
    descriptor.replaceKey("/FontFile2", file);

    Obj systemInfo = Obj::newDictionary();
    systemInfo.replaceKey("/Registry", Obj::newString("Adobe"));
    systemInfo.replaceKey("/Ordering", Obj::newString("Identity"));
    systemInfo.replaceKey("/Supplement", Obj::newInteger(0));

    Obj cidFont = Obj::newDictionary();
    cidFont.replaceKey("/Type", name("/Font"));
    cidFont.replaceKey("/Subtype", name("/CIDFontType2"));
    cidFont.replaceKey("/BaseFont", name("/GlyphLessFont"));
    cidFont.replaceKey("/CIDSystemInfo", systemInfo);
    cidFont.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
    cidFont.replaceKey("/DW", Obj::newInteger(TextFont::advance));
    cidFont.replaceKey("/CIDToGIDMap", pdf.newStream(codes.cidToGid().toStdString()));

    Obj font = Obj::newDictionary();
    font.replaceKey("/Type", name("/Font"));
    font.replaceKey("/Subtype", name("/Type0"));
    font.replaceKey("/BaseFont", name("/GlyphLessFont"));
    font.replaceKey("/Encoding", name("/Identity-H"));
    font.replaceKey("/DescendantFonts", Obj::newArray({ pdf.makeIndirectObject(cidFont) }));
    font.replaceKey("/ToUnicode", pdf.newStream(codes.toUnicode().toStdString()));
    return pdf.makeIndirectObject(font);
}

// What makes the file PDF/A: the sRGB output intent, the metadata stream, the document
// information it repeats.
// The sRGB profile Flate-compressed, once per process: the writer then has nothing to
// compress in a document of JPEG pages (turning its compression on for the profile
// alone cost every page's contents a Flate set-up).
const std::string& deflatedProfile()
{
    static const std::string bytes = [] {
        const QByteArray profile = ArchiveProfile::srgbProfile();
        if (profile.isEmpty())
            return std::string();
        Pl_Buffer buffer("profile");
        Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char*>(profile.constData()), size_t(profile.size()));
        flate.finish();
        std::unique_ptr<Buffer> out(buffer.getBuffer());
        return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
    }();
    return bytes;
}

void makeArchival(QPDF& pdf, const DocumentOptions& options)
{
    const std::string& profile = deflatedProfile();
    if (profile.empty())
        throw std::runtime_error("no sRGB colour profile");
    Obj icc = pdf.newStream();
    icc.replaceStreamData(profile, name("/FlateDecode"), Obj::newNull());
    icc.setFilterOnWrite(false);
    icc.getDict().replaceKey("/N", Obj::newInteger(3));
    Obj intent = Obj::newDictionary();
    intent.replaceKey("/Type", name("/OutputIntent"));
    intent.replaceKey("/S", name("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier", Obj::newString(ArchiveProfile::srgbName));
    intent.replaceKey("/Info", Obj::newString(ArchiveProfile::srgbName));
    intent.replaceKey("/RegistryName", Obj::newString("http://www.color.org"));
    intent.replaceKey("/DestOutputProfile", icc);
    Obj root = pdf.getRoot();
    root.replaceKey("/OutputIntents", Obj::newArray({ pdf.makeIndirectObject(intent) }));

    const QByteArray xmp = ArchiveProfile::metadata(options.title, options.producer, options.created);
    Obj metadata = pdf.newStream(xmp.toStdString());
    metadata.getDict().replaceKey("/Type", name("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", name("/XML"));
    root.replaceKey("/Metadata", metadata);
}

void describe(QPDF& pdf, const DocumentOptions& options)
{
    Obj info = Obj::newDictionary();
    info.replaceKey("/Title", Obj::newUnicodeString(options.title.toStdString()));
    info.replaceKey("/Creator", Obj::newUnicodeString(options.producer.toStdString()));
    info.replaceKey("/Producer", Obj::newUnicodeString(options.producer.toStdString()));
    const QByteArray date = ArchiveProfile::pdfDate(options.created);
    info.replaceKey("/CreationDate", Obj::newString(date.toStdString()));
    info.replaceKey("/ModDate", Obj::newString(date.toStdString()));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
}

[[noreturn]] void changed(const QString& path)
{
    throw PictureError(path, QStringLiteral("the picture changed while it was being exported"));
}

// The whole file in one read into `buffer` (kept from page to page, so that its memory
// is already there) and on in one write. Not mapped: a file cut short while mapped
// would end the program.
void copyFile(const QString& path, qint64 size, std::vector<unsigned char>& buffer, Pipeline* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw PictureError(path, file.errorString());
    if (buffer.size() < size_t(size) + 1)
        buffer.resize(size_t(size) + 1);
    // One byte more than the size probed: a file that grew is noticed, not cut.
    qint64 got = 0;
    for (qint64 n; got <= size && (n = file.read(reinterpret_cast<char*>(buffer.data()) + got, size + 1 - got)) > 0;)
        got += n;
    if (file.error() != QFileDevice::NoError)
        throw PictureError(path, file.errorString());
    if (got != size)
        changed(path);
    out->write(buffer.data(), size_t(size));
}

// The PNG file's compressed data: its data chunks, one after the other.
void copyRanges(const QString& path, qint64 size, const QVector<QPair<qint64, qint64>>& ranges, Pipeline* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PictureError(path, file.errorString());
    if (file.size() != size)
        changed(path);
    for (const auto& range : ranges) {
        QByteArray bytes;
        if (!file.seek(range.first) || (bytes = file.read(range.second)).size() != range.second)
            changed(path);
        out->write(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    }
}

QImage decodeOrThrow(const QString& path, const ImageFacts& facts)
{
    QString error;
    QImage image = PictureSamples::decode(path, &error);
    if (image.isNull())
        throw PictureError(path, error);
    if (image.size() != facts.size)
        changed(path);
    return image;
}

// An image object of that size, its data still to come.
Obj newImage(QPDF& pdf, QSize size)
{
    Obj image = pdf.newStream();
    Obj dict = image.getDict();
    dict.replaceKey("/Type", name("/XObject"));
    dict.replaceKey("/Subtype", name("/Image"));
    dict.replaceKey("/Width", Obj::newInteger(size.width()));
    dict.replaceKey("/Height", Obj::newInteger(size.height()));
    return image;
}

// What the pages' stream data share while the document is written; it outlives the writing.
struct Reading
{
    std::vector<unsigned char> buffer; // for reading files
    // qpdf reports a failing stream as a runtime_error of its own: the picture's error,
    // kept here, is what write() passes on.
    std::exception_ptr failure;
};

// The stream data function `provide`, its PictureError kept in `reading`.
std::function<void(Pipeline*)> keepingErrors(Reading* reading, std::function<void(Pipeline*)> provide)
{
    return [reading, provide = std::move(provide)](Pipeline* out) {
        try {
            provide(out);
        } catch (const PictureError&) {
            reading->failure = std::current_exception();
            throw;
        }
    };
}

// The picture made grey (an 8-bit JPEG) or black and white (CCITT Group 4).
Obj makeConverted(Obj image, const Page& page, int index, const PdfDocument::PageHook& onPage,
                  imaging::ColourMode colour, Reading* reading)
{
    const ImageFacts facts = page.facts;
    const QString path = page.path;
    Obj dict = image.getDict();
    dict.replaceKey("/ColorSpace", name("/DeviceGray"));
    const bool grey = colour == imaging::ColourMode::Grey;
    dict.replaceKey("/BitsPerComponent", Obj::newInteger(grey ? 8 : 1));
    auto data = [path, facts, grey, index, onPage](Pipeline* out) {
        if (onPage)
            onPage(index);
        QString error;
        const imaging::GreyImage picture = PagePicture::decodeGrey(path, facts, 1, &error);
        if (picture.pixels.empty())
            throw PictureError(path, error);
        if (picture.width != facts.size.width() || picture.height != facts.size.height())
            changed(path);
        if (grey) {
            const QByteArray jpeg
                = PagePicture::greyJpeg(imaging::Bilevel::evenPaper(picture), PagePicture::greyQuality);
            if (jpeg.isEmpty())
                throw std::runtime_error("the grey picture could not be encoded");
            out->write(reinterpret_cast<const unsigned char*>(jpeg.constData()), size_t(jpeg.size()));
        } else {
            std::vector<uint8_t> code;
            if (!imaging::TiffCodec::group4(imaging::Bilevel::threshold(picture, PagePicture::dpiOf(facts)), code))
                throw std::runtime_error("the black-and-white picture could not be encoded");
            out->write(code.data(), code.size());
        }
        out->finish();
    };
    Obj parms = Obj::newNull();
    if (!grey) {
        parms = Obj::newDictionary();
        parms.replaceKey("/K", Obj::newInteger(-1)); // Group 4
        parms.replaceKey("/Columns", Obj::newInteger(facts.size.width()));
        parms.replaceKey("/Rows", Obj::newInteger(facts.size.height()));
    }
    image.replaceStreamData(keepingErrors(reading, data), name(grey ? "/DCTDecode" : "/CCITTFaxDecode"), parms);
    image.setFilterOnWrite(false);
    return image;
}

// The picture's image object: its JPEG bytes as they are, or its pixels. pdfa: no
// transparency mask (PDF/A-1 has none), a picture's transparent parts are then white
// as they show on paper; no CMYK.
Obj makeImage(QPDF& pdf, const Page& page, int index, const PdfDocument::PageHook& onPage, Reading* reading,
              const DocumentOptions& options)
{
    const ImageFacts& facts = page.facts;
    const QString path = page.path;
    const bool pdfa = options.pdfa;
    Obj image = newImage(pdf, facts.size);
    Obj dict = image.getDict();
    if (converted(facts, options))
        return makeConverted(image, page, int(index), onPage, options.colour, reading);

    if (jpegAsItIs(facts, pdfa)) {
        const int n = facts.jpegComponents;
        dict.replaceKey("/ColorSpace", name(n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : "/DeviceCMYK"));
        dict.replaceKey("/BitsPerComponent", Obj::newInteger(8));
        if (facts.jpegAdobeCmyk) // Adobe's CMYK JPEG pictures store their samples inverted
            dict.replaceKey("/Decode", Obj::parse("[1 0 1 0 1 0 1 0]"));
        const qint64 size = facts.fileSize;
        auto data = [path, size, index, onPage, reading](Pipeline* out) {
            if (onPage)
                onPage(index);
            copyFile(path, size, reading->buffer, out);
            out->finish();
        };
        image.replaceStreamData(keepingErrors(reading, data), name("/DCTDecode"), Obj::newNull());
        // Nothing for the writer to do with these bytes; without this it would first try
        // to re-filter them and ask for them twice.
        image.setFilterOnWrite(false);
        return image;
    }

    if (pngAsItIs(facts)) {
        dict.replaceKey("/ColorSpace", name(facts.pngComponents == 1 ? "/DeviceGray" : "/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", Obj::newInteger(facts.pngBits));
        Obj parms = Obj::newDictionary();
        parms.replaceKey("/Predictor", Obj::newInteger(15)); // PNG row filters, as the file has them
        parms.replaceKey("/Colors", Obj::newInteger(facts.pngComponents));
        parms.replaceKey("/BitsPerComponent", Obj::newInteger(facts.pngBits));
        parms.replaceKey("/Columns", Obj::newInteger(facts.size.width()));
        const auto chunks = facts.pngData;
        const qint64 size = facts.fileSize;
        auto data = [path, size, chunks, index, onPage](Pipeline* out) {
            if (onPage)
                onPage(index);
            copyRanges(path, size, chunks, out);
            out->finish();
        };
        image.replaceStreamData(keepingErrors(reading, data), name("/FlateDecode"), parms);
        image.setFilterOnWrite(false);
        return image;
    }

    SampleLayout layout = PictureSamples::layoutFor(facts.pixelFormat);
    const bool flatten = pdfa && layout.alpha;
    if (flatten)
        layout.alpha = false;
    dict.replaceKey("/ColorSpace", name(layout.components == 1 ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", Obj::newInteger(layout.bits));
    // Raw samples: the writer compresses them with Flate.
    auto samples = [path, facts, layout, flatten, index, onPage](Pipeline* out) {
        if (onPage)
            onPage(index);
        QImage picture = decodeOrThrow(path, facts);
        if (flatten)
            picture = PictureSamples::onWhite(picture);
        PictureSamples::colour(picture, layout, [out](const char* bytes, size_t size) {
            out->write(reinterpret_cast<const unsigned char*>(bytes), size);
        });
        out->finish();
    };
    image.replaceStreamData(keepingErrors(reading, samples), Obj::newNull(), Obj::newNull());
    if (layout.alpha) {
        Obj mask = newImage(pdf, facts.size);
        Obj maskDict = mask.getDict();
        maskDict.replaceKey("/ColorSpace", name("/DeviceGray"));
        maskDict.replaceKey("/BitsPerComponent", Obj::newInteger(layout.bits));
        auto alpha = [path, facts, layout](Pipeline* out) {
            const QImage picture = decodeOrThrow(path, facts);
            PictureSamples::alpha(picture, layout, [out](const char* bytes, size_t size) {
                out->write(reinterpret_cast<const unsigned char*>(bytes), size);
            });
            out->finish();
        };
        mask.replaceStreamData(keepingErrors(reading, alpha), Obj::newNull(), Obj::newNull());
        dict.replaceKey("/SMask", mask);
    }
    return image;
}

} // namespace

void PdfDocument::write(QIODevice& out, const PageHook& onPage)
{
    const DocumentOptions& options = d->options;
    Reading reading; // before the document, whose streams use it
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);

    // Page contents first: they hand out the text layer's character codes.
    CharacterCodes codes;
    std::vector<QByteArray> contents;
    bool anyText = false;
    for (const Page& page : d->pages) {
        const PageGeometry geometry(page.facts.size, page.facts.dpiX, page.facts.dpiY, page.facts.orientation);
        const QTransform m = geometry.imageMatrix();
        QByteArray content = "q " + number(m.m11()) + " " + number(m.m12()) + " " + number(m.m21()) + " "
            + number(m.m22()) + " " + number(m.dx()) + " " + number(m.dy()) + " cm /Im0 Do Q\n";
        if (page.text) {
            const QTransform toPage
                = PageGeometry::turnedToShown(geometry.shownPixels(), page.text->quarterTurns) * geometry.shownToPage();
            content += textLayerOperators(*page.text, toPage, "F0", codes);
            anyText = true;
        }
        contents.push_back(content);
    }
    const Obj font = anyText ? makeFont(pdf, options.textFont, codes) : Obj::newNull();

    for (size_t i = 0; i < d->pages.size(); ++i) {
        const Page& page = d->pages[i];
        const PageGeometry geometry(page.facts.size, page.facts.dpiX, page.facts.dpiY, page.facts.orientation);
        const QSizeF size = geometry.pagePoints();

        Obj xobjects = Obj::newDictionary();
        xobjects.replaceKey("/Im0", makeImage(pdf, page, int(i), onPage, &reading, options));
        Obj resources = Obj::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        if (page.text) {
            Obj fonts = Obj::newDictionary();
            fonts.replaceKey("/F0", font);
            resources.replaceKey("/Font", fonts);
        }
        Obj dict = Obj::newDictionary();
        dict.replaceKey("/Type", name("/Page"));
        dict.replaceKey("/MediaBox", Obj::newArray({ real(0), real(0), real(size.width()), real(size.height()) }));
        dict.replaceKey("/Resources", resources);
        dict.replaceKey("/Contents", pdf.newStream(contents[i].toStdString()));
        if (page.text && page.text->quarterTurns % 4 != 0)
            dict.replaceKey("/Rotate", Obj::newInteger(90 * (((page.text->quarterTurns % 4) + 4) % 4)));
        pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dict)), false);
    }
    describe(pdf, options);
    if (options.pdfa)
        makeArchival(pdf, options);

    QPDFWriter writer(pdf);
    DevicePipeline pipeline(out);
    writer.setOutputPipeline(&pipeline);
    // Filtered streams (the JPEG pictures) pass through untouched; the writer
    // compresses the rest.
    writer.setDecodeLevel(qpdf_dl_none);
    // Without a text layer or raw samples, all there is to compress is a few dozen bytes
    // of page contents a page, less than setting up Flate costs.
    const bool rawSamples = std::any_of(d->pages.begin(), d->pages.end(), [&](const Page& page) {
        return !converted(page.facts, options) && !jpegAsItIs(page.facts, options.pdfa) && !pngAsItIs(page.facts);
    });
    writer.setCompressStreams(anyText || rawSamples);
    // Object streams would save some hundred bytes a page on files of megabytes, and
    // the writer compresses them with Flate even when nothing else is compressed (and
    // PDF/A-1, on PDF 1.4, has none).
    writer.setObjectStreamMode(qpdf_o_disable);
    if (options.pdfa) {
        // PDF/A wants a line end between a stream's data and its end, so that a
        // reader finds the data's end without trusting /Length.
        writer.setNewlineBeforeEndstream(true);
        writer.setMinimumPDFVersion("1.4");
    }
    try {
        writer.write();
    } catch (const std::exception&) {
        if (reading.failure)
            std::rethrow_exception(reading.failure);
        throw;
    }
}

} // namespace pdfexport
