// The series in the thumbnail list: delete to the trash (the menu's 删除 and the Delete
// key), drag to reorder, retake, and what upload and PDF export then take. The series on
// a plain model first, then in the capture window with a virtual camera.
#include "cammainwindow.h"
#include "captureseries.h"
#include "datatype.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "seriesview.h"
#include "settingsfile.h"
#include "thumbnailpdfexport.h"
#include "windowfixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

void touch(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void append(QStandardItemModel& model, QStringList& paths, const QString& path)
{
    paths << path;
    auto* item = new QStandardItem;
    PicItemData record;
    record.picPath = path;
    record.picName = QFileInfo(path).fileName();
    item->setData(QVariant::fromValue(record), Qt::UserRole + 1);
    model.appendRow(item);
}

QVector<qint64> ids(const QList<QVariant>& signalArgs)
{
    return signalArgs.at(0).value<QVector<qint64>>();
}

// A drop of the card `id` at `pos` in the view, as a drag from this program gives it.
bool drop(QListView& view, qint64 id, const QPoint& pos, const QByteArray& payload = {})
{
    QMimeData mime;
    mime.setData(SeriesView::kMimeType, payload.isEmpty() ? SeriesView::dragPayload(id) : payload);
    // Qt hands a drop only to the widget that took the drag's entry.
    QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent event(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
    return event.isAccepted();
}

} // namespace

class TestCaptureSeries : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QString scans;
    QString trashFiles;
    LenselSession sdk;

    QString file(const QString& name) const { return scans + "/" + name; }

    // a.jpg, b.jpg and c.jpg, each holding its own name, listed in that order.
    void threeFiles(QStandardItemModel& model, QStringList& paths) const
    {
        for (const char* name : { "a.jpg", "b.jpg", "c.jpg" }) {
            touch(file(name), name);
            append(model, paths, file(name));
        }
    }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        qRegisterMetaType<QVector<qint64>>();
        // The desktop's trash of a home of our own, on the captures' own file system.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        trashFiles = home.path() + "/data/Trash/files";
        scans = home.path() + "/scans";
        QVERIFY(QDir().mkpath(scans));
    }

    void init()
    {
        QDir(scans).removeRecursively();
        QDir(home.path() + "/data").removeRecursively();
        QVERIFY(QDir().mkpath(scans));
    }

    void idsNameCapturesWhateverTheirPlace()
    {
        QStandardItemModel model;
        QStringList paths;
        append(model, paths, file("a.jpg"));
        CaptureSeries series(&model, &paths);
        QSignalSpy captured(&series, &CaptureSeries::captured);
        append(model, paths, file("b.jpg"));
        append(model, paths, file("c.jpg"));
        QCOMPARE(series.ids(), (QVector<qint64> { 1, 2, 3 }));
        QCOMPARE(captured.count(), 2);
        QCOMPARE(captured.at(1).at(0).toLongLong(), 3);
        QCOMPARE(captured.at(1).at(1).toInt(), 2);
        QVERIFY(series.move(3, 0));
        QCOMPARE(series.ids(), (QVector<qint64> { 3, 1, 2 }));
        QCOMPARE(series.rowOf(2), 2);
        QCOMPARE(series.idAt(7), 0);
        QCOMPARE(series.rowOf(99), -1);
    }

    void deleteMovesTheFilesToTheTrash()
    {
        QStandardItemModel model;
        QStringList paths;
        CaptureSeries series(&model, &paths);
        threeFiles(model, paths);
        QFile::remove(file("c.jpg")); // gone already: only taken out of the list
        QSignalSpy removed(&series, &CaptureSeries::removed);
        const CaptureSeries::Trashed result = series.trash({ 3, 1 });
        QCOMPARE(result.removed, (QVector<qint64> { 3, 1 }));
        QCOMPARE(result.failed, 0);
        QCOMPARE(series.ids(), (QVector<qint64> { 2 }));
        QCOMPARE(paths, QStringList { file("b.jpg") });
        QVERIFY(!QFile::exists(file("a.jpg")));
        QFile trashed(trashFiles + "/a.jpg");
        QVERIFY(trashed.open(QIODevice::ReadOnly));
        QCOMPARE(trashed.readAll(), QByteArray("a.jpg")); // nothing lost
        QCOMPARE(removed.count(), 1);
        QCOMPARE(ids(removed.at(0)), (QVector<qint64> { 3, 1 }));
        QCOMPARE(removed.at(0).at(1).toBool(), true);
    }

    void aFileThatCannotGoToTheTrashStays()
    {
        // No trash can be made: its folder would lie under a plain file. (Qt alone then
        // puts the file into ./files and says it has trashed it.)
        touch(home.path() + "/plain", "x");
        qputenv("XDG_DATA_HOME", (home.path() + "/plain/data").toUtf8());
        QStandardItemModel model;
        QStringList paths;
        CaptureSeries series(&model, &paths);
        touch(file("a.jpg"), "a");
        append(model, paths, file("a.jpg"));
        const CaptureSeries::Trashed result = series.trash({ 1 });
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        QCOMPARE(result.failed, 1);
        QVERIFY(result.removed.isEmpty());
        QCOMPARE(series.count(), 1);
        QVERIFY(QFile::exists(file("a.jpg")));
        QVERIFY(!QFile::exists("files/a.jpg"));
    }

    void moveShiftsTheRowsBetween()
    {
        QStandardItemModel model;
        QStringList paths;
        CaptureSeries series(&model, &paths);
        for (const char* name : { "a", "b", "c", "d" })
            append(model, paths, file(name));
        QSignalSpy moved(&series, &CaptureSeries::moved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy gone(&model, &QAbstractItemModel::rowsRemoved);
        QVERIFY(series.move(1, 2)); // a to the third place
        QCOMPARE(series.paths(), (QStringList { file("b"), file("c"), file("a"), file("d") }));
        QCOMPARE(paths, series.paths());
        QVERIFY(series.move(4, 0));
        QCOMPARE(series.ids(), (QVector<qint64> { 4, 2, 3, 1 }));
        QCOMPARE(paths, series.paths());
        QVERIFY(!series.move(4, 4)); // beyond the last
        QVERIFY(!series.move(9, 0));
        QCOMPARE(moved.count(), 2);
        QCOMPARE(moved.at(1), (QList<QVariant> { qint64(4), 3, 0 }));
        // No row left the model: their thumbnails stay decoded.
        QCOMPARE(inserted.count() + gone.count(), 0);
    }

    void retakeTakesTheArmedPlace()
    {
        QStandardItemModel model;
        QStringList paths;
        CaptureSeries series(&model, &paths);
        threeFiles(model, paths);
        QVERIFY(!series.replaceArmed(file("d.jpg"))); // nothing armed: appended as usual
        series.armRetake(2);
        QSignalSpy removed(&series, &CaptureSeries::removed);
        QSignalSpy captured(&series, &CaptureSeries::captured);
        touch(file("d.jpg"), "d");
        QVERIFY(series.replaceArmed(file("d.jpg")));
        QCOMPARE(series.paths(), (QStringList { file("a.jpg"), file("d.jpg"), file("c.jpg") }));
        QCOMPARE(paths, series.paths());
        QCOMPARE(series.ids(), (QVector<qint64> { 1, 4, 3 }));
        QVERIFY(QFile::exists(trashFiles + "/b.jpg"));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(ids(removed.at(0)), QVector<qint64> { 2 });
        QCOMPARE(captured.count(), 1);
        QCOMPARE(captured.at(0), (QList<QVariant> { qint64(4), 1 }));
        QCOMPARE(series.retakeTarget(), 0); // once
        series.armRetake(3);
        series.trash({ 3 }); // the armed capture deleted: nothing armed any more
        QCOMPARE(series.retakeTarget(), 0);
    }

    void othersClearingTheListIsToldOnce()
    {
        QStandardItemModel model;
        QStringList paths;
        CaptureSeries series(&model, &paths);
        append(model, paths, file("a"));
        append(model, paths, file("b"));
        QSignalSpy removed(&series, &CaptureSeries::removed);
        model.clear(); // as the bridge does at a page's open
        QCOMPARE(removed.count(), 1);
        QCOMPARE(ids(removed.at(0)), (QVector<qint64> { 1, 2 }));
        QCOMPARE(removed.at(0).at(1).toBool(), false);
        append(model, paths, file("c"));
        QCOMPARE(series.ids(), QVector<qint64> { 3 }); // never reused
        QCOMPARE(series.clear(), QVector<qint64> { 3 });
        QCOMPARE(removed.count(), 2);
        QVERIFY(paths.isEmpty());
    }

    void dropsReorderAndForeignDropsAreRefused()
    {
        QStandardItemModel model;
        QStringList paths;
        CaptureSeries series(&model, &paths);
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setGridSize(QSize(100, 100));
        view.setModel(&model);
        SeriesView editing(&view, &series);
        for (const char* name : { "a", "b", "c" }) {
            append(model, paths, file(name));
            model.item(model.rowCount() - 1)->setSizeHint(QSize(90, 90)); // cards of the grid's size, as drawn
        }
        view.resize(400, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect first = view.visualRect(model.index(0, 0));
        const QRect third = view.visualRect(model.index(2, 0));
        // a onto the right half of c: after it.
        QVERIFY(drop(view, 1, third.center() + QPoint(10, 0)));
        QCOMPARE(series.ids(), (QVector<qint64> { 2, 3, 1 }));
        // a onto the left half of b (now first): before it.
        QVERIFY(drop(view, 1, first.center() - QPoint(10, 0)));
        QCOMPARE(series.ids(), (QVector<qint64> { 1, 2, 3 }));
        QCOMPARE(view.currentIndex().row(), 0); // the moved card stays selected
        // Another program's drag, or one naming no capture: nothing moves.
        QVERIFY(!drop(view, 1, third.center(), "1:1"));
        QVERIFY(!drop(view, 9, third.center()));
        QCOMPARE(series.ids(), (QVector<qint64> { 1, 2, 3 }));
    }

    void theWindowsListIsEditedAndUploadAndExportFollowIt()
    {
        writeSettings({ { "FilePath", scans },
                        { "DevName", "0" },
                        { "XResolution", "640" },
                        { "YResolution", "480" },
                        { "bIsWater", "0" },
                        { "bTextEn", "0" },
                        { "FileFormat", "0" } });
        std::unique_ptr<CamMainWindow> w = makeWindow(sdk, "Desk Camera:res=640x480");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        CaptureSeries* series = w->series();
        QVERIFY(series);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(w->scanBtn, Qt::LeftButton);
        QCOMPARE(series->count(), 3);
        const QStringList taken = w->listViewImagePath;
        auto* menu = w->imgListView->findChild<pdfexport::ThumbnailPdfExport*>();
        QVERIFY(menu);
        auto* remove = w->imgListView->findChild<QAction*>("deleteCaptureAction");
        auto* retake = w->imgListView->findChild<QAction*>("retakeCaptureAction");
        QVERIFY(remove && retake);

        // The Delete key on the second card.
        w->imgListView->setCurrentIndex(w->listViewProxyModel->index(1, 0));
        w->imgListView->setFocus();
        QTest::keyClick(w->imgListView, Qt::Key_Delete);
        QCOMPARE(w->listViewImagePath, (QStringList { taken[0], taken[2] }));
        QVERIFY(QFile::exists(trashFiles + "/" + QFileInfo(taken[1]).fileName()));
        QCOMPARE(w->imgListView->currentIndex().row(), 1); // the next card is selected

        // The last card dragged before the first.
        const QRect first = w->imgListView->visualRect(w->listViewProxyModel->index(0, 0));
        QVERIFY(drop(*w->imgListView, series->idAt(1), first.center() - QPoint(10, 0)));
        QCOMPARE(w->listViewImagePath, (QStringList { taken[2], taken[0] }));

        // 重拍 on the second card, then the next still takes its place.
        w->imgListView->setCurrentIndex(w->listViewProxyModel->index(1, 0));
        retake->trigger();
        QCOMPARE(retake->text(), QStringLiteral("取消重拍"));
        QTest::mouseClick(w->scanBtn, Qt::LeftButton);
        QCOMPARE(series->count(), 2);
        const QString retaken = w->listViewImagePath.at(1);
        QVERIFY(retaken != taken[0] && QFile::exists(retaken));
        QVERIFY(QFile::exists(trashFiles + "/" + QFileInfo(taken[0]).fileName()));
        QCOMPARE(retake->text(), QStringLiteral("重拍"));

        // The menu's 删除 on the first card.
        w->imgListView->setCurrentIndex(w->listViewProxyModel->index(0, 0));
        remove->trigger();
        QCOMPARE(w->listViewImagePath, QStringList { retaken });
        QTest::mouseClick(w->scanBtn, Qt::LeftButton);

        // Export and upload take the list as it shows.
        w->imgListView->clearSelection();
        QCOMPARE(menu->pictures(), series->paths());
        QCOMPARE(w->listViewImagePath, series->paths());
        QCOMPARE(series->paths().first(), retaken);
        QStringList uploaded;
        connect(w.get(), &CamMainWindow::commitend, this, [&] { uploaded = w->listViewImagePath; });
        w->ShowCommitButton(true);
        QTest::mouseClick(w->saveBtn, Qt::LeftButton);
        QCOMPARE(uploaded, series->paths());
    }
};

QTEST_MAIN(TestCaptureSeries)
#include "tst_captureseries.moc"
