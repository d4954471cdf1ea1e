// The export's output file: every byte reaches it in order across the chunks of the
// thread that writes it, a failing disk is reported, dropping the device midway neither
// writes on nor hangs, and space set aside beyond the bytes does not stay in the file.
#include "outputfile.h"
#include "writebehind.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using pdfexport::OutputFile;
using pdfexport::WriteBehind;

class TstOutputFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Bytes that tell their place: a shifted or lost piece shows.
    static QByteArray pattern(qint64 size, int seed)
    {
        QByteArray bytes(int(size), Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131 + seed * 7 + (i >> 12)) & 0xFF);
        return bytes;
    }

private slots:
    void everyByteInOrder_data()
    {
        // Write sizes around the device's chunks (256 KiB) and its pool of them.
        QTest::addColumn<QVector<qint64>>("writes");
        const qint64 chunk = 256 << 10;
        QTest::newRow("many small") << QVector<qint64>(5000, 97);
        QTest::newRow("exactly a chunk, then one byte") << QVector<qint64> { chunk, 1 };
        QTest::newRow("one byte short of a chunk, twice") << QVector<qint64> { chunk - 1, chunk - 1 };
        QTest::newRow("more than the whole pool at once") << QVector<qint64> { 3, chunk * 11 + 5, 17 };
        QTest::newRow("small and large mixed") << QVector<qint64> { 10, 770000, 40, 1, 770000, 300, chunk };
        QTest::newRow("nothing") << QVector<qint64> {};
    }

    void everyByteInOrder()
    {
        QFETCH(QVector<qint64>, writes);
        const QString path = m_dir.filePath("out.bin");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QByteArray expected;
        {
            WriteBehind device(fd);
            for (int i = 0; i < writes.size(); ++i) {
                const QByteArray piece = pattern(writes[i], i);
                QCOMPARE(device.write(piece), qint64(piece.size()));
                expected += piece;
            }
            QVERIFY2(device.finish(), qPrintable(device.errorString()));
            QCOMPARE(device.written(), qint64(expected.size()));
        }
        ::close(fd);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray got = file.readAll();
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    // /dev/full refuses every write with ENOSPC: the failure comes back to the writer,
    // at a later write or at finish().
    void fullDiskIsReported()
    {
        const int fd = ::open("/dev/full", O_WRONLY);
        if (fd < 0)
            QSKIP("no /dev/full on this machine");
        WriteBehind device(fd);
        const QByteArray piece = pattern(100000, 1);
        bool refused = false;
        for (int i = 0; i < 100 && !refused; ++i)
            refused = device.write(piece) < 0;
        const bool finished = device.finish();
        ::close(fd);
        QVERIFY(!finished);
        QVERIFY2(device.errorString().contains("No space left"), qPrintable(device.errorString()));
        QVERIFY2(refused, "the writes went on being taken after the disk had refused them");
        QCOMPARE(device.write(piece), qint64(-1));
    }

    // An export given up midway: the device goes without finish(); the thread ends and
    // what reached the file is a beginning of what was written, nothing after it.
    void droppedWithoutFinish()
    {
        const QString path = m_dir.filePath("dropped.bin");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        const QByteArray bytes = pattern((5 << 20) + 1000, 3); // the last 1000 bytes stay in the caller's chunk
        {
            WriteBehind device(fd);
            QCOMPARE(device.write(bytes), qint64(bytes.size()));
        }
        ::close(fd);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray got = file.readAll();
        QVERIFY(got.size() < bytes.size()); // the last chunk was never handed over
        QVERIFY(bytes.startsWith(got));
    }

    // More set aside than the document came to: the file ends at its last byte, and
    // only the finished file is left in the folder.
    void reservedMoreThanWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("doc.pdf");
        const QByteArray bytes = pattern(5000, 4);
        {
            OutputFile file(path);
            QVERIFY2(file.open(), qPrintable(file.errorString()));
            QVERIFY2(file.reserve(1 << 20), qPrintable(file.errorString()));
            QCOMPARE(file.device().write(bytes), qint64(bytes.size()));
            QVERIFY2(file.commit(), qPrintable(file.errorString()));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.size(), qint64(bytes.size()));
        QVERIFY(file.readAll() == bytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "doc.pdf" });
    }
};

QTEST_GUILESS_MAIN(TstOutputFile)
#include "tst_outputfile.moc"
