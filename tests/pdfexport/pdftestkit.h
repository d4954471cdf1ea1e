#ifndef PDFTESTKIT_H
#define PDFTESTKIT_H

// Pictures the export tests make for themselves, and the PDF tools (poppler-utils,
// qpdf) that read the result back.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtTest>

namespace pdftestkit {

// A picture with a few coloured blocks, so that lost or moved pixels show: the stored
// top-left corner is red, the rest a gradient.
inline QImage testPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 255) / width, (y * 255) / height, (x * y) % 251));
    QPainter p(&image);
    p.fillRect(0, 0, width / 4, height / 4, Qt::red);
    return image;
}

inline void setDpi(QImage& image, double dpi)
{
    image.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
}

inline QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (qstrcmp(format, "jpg") == 0)
        writer.setQuality(90);
    if (!writer.write(image))
        qFatal("cannot encode %s: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// Qt always writes a JFIF density; a camera's still carries only an aspect ratio.
inline QByteArray withoutJfifDensity(QByteArray jpeg)
{
    if (jpeg.mid(6, 5) == QByteArray("JFIF\0", 5))
        jpeg[13] = 0;
    return jpeg;
}

// An EXIF block with one orientation tag (1 to 8), put right after the JFIF segment.
inline QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2); // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // 0x0112 SHORT, count 1
    tiff += char(orientation);
    tiff += QByteArray(3, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((body.size() + 2) >> 8);
    segment += char((body.size() + 2) & 0xFF);
    segment += body;
    const int app0End = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return jpeg.left(app0End) + segment + jpeg.mid(app0End);
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), qPrintable(path));
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a tool and waits for it (tools here take well under a second; the limit is generous).
inline Run run(const QString& program, const QStringList& args)
{
    Run r;
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        r.err = program + " is not installed (scripts/install-deps installs it)";
        return r;
    }
    QProcess p;
    p.start(path, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = program + " did not finish";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// pdfinfo's size of every page, in points.
inline QVector<QSizeF> pageSizes(const QString& pdf)
{
    const Run r = run("pdfinfo", { "-f", "1", "-l", "9999", pdf });
    QVector<QSizeF> sizes;
    static const QRegularExpression line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    auto it = line.globalMatch(r.out);
    while (it.hasNext()) {
        const auto m = it.next();
        sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return sizes;
}

// pdfimages -list: the encoding ("jpeg", "image" for Flate, ...) of each picture.
inline QStringList imageEncodings(const QString& pdf)
{
    const Run r = run("pdfimages", { "-list", pdf });
    QStringList encodings;
    const QStringList lines = r.out.split('\n');
    for (const QString& l : lines.mid(2)) {
        const QStringList cols = l.simplified().split(' ');
        if (cols.size() > 8 && cols[2] == "image")
            encodings << cols[8];
    }
    return encodings;
}

// Apache PDFBox's Preflight (Debian's libpdfbox2-java) on the file: its errors, one a
// line, or empty when it finds the file valid PDF/A-1b. A PDF/A-1b file keeps to every
// rule of PDF/A-2b as well.
inline QString preflightErrors(const QString& pdf)
{
    static const QStringList jars { "preflight",       "pdfbox2",          "fontbox2", "xmpbox",
                                    "commons-logging", "javax.activation", "jaxb-api" };
    QStringList classPath;
    for (const QString& jar : jars) {
        const QString file = "/usr/share/java/" + jar + ".jar";
        if (!QFile::exists(file))
            return file + " is missing (scripts/install-deps installs it)";
        classPath << file;
    }
    const Run r = run("java", { "-cp", classPath.join(':'), "org.apache.pdfbox.preflight.Validator_A1b", pdf });
    if (r.exitCode == 0 && r.out.contains("is a valid PDF/A-1b file"))
        return {};
    return (r.out + r.err).trimmed().isEmpty() ? QStringLiteral("preflight did not run") : (r.out + r.err).trimmed();
}

struct TextBox
{
    QString text;
    QRectF box; // points, y down from the page's top
};

inline QVector<TextBox> wordBoxes(const QString& pdf)
{
    const Run r = run("pdftotext", { "-bbox", pdf, "-" });
    QVector<TextBox> words;
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    auto it = word.globalMatch(r.out);
    while (it.hasNext()) {
        const auto m = it.next();
        words.append({ m.captured(5),
                       QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                              QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())) });
    }
    return words;
}

} // namespace pdftestkit

#endif // PDFTESTKIT_H
