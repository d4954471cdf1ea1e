// The thumbnail list's export menu: the menu, the proposed name, the worker with its
// progress dialog, cancelling, and the closing message.
#include "pdfexportjob.h"
#include "pdfprogressdialog.h"
#include "pdftestkit.h"
#include "thumbnailpdfexport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pdfexport;
using namespace pdftestkit;

// Drives ThumbnailPdfExport over a real list view: a context menu event opens the menu, an action
// opens the save dialog, accepting it starts the export, and the exportEnded signal brings the
// result. Windows are found by object name among the visible top-level widgets, with waits that
// keep the event loop running. One view, model and export object serve all the tests, so a test
// that changes a setting has to put it back. ExportResult is declared as a metatype so that
// QSignalSpy can hold it in a QVariant.
Q_DECLARE_METATYPE(pdfexport::ExportResult)

namespace {

// Where setPictures stores a capture's path. The export object reads it only through the function
// given to it in initTestCase, so the two have to use the same role.
constexpr int kPathRole = Qt::UserRole + 1;

// Hidden windows are passed over, since a closed dialog may exist for a while before it is
// deleted. A visible widget of that name but another type gives null.
template<typename T> T* findVisible(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<T*>(w);
    }
    return nullptr;
}

// Serves events while it waits, up to 60 seconds, and returns null when the time runs out, so
// callers check the pointer before using it.
template<typename T> T* waitForVisible(const QString& name)
{
    T* found = nullptr;
    return QTest::qWaitFor([&] { return (found = findVisible<T>(name)) != nullptr; }, 60000) ? found : nullptr;
}

} // namespace

class TstThumbnailPdfExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Deleted in cleanupTestCase. The model belongs to the test object instead and so outlives the
    // view that shows it.
    QListView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
    ThumbnailPdfExport* m_export = nullptr;

    // Replaces the list's contents. The paths need not exist, which tests of the menu and of
    // missing files make use of.
    void setPictures(const QStringList& paths)
    {
        m_model->clear();
        for (const QString& p : paths) {
            auto* item = new QStandardItem;
            item->setData(p, kPathRole);
            m_model->appendRow(item);
        }
        // With nothing selected the export takes every entry, so each test starts from the whole
        // list.
        m_view->clearSelection();
    }

    // The Menu key: the platform turns it into a keyboard context menu event.
    QMenu* openMenuWithKey()
    {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5));
        // Sent to the viewport, the widget through which a scroll area receives its context menu
        // events.
        QApplication::sendEvent(m_view->viewport(), &event);
        return waitForVisible<QMenu>("thumbnailMenu");
    }

    // Opens the menu, closes it and triggers the action directly, which avoids clicking at a
    // position in the menu. Returns the save dialog still open for the caller to accept, or null
    // if the menu or the dialog does not appear.
    QFileDialog* chooseFromMenu(QAction* action)
    {
        QMenu* menu = openMenuWithKey();
        if (!menu)
            return nullptr;
        menu->close();
        action->trigger();
        return waitForVisible<QFileDialog>("pdfSaveDialog");
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<pdfexport::ExportResult>();
        QVERIFY(m_dir.isValid());
        m_model = new QStandardItemModel(this);
        m_view = new QListView;
        m_view->setModel(m_model);
        m_view->resize(300, 400);
        m_export = new ThumbnailPdfExport(m_view, [](const QModelIndex& i) { return i.data(kPathRole).toString(); });
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
    }

    void cleanupTestCase() { delete m_view; }

    void menuOffersBothExports()
    {
        setPictures({ m_dir.filePath("a.jpg") });
        QMenu* menu = openMenuWithKey();
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << a->text();
        // The empty text is the separator between the two exports and the option.
        QCOMPARE(texts, QStringList({ "导出PDF", "导出可搜索PDF", QString(), "略去空白页" }));
        QVERIFY(m_export->skipBlankAction()->isCheckable());
        menu->close();
    }

    void exportTakesTheSettingsColourAndLeavesOutBlankPages()
    {
        const QString page = m_dir.filePath("page_001.jpg");
        const QString blank = m_dir.filePath("page_002.jpg");
        writeFile(page, encode(testPicture(320, 240), "jpg"));
        QImage paper(320, 240, QImage::Format_RGB888);
        // One flat tone slightly off white, so the page has to count as blank without being pure
        // white.
        paper.fill(QColor(236, 234, 228));
        writeFile(blank, encode(paper, "jpg"));
        setPictures({ page, blank });
        m_export->setColourSource([] { return imaging::ColourMode::BlackWhite; });
        m_export->skipBlankAction()->setChecked(true);

        QFileDialog* dialog = chooseFromMenu(m_export->exportAction());
        QVERIFY(dialog);
        const QString output = dialog->selectedFiles().value(0);
        // Set up before the dialog is accepted, so that the signal of a quick export cannot be
        // missed.
        QSignalSpy ended(m_export, &ThumbnailPdfExport::exportEnded);
        // QFileDialog's accept is protected, so it is called by name as a slot.
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(ended.wait(120000));
        QCOMPARE(ended.first().first().value<ExportResult>().status, ExportResult::Status::Written);
        // A single entry shows that only one of the two pictures was stored, and ccitt that the
        // colour source's black and white was used.
        QCOMPARE(imageEncodings(output), QStringList { "ccitt" });
        auto* box = waitForVisible<QMessageBox>("pdfDoneBox");
        QVERIFY(box);
        QVERIFY2(box->text().contains("以下空白页已略去：page_002.jpg"), qPrintable(box->text()));
        box->accept();
        // Back to the defaults, as the next tests share this export object.
        m_export->setColourSource({});
        m_export->skipBlankAction()->setChecked(false);
    }

    void selectedCapturesOrAllInListOrder()
    {
        const QStringList paths { "/c/1.jpg", "/c/2.jpg", "/c/3.jpg" };
        setPictures(paths);
        QCOMPARE(m_export->pictures(), paths);
        // Setting the current index also selects that row, so pictures() narrows from three paths
        // to the second one.
        m_view->setCurrentIndex(m_model->index(1, 0));
        QCOMPARE(m_export->pictures(), QStringList { "/c/2.jpg" });
    }

    void exportSkipsMissingCapturesAndSaysSo()
    {
        const QString a = m_dir.filePath("image_001.jpg");
        const QString gone = m_dir.filePath("image_002.jpg");
        const QString c = m_dir.filePath("image_003.png");
        writeFile(a, encode(testPicture(320, 240), "jpg"));
        writeFile(c, encode(testPicture(240, 320), "png"));
        // Takes number 001, so that 002 is proposed. Its bytes are compared after the export to
        // show that it was left alone.
        writeFile(m_dir.filePath("document_001.pdf"), "an earlier export");
        setPictures({ a, gone, c });

        QFileDialog* dialog = chooseFromMenu(m_export->exportAction());
        QVERIFY(dialog);
        // Beside the captures, under the next free number.
        QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(m_dir.path()).absolutePath());
        const QString proposed = m_dir.filePath("document_002.pdf");
        QCOMPARE(dialog->selectedFiles(), QStringList { proposed });

        QSignalSpy ended(m_export, &ThumbnailPdfExport::exportEnded);
        QMetaObject::invokeMethod(dialog, "accept");
        QVERIFY(ended.wait(120000));
        const auto result = ended.first().first().value<ExportResult>();
        QCOMPARE(result.status, ExportResult::Status::Written);
        // Two pages from three entries: the missing capture takes no page and does not make the
        // export fail.
        QCOMPARE(pageSizes(proposed).size(), 2);
        QCOMPARE(readFile(m_dir.filePath("document_001.pdf")), QByteArray("an earlier export"));

        auto* box = waitForVisible<QMessageBox>("pdfDoneBox");
        QVERIFY(box);
        QVERIFY2(box->text().contains("已导出 2 页") && box->text().contains("image_002.jpg"), qPrintable(box->text()));
        box->accept();
    }

    void cancelledExportLeavesNoFileAndTheWindowKeepsGoing()
    {
        // The first "picture" is a named pipe: the worker waits in it until the test has
        // pressed cancel, however fast or slow the machine.
        const QString pipe = m_dir.filePath("held.jpg");
        // Opening a named pipe for reading blocks until somebody opens it for writing, which this
        // test does only after pressing cancel.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString picture = m_dir.filePath("picture.png");
        writeFile(picture, encode(testPicture(320, 240), "png"));
        setPictures({ pipe, picture, picture });

        QFileDialog* dialog = chooseFromMenu(m_export->exportAction());
        QVERIFY(dialog);
        const QString output = dialog->selectedFiles().value(0);
        QVERIFY(!output.isEmpty());

        // The GUI thread keeps serving events while the worker is busy.
        int ticksWhileRunning = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            // The job is a child of the export object while it exists, so ticks before the start
            // are not counted.
            if (m_export->findChild<PdfExportJob*>())
                ++ticksWhileRunning;
        });
        ticker.start(1);

        QSignalSpy ended(m_export, &ThumbnailPdfExport::exportEnded);
        QMetaObject::invokeMethod(dialog, "accept");
        auto* progress = waitForVisible<PdfProgressDialog>("pdfProgressDialog");
        QVERIFY(progress);
        QVERIFY2(progress->labelText().contains("共 3 页"), qPrintable(progress->labelText()));
        // A timer fires only when the GUI thread returns to its event loop, so a worker that
        // blocked this thread would leave the count at 0.
        QVERIFY(QTest::qWaitFor([&] { return ticksWhileRunning > 0; }, 60000));
        progress->findChild<QPushButton*>("pdfCancelButton")->click();
        // Pressing cancel must not report an end at once: the worker is still held in the pipe.
        QVERIFY(ended.isEmpty());

        // Let the worker go on: the pipe gives nothing and closes.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        // Opening for writing blocks in turn until the pipe has a reader. Closing it straight away
        // gives the worker an end of file instead of data.
        QVERIFY(writer >= 0);
        ::close(writer);
        // wait() notices only signals emitted after it starts; the second half accepts one that
        // the spy already holds.
        QVERIFY(ended.wait(120000) || !ended.isEmpty());
        QCOMPARE(ended.first().first().value<ExportResult>().status, ExportResult::Status::Cancelled);
        QVERIFY(!QFile::exists(output));
        // Nor its temporary file.
        const QString name = QFileInfo(output).fileName();
        QCOMPARE(QDir(m_dir.path()).entryList({ name + "*" }, QDir::Files | QDir::Hidden), QStringList());
        // Looked up by name again rather than through the progress pointer, which may no longer be
        // valid once the dialog has closed.
        QVERIFY(QTest::qWaitFor([] { return !findVisible<PdfProgressDialog>("pdfProgressDialog"); }, 60000));
        // Said, not only undone.
        auto* box = waitForVisible<QMessageBox>("pdfDoneBox");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("已取消"));
        QCOMPARE(box->icon(), QMessageBox::Information);
        box->accept();
    }

    // Status and failure travel as int, which QTest can store without further metatype
    // declarations, and are cast back in the test.
    void completionTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QStringList>("missingLanguages");
        QTest::addColumn<bool>("textLayer");
        QTest::addColumn<QString>("expected");
        using S = ExportResult::Status;
        using F = ExportResult::Failure;
        QTest::newRow("written") << int(S::Written) << int(F::None) << QStringList() << false
                                 << "已导出 3 页到 /d/document_001.pdf";
        // Missing languages are listed with the Chinese enumeration comma, and the sentence about
        // them follows on a new line after the usual success text.
        QTest::newRow("no language data")
            << int(S::Written) << int(F::None) << QStringList { "chi_sim", "eng" } << false
            << "已导出 3 页到 /d/document_001.pdf\n缺少文字识别语言数据：chi_sim、eng，页面没有可搜索的文字。";
        // The failure text takes its path from failedPath and its bracketed reason from detail.
        QTest::newRow("unwritable") << int(S::Failed) << int(F::OutputUnwritable) << QStringList() << false
                                    << "导出PDF失败：无法写入 /d/document_001.pdf（Permission denied）。";
        QTest::newRow("cancelled") << int(S::Cancelled) << int(F::None) << QStringList() << false << "已取消";
    }

    void completionTexts()
    {
        QFETCH(int, status);
        QFETCH(int, failure);
        QFETCH(QStringList, missingLanguages);
        QFETCH(bool, textLayer);
        QFETCH(QString, expected);
        // Every row gets the page count, failed path and detail, whatever its status. The expected
        // texts thus also show that a success leaves out the error detail and that a cancelled
        // export names neither pages nor path.
        ExportResult r;
        r.status = ExportResult::Status(status);
        r.failure = ExportResult::Failure(failure);
        r.pages = 3;
        r.failedPath = "/d/document_001.pdf";
        r.detail = "Permission denied";
        r.missingLanguages = missingLanguages;
        r.textLayer = textLayer;
        // Called on the class with a hand-made result, so no export has to run to check the
        // wording.
        QCOMPARE(ThumbnailPdfExport::completionText(r, "/d/document_001.pdf"), expected);
    }
};

// Creates the QApplication that the list view, menus and dialogs need before the tests start.
QTEST_MAIN(TstThumbnailPdfExport)
#include "tst_thumbnailpdfexport.moc"
