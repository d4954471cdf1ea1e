// The thumbnail list of the capture window: appending entries and opening them.
#include "cammainwindow.h"
#include "datatype.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "thumbnailcache.h"
#include "windowfixture.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// Takes the place of the desktop's default application for file URLs.
class OpenedFiles : public QObject
{
    Q_OBJECT
public:
    // Local paths in the order they were opened. The object outlives the windows, so init()
    // empties the list before each test.
    QStringList paths;
public slots:
    void open(const QUrl& url) { paths << url.toLocalFile(); }
};

// The URL handler is set once for the whole run and the window is new for each test. No test here
// starts a real viewer, and the paths mostly name files that do not exist.
class TestThumbnailList : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    std::unique_ptr<CamMainWindow> w;
    OpenedFiles opened;

    // The view works on the proxy, so visualRect() and the selection model take proxy indexes; an
    // index of listViewModel would not belong to the view's model.
    QModelIndex viewIndex(int row) const { return w->listViewProxyModel->index(row, 0); }

    // visualRect() is in viewport coordinates, so the events go to the viewport and not to the
    // list view itself. An entry without a valid rectangle fails here, but the calling test
    // continues.
    void doubleClick(int row)
    {
        const QRect r = w->imgListView->visualRect(viewIndex(row));
        QVERIFY(r.isValid());
        // As a mouse does it: press and release, then the second press as a double-click.
        QTest::mouseClick(w->imgListView->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QTest::mouseDClick(w->imgListView->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        // The handler is called by its name, which is why open() has to be a slot. It must be
        // unset before opened is destroyed.
        QDesktopServices::setUrlHandler("file", &opened, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
    void init()
    {
        w = makeWindow(sdk, "Desk Camera:res=640x480");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        opened.paths.clear();
    }
    void cleanup() { w.reset(); }

    void addItemAppendsOneRecordPerPath()
    {
        // An absolute path, one in a missing directory and a bare file name: the name shown is
        // what follows the last slash, and adding an entry does not need the file.
        const QStringList paths { "/tmp/scans/image_001.jpg", "/no/such/dir/image_002.png", "relative.tif" };
        for (const QString& p : paths)
            w->addItem(p);
        QCOMPARE(w->listViewModel->rowCount(), 3);
        QCOMPARE(w->listViewModel->columnCount(), 1);
        QCOMPARE(w->listViewProxyModel->rowCount(), 3);
        const QStringList names { "image_001.jpg", "image_002.png", "relative.tif" };
        for (int row = 0; row < 3; ++row) {
            const QStandardItem* item = w->listViewModel->item(row);
            const QVariant v = item->data(Qt::UserRole + 1);
            QVERIFY(v.canConvert<PicItemData>());
            QCOMPARE(v.value<PicItemData>().picPath, paths[row]);
            QCOMPARE(v.value<PicItemData>().picName, names[row]);
            // Text and icon stay empty because the delegate draws from the PicItemData record.
            QVERIFY(item->text().isEmpty());
            QVERIFY(item->icon().isNull());
            // The view sees the rows in the same order.
            QCOMPARE(viewIndex(row).data(Qt::UserRole + 1).value<PicItemData>().picPath, paths[row]);
        }
        QVERIFY(w->listViewImagePath.isEmpty()); // the capture keeps that list, not addItem
    }

    void addItemScrollsToTheNewest()
    {
        for (int i = 0; i < 12; ++i)
            w->addItem(QString("/tmp/image_%1.jpg").arg(i));
        QCoreApplication::processEvents();
        QScrollBar* bar = w->imgListView->verticalScrollBar();
        // Without this the next check could pass as 0 == 0: twelve entries must be more than the
        // list can show.
        QVERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(w->imgListView->viewport()->rect().intersects(w->imgListView->visualRect(viewIndex(11))));
    }

    void doubleClickOpensTheRowsPath()
    {
        // The path comes from listViewImagePath by row, not from the item.
        w->listViewImagePath = QStringList { "/a/first.jpg", "/a/second.jpg", "/a/third.jpg" };
        for (const char* p : { "/item/1.jpg", "/item/2.jpg", "/item/3.jpg" })
            w->addItem(p);
        doubleClick(2);
        QCOMPARE(opened.paths, QStringList { "/a/third.jpg" });
        doubleClick(0);
        QCOMPARE(opened.paths, QStringList({ "/a/third.jpg", "/a/first.jpg" }));
    }

    void singleClickOnlySelects()
    {
        w->listViewImagePath = QStringList { "/a/first.jpg" };
        w->addItem("/a/first.jpg");
        const QRect r = w->imgListView->visualRect(viewIndex(0));
        QTest::mouseClick(w->imgListView->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        QVERIFY(opened.paths.isEmpty());
        QVERIFY(w->imgListView->selectionModel()->isSelected(viewIndex(0)));
        doubleClick(0);
        // The double-click includes a full single click first, so exactly one path also shows that
        // the two together do not open the file twice.
        QCOMPARE(opened.paths.size(), 1);
        QVERIFY(!w->imgListView->findChild<QLineEdit*>()); // nothing is edited in place
    }

    void rowWithoutPathOpensNothing()
    {
        // After an upload the path list is empty while the thumbnails stay.
        w->addItem("/a/first.jpg");
        w->addItem("/a/second.jpg");
        // One path for two rows: row 1 is past the end of the list and must be refused, not read.
        w->listViewImagePath = QStringList { "/a/first.jpg" };
        doubleClick(1);
        QVERIFY(opened.paths.isEmpty());
        // An invalid index has row -1, the other end of the range. The slot is called by name, so
        // the argument type must match its signature.
        QMetaObject::invokeMethod(w.get(), "slotImgListViewPressed", Q_ARG(QModelIndex, QModelIndex()));
        QVERIFY(opened.paths.isEmpty());
        doubleClick(0);
        QCOMPARE(opened.paths, QStringList { "/a/first.jpg" });
    }

    void removedRowsLeaveTheThumbnailCache()
    {
        // "open-optikaUI" clears the model: the pictures of the series before must go too.
        QTemporaryDir dir;
        QStringList paths;
        for (int n = 1; n <= 3; ++n) {
            paths << dir.filePath(QString("image_%1.png").arg(n, 3, 10, QChar('0')));
            QImage picture(64, 48, QImage::Format_RGB888);
            picture.fill(QColor(40 * n, 80, 120));
            QVERIFY(picture.save(paths.last()));
            w->addItem(paths.last());
        }
        // The key is the path together with the version of the file on disk, so the pictures have
        // to stay unchanged while the test looks them up.
        const auto cached = [&paths](int row) {
            return ThumbnailCache::shared().find(paths[row], ThumbnailCache::FileVersion::of(paths[row])) != nullptr;
        };
        w->imgListView->viewport()->grab(); // paints every entry, which fills the cache
        for (int row = 0; row < 3; ++row)
            QVERIFY(cached(row));

        // The middle row goes, so that dropping the wrong neighbour, or all of them, would show.
        w->listViewModel->removeRow(1);
        QVERIFY(cached(0));
        QVERIFY(!cached(1));
        QVERIFY(cached(2));

        // clear() resets the model and does not report rows as removed, so the cache has to be
        // emptied on that path as well.
        w->listViewModel->clear();
        QVERIFY(!cached(0));
        QVERIFY(!cached(2));
    }

    void deletedFileStillOpens()
    {
        QTemporaryDir dir;
        // The file is never created; only its path matters. The window passes it on without asking
        // whether it exists.
        const QString gone = dir.filePath("image_001.jpg");
        w->listViewImagePath = QStringList { gone };
        w->addItem(gone);
        doubleClick(0);
        QCOMPARE(opened.paths, QStringList { gone });
    }
};

QTEST_MAIN(TestThumbnailList)
#include "tst_cammainwindow_list.moc"
