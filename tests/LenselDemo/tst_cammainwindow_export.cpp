// The thumbnail list's PDF export seen from the capture window: while it runs, its
// progress dialog may have the focus, and the capture keys go on capturing; cancelling
// takes a click or Escape, and says so.
#include "cammainwindow.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "thumbnailpdfexport.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

template<typename T> T* visible(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<T*>(w);
    }
    return nullptr;
}

template<typename T> T* waitForVisible(const QString& name)
{
    T* found = nullptr;
    return QTest::qWaitFor([&] { return (found = visible<T>(name)) != nullptr; }, 60000) ? found : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(pdfexport::ExportResult)

class TestExportFromWindow : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    QTemporaryDir scans;
    std::unique_ptr<CamMainWindow> w;

    int captures() const { return sdk.calls("Cam_CameraCaptureFile").size(); }

    // An export of one capture and a named pipe before it, in which the export's worker
    // waits until the test lets it go on: it runs for as long as the test needs.
    QWidget* startHeldExport(const QString& pipe)
    {
        w->scanBtn->click();
        if (captures() != 1 || ::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0)
            return nullptr;
        // Not drawn: a thumbnail of the pipe would wait in it on the GUI thread.
        w->imgListView->hide();
        w->listViewImagePath.prepend(pipe);
        w->listViewModel->clear();
        for (const QString& path : w->listViewImagePath)
            w->addItem(path);
        auto* pdf = w->imgListView->findChild<pdfexport::ThumbnailPdfExport*>();
        if (!pdf)
            return nullptr;
        pdf->exportAction()->trigger();
        auto* save = waitForVisible<QFileDialog>("pdfSaveDialog");
        if (!save)
            return nullptr;
        QMetaObject::invokeMethod(save, "accept");
        return waitForVisible<QWidget>("pdfProgressDialog");
    }

    // The dialog has the keyboard (the save dialog, gone meanwhile, may have taken the
    // activation with it).
    static bool activate(QWidget* dialog)
    {
        return QTest::qWaitFor(
            [dialog] {
                if (QApplication::activeWindow() != dialog)
                    dialog->activateWindow();
                return QApplication::activeWindow() == dialog;
            },
            20000);
    }

    static void release(const QString& pipe)
    {
        // Not blocking: without a reader (the export went past it) there is nothing to let go.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        qRegisterMetaType<pdfexport::ExportResult>();
        QVERIFY(scans.isValid());
    }

    void init()
    {
        writeSettings(
            { { "FilePath", scans.path() }, { "DevName", "0" }, { "XResolution", "320" }, { "YResolution", "240" } });
        w = makeWindow(sdk, "Desk Camera:res=320x240,fps=30");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        release(scans.filePath("held.jpg")); // a failed test leaves the export waiting in it
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top))
                box->accept();
        }
        w.reset();
        QDir(scans.path()).removeRecursively();
        QDir().mkpath(scans.path());
        removeSettings();
    }

    // Space on the focused progress dialog pressed its 取消 and cancelled the export
    // without a word.
    void captureKeysCaptureWhileAnExportRuns()
    {
        const QString pipe = scans.filePath("held.jpg");
        QWidget* progress = startHeldExport(pipe);
        QVERIFY(progress);
        QVERIFY(activate(progress));

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : progress, Qt::Key_Space);
        QCOMPARE(captures(), 2);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : progress, Qt::Key_Return);
        QCOMPARE(captures(), 3);
        QVERIFY(progress->isVisible());
        QVERIFY(!progress->findChild<QPushButton*>("pdfCancelButton")->hasFocus());
        auto* pdf = w->imgListView->findChild<pdfexport::ThumbnailPdfExport*>();
        QSignalSpy ended(pdf, &pdfexport::ThumbnailPdfExport::exportEnded);
        release(pipe);
        QVERIFY(ended.wait(120000) || !ended.isEmpty());
        QCOMPARE(ended.first().first().value<pdfexport::ExportResult>().status,
                 pdfexport::ExportResult::Status::Written);
    }

    // Escape cancels (as a click on 取消 does), and the end says "已取消".
    void escapeCancelsAndSaysSo()
    {
        const QString pipe = scans.filePath("held.jpg");
        QWidget* progress = startHeldExport(pipe);
        QVERIFY(progress);
        QVERIFY(activate(progress));
        auto* pdf = w->imgListView->findChild<pdfexport::ThumbnailPdfExport*>();
        QSignalSpy ended(pdf, &pdfexport::ThumbnailPdfExport::exportEnded);
        QTest::keyClick(progress, Qt::Key_Escape);
        QCOMPARE(static_cast<QProgressDialog*>(progress)->labelText(), QString::fromUtf8("正在取消…"));
        QVERIFY(progress->isVisible()); // until the export has stopped
        release(pipe);
        QVERIFY(ended.wait(120000) || !ended.isEmpty());
        QCOMPARE(ended.first().first().value<pdfexport::ExportResult>().status,
                 pdfexport::ExportResult::Status::Cancelled);
        auto* box = waitForVisible<QMessageBox>("pdfDoneBox");
        QVERIFY(box);
        QCOMPARE(box->text(), QString::fromUtf8("已取消"));
        QCOMPARE(captures(), 1);
    }
};

QTEST_MAIN(TestExportFromWindow)
#include "tst_cammainwindow_export.moc"
