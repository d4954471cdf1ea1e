// Book mode in the capture window: its button and the key that keeps it, a capture of an
// open book as two captures (left page, right page), a single page as one, the live
// picture told, and hands-free capture of each new spread once.
#include "cammainwindow.h"
#include "handsfreecapture.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "windowfixture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Generous: a sanitizer build on two busy cores still gets there.
constexpr int kCaptureTimeoutMs = 60000;
} // namespace

class TestBookMode : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CamMainWindow> w;

    QString scans() const { return dir->filePath("scans"); }
    QString scan(int n) const { return scans() + QString("/image_%1.jpg").arg(n, 3, 10, QChar('0')); }
    QString script() const { return dir->filePath("scene.txt"); }

    // What lies under the camera from now on: a whole new file renamed over the old one.
    void lay(const QByteArray& view)
    {
        const QString part = script() + ".part";
        QFile f(part);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(view + "\n");
        f.close();
        QVERIFY(::rename(QFile::encodeName(part).constData(), QFile::encodeName(script()).constData()) == 0);
    }

    void build(const QByteArray& scene, QMap<QString, QString> settings = {})
    {
        settings.insert("FilePath", scans());
        settings.insert("DevName", "0");
        settings.insert("XResolution", "1024");
        settings.insert("YResolution", "768");
        writeSettings(settings);
        w = makeWindow(sdk, "Camera:res=1024x768,scene=" + scene);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void click() { QTest::mouseClick(w->scanBtn, Qt::LeftButton); }

    int bookCaptures() const { return sdk.calls("Cam_CameraCaptureBookFile").size(); }

private slots:
    void initTestCase() { quietPlatformNotes(); }
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        w.reset();
        removeSettings();
    }

    void theButtonTurnsBookModeOnAndKeepsIt()
    {
        build("book");
        // In the strip after the crop button, shown, off without the key.
        QVERIFY(w->bookBtn->isVisible());
        QVERIFY(w->bookBtn->isCheckable());
        QVERIFY(!w->bookBtn->isChecked());
        QCOMPARE(w->toolBarHLayout->indexOf(w->bookBtn), w->toolBarHLayout->indexOf(w->cutBtn) + 1);
        QVERIFY(w->bookBtn->toolTip().startsWith(QString::fromUtf8("拍书模式：")));
        QVERIFY(w->bookBtn->geometry().right() < w->toolBarWidget->width());

        sdk.clear();
        QTest::mouseClick(w->bookBtn, Qt::LeftButton);
        QVERIFY(w->bookBtn->isChecked());
        QCOMPARE(readSettings().value("bBookMode"), QString("1"));
        QCOMPARE(sdk.names(), QStringList { "Cam_SetBookMode" });
        QCOMPARE(intArgs(sdk.calls().at(0)), QList<qint64> { 1 });
        // The settings' other keys stay.
        QCOMPARE(readSettings().value("FilePath"), scans());

        // Kept for the next start, which tells the SDK's live picture.
        w.reset();
        sdk.clear();
        w = makeWindow(sdk, "Camera:res=1024x768,scene=book");
        QVERIFY(w->bookBtn->isChecked());
        QVERIFY(sdk.names().contains("Cam_SetBookMode"));
        QCOMPARE(intArgs(sdk.calls("Cam_SetBookMode").last()), QList<qint64> { 1 });

        QTest::mouseClick(w->bookBtn, Qt::LeftButton);
        QVERIFY(!w->bookBtn->isChecked());
        QCOMPARE(readSettings().value("bBookMode"), QString("0"));
    }

    void anOpenBookIsTwoCapturesLeftThenRight()
    {
        build("book", { { "bBookMode", "1" } });
        QVERIFY(w->bookBtn->isChecked());
        sdk.clear();
        click();
        QCOMPARE(w->listViewImagePath, (QStringList { scan(1), scan(2) }));
        QCOMPARE(w->listViewModel->rowCount(), 2);
        QCOMPARE(w->m_nImageIndex, 2);
        const QList<JournalCall> calls = sdk.calls("Cam_CameraCaptureBookFile");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].args.at(1).toString(), scan(1));
        QCOMPARE(calls[0].args.at(2).toString(), scan(2));
        QCOMPARE(calls[0].args.at(3).toObject().value("nCropType").toInt(), 2);
        QVERIFY(calls[0].args.at(3).toObject().value("bRemoveFinger").toBool());
        QCOMPARE(calls[0].args.at(4).toInt(), 2);
        for (const QString& page : { scan(1), scan(2) }) {
            const QSize size = QImageReader(page).size();
            QVERIFY2(size.height() > size.width(), qPrintable(page)); // a page, not the spread
        }

        // The next spread goes on after the highest number in the folder, its pages two
        // numbers in a row.
        QFile taken(scan(4));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        click();
        QCOMPARE(w->listViewImagePath, (QStringList { scan(1), scan(2), scan(5), scan(6) }));
        QCOMPARE(w->m_nImageIndex, 6);
        QCOMPARE(w->FilePath, scan(6));
    }

    void aSinglePageInBookModeIsOneCapture()
    {
        build("desk", { { "bBookMode", "1" } });
        click();
        click();
        QCOMPARE(w->listViewImagePath, (QStringList { scan(1), scan(2) }));
        QCOMPARE(bookCaptures(), 2);
        QVERIFY(!QFileInfo::exists(scan(3)));
    }

    void bookModeOffCapturesAsBefore()
    {
        build("book");
        sdk.clear();
        click();
        QCOMPARE(w->listViewImagePath, QStringList { scan(1) });
        QCOMPARE(sdk.calls("Cam_CameraCaptureFile").size(), 1);
        QCOMPARE(bookCaptures(), 0);
        QCOMPARE(sdk.lastParam().value("nCropType").toInt(), 1);
        QVERIFY(!sdk.lastParam().value("bRemoveFinger").toBool());
    }

    void handsFreeTakesEachNewSpreadOnce()
    {
        lay("empty");
        build("book,script=" + QFile::encodeName(script()), { { "bBookMode", "1" }, { "bAutoCapture", "1" } });
        QVERIFY(w->handsFree()->isOn());
        auto watchFrames = [this](int frames) {
            QSignalSpy analysed(w->handsFree(), &HandsFreeCapture::frameAnalysed);
            QTRY_VERIFY_WITH_TIMEOUT(analysed.count() >= frames, kCaptureTimeoutMs);
        };
        watchFrames(20);
        QCOMPARE(bookCaptures(), 0); // the bare desk

        lay("page 1"); // the book laid open
        QTRY_COMPARE_WITH_TIMEOUT(bookCaptures(), 1, kCaptureTimeoutMs);
        watchFrames(30);
        QCOMPARE(bookCaptures(), 1); // held open, taken once
        lay("moving 2"); // a page being turned
        watchFrames(30);
        QCOMPARE(bookCaptures(), 1);
        lay("page 2"); // the next spread, still again
        QTRY_COMPARE_WITH_TIMEOUT(bookCaptures(), 2, kCaptureTimeoutMs);
        watchFrames(30);
        QCOMPARE(bookCaptures(), 2);
        QCOMPARE(w->listViewImagePath, (QStringList { scan(1), scan(2), scan(3), scan(4) }));
    }
};

QTEST_MAIN(TestBookMode)
#include "tst_bookmode.moc"
