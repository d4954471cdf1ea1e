// The capture window's face: widget tree, sizes, looks, and the window controls.
#include "cammainwindow.h"
#include "lenseljournal.h"
#include "picitemdelegate.h"
#include "quietlog.h"
#include "setwindow.h"
#include "titlebar.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGraphicsDropShadowEffect>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

#include <memory>

namespace {

// Colours with an alpha as rgba(), which Qt reads without a warning; the crop button's
// checked look is its pressed one.
const QString kToolStyle = "QPushButton{background-color:white;border-radius:8px;}"
                           "QPushButton:hover{background:rgba(227,227,227,255);}"
                           "QPushButton:checked{background:rgba(207,207,207,255);}"
                           "QPushButton:pressed{background:rgba(207,207,207,255);}";
// The tests compare this text with styleSheet() character by character, so a moved space or a
// reordered rule fails titleButtons() even where the button looks the same.
const QString kTitleStyle = "QPushButton{background:rgba(237,237,237,255);border-radius:8px;}QPushButton:hover{"
                            "background:rgba(227,227,227,255);}QPushButton:pressed{background:rgba(207,207,207,255);}";
// Shared by the scan and upload buttons. The padding in the pressed rule shifts the label right
// and down while the button is held, which is what makes the press visible besides the darker
// grey.
const QString kActionStyle
    = "QPushButton{background-color:white;border-radius:8px;}QPushButton:hover{background-color:rgba(227,227,227,255);"
      "}QPushButton:pressed{background:rgba(207,207,207,255);padding-left:3px;padding-top:3px;}";

// The data functions run before init(), when no window exists, so their rows can carry a name but
// no button pointer. The name is looked up here once the window is there. A name missing from the
// map gives nullptr, which the caller's QVERIFY(b) catches.
QPushButton* toolButton(CamMainWindow& w, const QString& name)
{
    const QMap<QString, QPushButton*> buttons { { "oneTOneBtn", w.oneTOneBtn },
                                                { "zoomInBtn", w.zoomInBtn },
                                                { "zoomOutBtn", w.zoomOutBtn },
                                                { "rotateLeftBtn", w.rotateLeftBtn },
                                                { "rotateRightBtn", w.rotateRightBtn },
                                                { "cutBtn", w.cutBtn },
                                                { "bookBtn", w.bookBtn } };
    return buttons.value(name);
}

// As toolButton(), for the title bar. The keys are short names used by these tests alone, not
// object names of the widgets.
QPushButton* titleButton(TitleBar& t, const QString& name)
{
    const QMap<QString, QPushButton*> buttons { { "set", t.m_pButtonSet },
                                                { "min", t.m_pButtonMin },
                                                { "max", t.m_pButtonMax },
                                                { "close", t.m_pButtonClose },
                                                { "restore", t.m_pButtonRestore } };
    return buttons.value(name);
}

// Tells a closed window from one that is merely hidden: close() sends a QEvent::Close, hide() does
// not. isVisible() is false after either, so closeButton() needs this count as well.
class CloseCounter : public QObject
{
public:
    int closes = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Close)
            ++closes;
        // False passes the event on, so the window handles its close as it would without the
        // filter.
        return false;
    }
};

} // namespace

// init() builds a new window before each test function and each data row, and cleanup() destroys
// it, so a test may resize, hide or close the window without putting anything back.
class TestLayout : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    // Declared after sdk and so destroyed before it: the window's end can still make camera calls,
    // which the session has to be there to record.
    std::unique_ptr<CamMainWindow> w;

    // Builds, shows and waits for the window. A failed QVERIFY in here leaves only this function;
    // the failure is recorded, but a test that called build() itself runs on. An empty camera list
    // stands for a machine without a camera.
    void build(const QByteArray& cameras = "Desk Camera:res=640x480")
    {
        // makeWindow() finishes before the assignment frees the window held until now. A test that
        // rebuilds therefore calls w.reset() first, or two windows would exist for a moment and
        // their camera calls would mix.
        w = makeWindow(sdk, cameras);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        QApplication::setQuitOnLastWindowClosed(false); // the tests close windows
    }
    void init() { build(); }
    void cleanup() { w.reset(); }

    void freshWindow()
    {
        QCOMPARE(w->size(), QSize(840, 480));
        QCOMPARE(w->minimumSize(), QSize(840, 480));
        // Compared as a whole, so any further window hint fails too, not just a missing frameless
        // one.
        QCOMPARE(w->windowFlags(), Qt::Window | Qt::FramelessWindowHint);
        QVERIFY(sameIcon(w->windowIcon(), ":/img/scannerIcon.svg", QSize(32, 32)));
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        // Centred on the virtual desktop, which spans every screen. On a single 1920x1080 screen
        // that is ((1920 - 840) / 2, (1080 - 480) / 2) = (540, 300). A desktop narrower than the
        // window gives a negative x: 800 pixels wide puts it at -20.
        QCOMPARE(w->pos(), QPoint((desktop.width() - 840) / 2, (desktop.height() - 480) / 2));
        QVERIFY(!w->testAttribute(Qt::WA_TranslucentBackground));
        w->resize(600, 300);
        QCOMPARE(w->size(), QSize(840, 480)); // never smaller
    }

    void titleBar()
    {
        TitleBar* t = w->m_titleBar;
        QCOMPARE(t->parentWidget(), w.get());
        // The bar lies over the central widget, which fills the whole window (see widgetTree()).
        // The right column keeps the same 50 pixels free with its top margin, so the two numbers
        // have to change together.
        QCOMPARE(t->geometry(), QRect(0, 0, 840, 50));
        QCOMPARE(t->m_titleContent, QString("Folium"));
        QCOMPARE(t->m_pTitleContent->text(), QString("Folium"));
        QCOMPARE(t->m_pTitleContent->font().pointSize(), 9);
        // The argument selects the overload of QLabel::pixmap() that returns a pixmap and not a
        // pointer.
        QVERIFY(samePixmap(t->m_pIcon->pixmap(Qt::ReturnByValue), ":/img/scannerIcon.svg", QSize(32, 32)));
        QCOMPARE(t->m_buttonType, MIN_MAX_BUTTON);
        QVERIFY(t->m_isTransparent);
        // Above the central widget, outside every layout.
        QVERIFY(w->children().indexOf(t) > w->children().indexOf(w->centralWidget()));
        QVERIFY(!w->centralWidget()->isAncestorOf(t));
    }

    void titleButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("shown");
        QTest::newRow("settings") << "set"
                                  << ":/img/set_normal.svg" << QString::fromUtf8("设置") << true;
        QTest::newRow("minimise") << "min"
                                  << ":/img/min_normal.svg" << QString::fromUtf8("最小化") << true;
        QTest::newRow("maximise") << "max"
                                  << ":/img/max_normal.svg" << QString::fromUtf8("最大化") << true;
        QTest::newRow("close") << "close"
                               << ":/img/closed_normal.svg" << QString::fromUtf8("关闭") << true;
        // The only button of the bar that starts hidden. It appears when the window is maximised,
        // which maximiseAndRestore() checks.
        QTest::newRow("restore") << "restore"
                                 << ":/img/restore_normal.svg" << QString::fromUtf8("还原") << false;
    }

    void titleButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, tip);
        QFETCH(bool, shown);
        QPushButton* b = titleButton(*w->m_titleBar, name);
        QVERIFY(b);
        QCOMPARE(b->size(), QSize(40, 40));
        // Minimum and maximum are equal, so no layout or style can stretch or squeeze the button.
        QCOMPARE(b->minimumSize(), QSize(40, 40));
        QCOMPARE(b->maximumSize(), QSize(40, 40));
        QCOMPARE(b->iconSize(), QSize(20, 20));
        QCOMPARE(b->toolTip(), tip);
        QCOMPARE(b->styleSheet(), kTitleStyle);
        QVERIFY(sameIcon(b->icon(), icon, QSize(20, 20)));
        QCOMPARE(b->isVisible(), shown);
    }

    void toolButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1:1") << "oneTOneBtn"
                             << ":/img/camera/1t1.svg" << QString::fromUtf8("1:1显示") << false;
        QTest::newRow("zoom in") << "zoomInBtn"
                                 << ":/img/camera/zoomin.svg" << QString::fromUtf8("放大") << false;
        QTest::newRow("zoom out") << "zoomOutBtn"
                                  << ":/img/camera/zoomout.svg" << QString::fromUtf8("缩小") << false;
        QTest::newRow("rotate left") << "rotateLeftBtn"
                                     << ":/img/camera/rotateleft.svg" << QString::fromUtf8("左旋") << true;
        QTest::newRow("rotate right") << "rotateRightBtn"
                                      << ":/img/camera/rotateright.svg" << QString::fromUtf8("右旋") << true;
        QTest::newRow("crop") << "cutBtn"
                              << ":/img/camera/cut.svg" << QString::fromUtf8("裁切") << true;
        QTest::newRow("book mode")
            << "bookBtn"
            << ":/img/camera/book_normal.svg"
            << QString::fromUtf8("拍书模式：打开的书拍成左页和右页两张图片，弯曲的书页压平，压住书边的手指去掉")
            << true;
    }

    // Checks one button per row, then takes the window through the calls that change its controls:
    // disabling and enabling, desktop mode, the settings window and a refresh. The visibility at
    // the end must be that of the start, for the shown buttons as well as the hidden ones.
    void toolButtons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QFETCH(QString, tip);
        QFETCH(bool, shown);
        QPushButton* b = toolButton(*w, name);
        QVERIFY(b);
        QVERIFY(b->text().isEmpty());
        QCOMPARE(b->size(), QSize(50, 50));
        QCOMPARE(b->maximumSize(), QSize(50, 50));
        QCOMPARE(b->iconSize(), QSize(20, 20));
        QCOMPARE(b->toolTip(), tip);
        QCOMPARE(b->styleSheet(), kToolStyle);
        QVERIFY(sameIcon(b->icon(), icon, QSize(20, 20)));
        QCOMPARE(b->isVisible(), shown);
        QCOMPARE(b->parentWidget(), w->toolBarWidget);
        // Nothing shows the hidden ones again.
        w->UIIsShow(1, false);
        w->UIIsShow(1, true);
        w->ShowCommitButton(false);
        // The next line uses m_set, so the click has to create the settings window and return
        // while it is still open. A handler that waited for the dialog to finish would hang the
        // test here.
        QTest::mouseClick(w->m_titleBar->m_pButtonSet, Qt::LeftButton);
        w->m_set->close();
        w->ReshUI();
        QCOMPARE(b->isVisible(), shown);
    }

    // Every start printed dozens of "QCssParser ... alpha" lines: colours with an alpha
    // written rgb(r,g,b,a).
    void styleSheetsParseWithoutWarnings()
    {
        // The window from init() has had its style sheets parsed by now, outside the recording. It
        // goes, and a new one is built inside the lambda so that its messages are caught.
        w.reset();
        const QStringList warnings = styleSheetWarningsDuring([this] {
            build();
            w->m_titleBar->m_pButtonSet->click(); // the settings window and its title bar
            QVERIFY(w->m_set);
            QVERIFY(QTest::qWaitForWindowExposed(w->m_set));
            // Qt parses a widget's style sheet when it polishes the widget, normally just before
            // it is first shown. The hidden zoom, restore and upload buttons would never get
            // there, and a bad colour in their sheets would go unnoticed.
            for (QWidget* widget : QApplication::allWidgets())
                widget->ensurePolished();
            w->grab();
            w->m_set->grab();
        });
        // Comparing with an empty list, and not just asking isEmpty(), makes a failure print what
        // differs.
        QCOMPARE(warnings, QStringList());
    }

    void toolStripOrder()
    {
        QHBoxLayout* l = w->toolBarHLayout;
        QCOMPARE(l->count(), 9);
        // nullptr stands for a gap: QLayoutItem::widget() returns null for a spacer. The nine
        // items are seven buttons and two spacers, one after the zoom group and one after the
        // rotate group.
        const QList<QWidget*> widgets { w->oneTOneBtn,     w->zoomInBtn, w->zoomOutBtn, nullptr,   w->rotateLeftBtn,
                                        w->rotateRightBtn, nullptr,      w->cutBtn,     w->bookBtn };
        for (int i = 0; i < l->count(); ++i) {
            QCOMPARE(l->itemAt(i)->widget(), widgets[i]);
            if (!widgets[i]) {
                QVERIFY(l->itemAt(i)->spacerItem());
                QCOMPARE(l->stretch(i), 0);
            }
        }
        // Rotate left, rotate right and crop show, left to right.
        QVERIFY(w->rotateLeftBtn->x() < w->rotateRightBtn->x());
        QVERIFY(w->rotateRightBtn->x() < w->cutBtn->x());
    }

    void textButtons()
    {
        QCOMPARE(w->scanBtn->text(), QString::fromUtf8("扫描"));
        QCOMPARE(w->scanBtn->size(), QSize(240, 36));
        QCOMPARE(w->scanBtn->styleSheet(), kActionStyle);
        QVERIFY(w->scanBtn->icon().isNull());
        QCOMPARE(w->scanBtn->toolTip(), QString::fromUtf8("扫描（空格键或回车键）"));
        QCOMPARE(w->saveBtn->toolTip(), QString::fromUtf8("上传（Ctrl+回车键）"));
        QCOMPARE(w->saveBtn->text(), QString::fromUtf8("上传"));
        QCOMPARE(w->saveBtn->size(), QSize(180, 36));
        QCOMPARE(w->saveBtn->styleSheet(), kActionStyle);
        // isHidden() asks about the button's own state. isVisible() would also be false if merely
        // a parent were hidden, and so would prove less.
        QVERIFY(w->saveBtn->isHidden()); // desktop mode
    }

    // Pins which layout belongs to which widget, and the resulting split of a window at its
    // minimum size. The casts bring both sides of a comparison to the same pointer type.
    void widgetTree()
    {
        QCOMPARE(w->centralWidget()->objectName(), QString("centralwidget"));
        QCOMPARE(w->centralWidget()->geometry(), w->rect());
        QCOMPARE(w->centralWidget()->layout(), static_cast<QLayout*>(w->winVLayout));
        QCOMPARE(w->mainWidget->layout(), static_cast<QLayout*>(w->mainVLayout));
        QCOMPARE(w->leftWidget->layout(), static_cast<QLayout*>(w->leftVLayout));
        QCOMPARE(w->videoWidget->layout(), static_cast<QLayout*>(w->videoHLayout));
        QCOMPARE(w->leftBottomWidget->layout(), static_cast<QLayout*>(w->leftBottomVLayout));
        QCOMPARE(w->rightWidget->layout(), static_cast<QLayout*>(w->rightVLayout));
        QCOMPARE(w->rightTopWidget->layout(), static_cast<QLayout*>(w->rightTopVLayout));
        QCOMPARE(w->rightBottomWidget->layout(), static_cast<QLayout*>(w->rightBottomVLayout));
        QCOMPARE(w->toolBarWidget->layout(), static_cast<QLayout*>(w->toolBarHLayout));
        // The preview's layout holds no item, even with a camera connected.
        QCOMPARE(w->videoHLayout->count(), 0);
        QVERIFY(!w->maintopWidget1);
        QVERIFY(!w->mainVLayout1);
        // menuWidget() only reports what is there. menuBar() and statusBar() of QMainWindow create
        // the bar when asked, so calling them would add what this test says is absent; the status
        // bar is searched for as a child for the same reason.
        QVERIFY(!w->menuWidget());
        QVERIFY(!w->findChild<QStatusBar*>());

        // Left: preview over the grey strip; right: the 220-pixel column.
        QCOMPARE(w->rightWidget->width(), 220);
        // QRect::right() is left + width - 1, so the column that starts at 620 and is 220 wide
        // ends at 839. The bottom edge of 479 below follows in the same way from a height of 480.
        QCOMPARE(w->rightWidget->geometry().right(), 839);
        QCOMPARE(w->leftWidget->width(), 620);
        QCOMPARE(w->videoWidget->width(), 620);
        QCOMPARE(w->leftBottomWidget->height(), 140);
        QCOMPARE(w->leftBottomWidget->geometry().bottom(), 479);
        QVERIFY(w->videoWidget->geometry().bottom() < w->leftBottomWidget->geometry().top());
    }

    void marginsSpacingsAndAlignment()
    {
        const QMargins none(0, 0, 0, 0);
        QCOMPARE(w->winVLayout->contentsMargins(), none);
        QCOMPARE(w->winVLayout->spacing(), 0);
        QCOMPARE(w->winVLayout->alignment(), Qt::AlignBottom);
        QCOMPARE(w->mainVLayout->contentsMargins(), none);
        QCOMPARE(w->mainVLayout->spacing(), 0);
        QCOMPARE(w->leftVLayout->contentsMargins(), none);
        QCOMPARE(w->rightVLayout->contentsMargins(), none);
        QCOMPARE(w->rightVLayout->spacing(), 0);
        // The tool strip of 70, this gap of 17 and the scan button of 36 take 123 of the 140
        // pixels of the grey strip. A larger gap or button soon runs out of room.
        QCOMPARE(w->leftBottomVLayout->spacing(), 17);
        const Qt::Alignment bottomCentre = Qt::AlignBottom | Qt::AlignHCenter;
        QCOMPARE(w->leftBottomVLayout->itemAt(0)->widget(), w->toolBarWidget);
        QCOMPARE(w->leftBottomVLayout->itemAt(0)->alignment(), bottomCentre);
        QCOMPARE(w->leftBottomVLayout->itemAt(1)->widget(), static_cast<QWidget*>(w->scanBtn));
        QCOMPARE(w->leftBottomVLayout->itemAt(1)->alignment(), bottomCentre);
        QCOMPARE(w->rightVLayout->itemAt(1)->widget(), w->rightBottomWidget);
        QCOMPARE(w->rightVLayout->itemAt(1)->alignment(), bottomCentre);
        // No alignment, so the list's widget fills its cell. With one it would shrink to its size
        // hint, as the bottom widget with its button is meant to.
        QCOMPARE(w->rightVLayout->itemAt(0)->alignment(), Qt::Alignment());
        QCOMPARE(w->rightWidget->contentsMargins(), QMargins(0, 50, 0, 0));
        // Scan button centred under the strip.
        const int centre = w->leftBottomWidget->width() / 2;
        // The pixel of tolerance is for integer rounding. In a strip 620 wide the centre is 310;
        // the 240 wide button then sits at x = 190 and covers 190 to 429, and QRect::center()
        // gives (190 + 429) / 2 = 309.
        QVERIFY(qAbs(w->scanBtn->geometry().center().x() - centre) <= 1);
        QVERIFY(qAbs(w->toolBarWidget->geometry().center().x() - centre) <= 1);
    }

    void looks()
    {
        QVERIFY(w->leftBottomWidget->autoFillBackground());
        QCOMPARE(w->leftBottomWidget->palette().color(QPalette::Window), QColor(237, 237, 237, 255));
        QVERIFY(w->rightWidget->autoFillBackground());
        // Taken from the application's palette and not a fixed grey, so the column follows the
        // desktop's colours.
        QCOMPARE(w->rightWidget->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        QVERIFY(!w->videoWidget->autoFillBackground());
        QCOMPARE(w->toolBarWidget->size(), QSize(300, 70));
        // Without a selector the sheet reaches the widgets inside the strip as well. The tool
        // buttons keep their white ground and radius of 8 only because each has a style sheet of
        // its own.
        QCOMPARE(w->toolBarWidget->styleSheet(), QString("background:rgba(247,247,247,255);border-radius:18px;"));
        auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(w->toolBarWidget->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->parent(), w.get());
        QCOMPARE(shadow->offset(), QPointF(-1.0, 5.0));
        // An alpha of 25 out of 255 is about a tenth: the shadow is barely there.
        QCOMPARE(shadow->color(), QColor(0, 0, 0, 25));
        QCOMPARE(shadow->blurRadius(), 18.0);
    }

    void thumbnailList()
    {
        QListView* v = w->imgListView;
        QCOMPARE(v->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(v->viewMode(), QListView::IconMode);
        QCOMPARE(v->resizeMode(), QListView::Adjust);
        // A double-click opens the file, so it must not start an editor in the entry.
        QCOMPARE(v->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(v->styleSheet(), QString("border:none;background:rgba(255,255,255,255)"));
        auto* delegate = qobject_cast<PicItemDelegate*>(v->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->parent(), w.get());
        QCOMPARE(v->model(), static_cast<QAbstractItemModel*>(w->listViewProxyModel));
        QCOMPARE(w->listViewProxyModel->parent(), v);
        QCOMPARE(w->listViewProxyModel->sourceModel(), static_cast<QAbstractItemModel*>(w->listViewModel));
        // The proxy is a child of the view and is deleted with it; the source model has no parent,
        // so no other object deletes it in passing.
        QVERIFY(!w->listViewModel->parent());
        // -1 means unsorted: proxy rows keep the order of the source rows. The window finds the
        // path to open by row number, so sorting the proxy would open the wrong files.
        QCOMPARE(w->listViewProxyModel->sortColumn(), -1);
        QCOMPARE(v->parentWidget(), w->rightTopWidget);
        QCOMPARE(w->saveBtn->parentWidget(), w->rightBottomWidget);
        // The list starts below the title bar.
        QVERIFY(v->mapTo(w.get(), QPoint(0, 0)).y() >= 50);
    }

    // Starts at methodOffset() to skip what the base classes declare. Signatures are the names
    // that string-based connections and QMetaObject::invokeMethod() go by, so a renamed slot or a
    // changed argument breaks such callers only at run time; here it fails at once.
    void slotsInDeclaredOrder()
    {
        const QMetaObject* mo = w->metaObject();
        QStringList signatures;
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
            signatures << QString::fromLatin1(mo->method(i).methodSignature());
        QCOMPARE(
            signatures,
            QStringList({ "commitend()", "slotScanBtnClicked()", "slotOneTOneBtnClicked()", "slotZoomInBtnClicked()",
                          "slotZoomOutBtnClicked()", "slotRotateLeftBtnClicked()", "slotRotateRightBtnClicked()",
                          "slotCutBtnClicked()", "slotbookBtnClicked()", "slotSaveBtnClicked()",
                          "slotImgListViewPressed(QModelIndex)", "onButtonMinClicked()", "onButtonRestoreClicked()",
                          "onButtonMaxClicked()", "onButtonCloseClicked()", "onButtonSetClicked()" }));
        // Equal when the class adds no property to the inherited ones.
        QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    }

    void uiIsShow_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("toolsEnabled");
        QTest::newRow("disable") << 1 << false << false;
        QTest::newRow("enable") << 1 << true << true;
        // A new window has its tools enabled, so only show = false can reveal a type that is
        // wrongly acted on; with true the row would pass either way.
        QTest::newRow("other type does nothing") << 2 << false << true;
    }

    void uiIsShow()
    {
        QFETCH(int, type);
        QFETCH(bool, show);
        QFETCH(bool, toolsEnabled);
        w->UIIsShow(type, show);
        for (QPushButton* b :
             { w->scanBtn, w->cutBtn, w->rotateLeftBtn, w->rotateRightBtn, w->oneTOneBtn, w->zoomInBtn, w->zoomOutBtn })
            QCOMPARE(b->isEnabled(), toolsEnabled);
        // isEnabled() is also false below a disabled parent. The book button shares the tool strip
        // with the buttons above, so this also proves that they are disabled one by one and not
        // through the strip. The list type is spelt out because the pointers differ in type.
        for (QWidget* untouched : std::initializer_list<QWidget*> { w->bookBtn, w->saveBtn, w->imgListView,
                                                                    w->m_titleBar, w->m_titleBar->m_pButtonSet })
            QVERIFY(untouched->isEnabled());
    }

    void maximiseAndRestore()
    {
        // Away from the centred start position, so that a restore which merely centres the window
        // again would fail.
        w->move(37, 41);
        const QRect before = w->geometry();
        QTest::mouseClick(w->m_titleBar->m_pButtonMax, Qt::LeftButton);
        QPoint savedPos;
        QSize savedSize;
        w->m_titleBar->getRestoreInfo(savedPos, savedSize);
        QCOMPARE(savedPos, before.topLeft());
        QCOMPARE(savedSize, before.size());
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Exactly the available area (it was 3 pixels beyond it on every side); the
        // offscreen screen is narrower than the window's minimum width, which still holds.
        QCOMPARE(w->geometry().topLeft(), avail.topLeft());
        QCOMPARE(w->height(), avail.height());
        // On an available area 800 wide the result is max(800, 840) = 840; on one 1920 wide it is
        // 1920.
        QCOMPARE(w->width(), qMax(avail.width(), 840));
        // The window is maximised by setting its geometry, not through Qt's window state.
        // isMaximized() stays false, and code that needs to know cannot ask it.
        QCOMPARE(w->windowState(), Qt::WindowNoState);
        QVERIFY(w->m_titleBar->m_pButtonRestore->isVisible());
        w->repaint();
        // The title bar is in no layout, so its width does not follow the window by itself. The
        // check polls because the change may need a turn of the event loop.
        QTRY_COMPARE(w->m_titleBar->width(), w->width());

        QTest::mouseClick(w->m_titleBar->m_pButtonRestore, Qt::LeftButton);
        QCOMPARE(w->geometry(), before);
        w->repaint();
        QTRY_COMPARE(w->m_titleBar->width(), 840);
    }

    // The crop button's checked look and the auto-crop setting are two things. setChecked() here
    // changes only the look, putting them at odds, and the title bar's signals then show which
    // handlers bring the look back in line: maximise and minimise do, restore does not.
    void cropLookAfterWindowControls()
    {
        QVERIFY(w->cutBtn->isChecked());
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // auto-crop off
        QVERIFY(!w->cutBtn->isChecked());
        w->cutBtn->setChecked(true);
        emit w->m_titleBar->signalButtonMaxClicked();
        QVERIFY(!w->cutBtn->isChecked());
        w->cutBtn->setChecked(true);
        emit w->m_titleBar->signalButtonRestoreClicked();
        QVERIFY(w->cutBtn->isChecked()); // restoring leaves the look as it was
        emit w->m_titleBar->signalButtonMinClicked();
        QVERIFY(!w->cutBtn->isChecked());
        QTest::mouseClick(w->cutBtn, Qt::LeftButton); // on again
        // The opposite case: auto-crop is on and the look says off. Minimising has to check the
        // button, so the handler copies the setting and does not simply clear the look.
        w->cutBtn->setChecked(false);
        emit w->m_titleBar->signalButtonMinClicked();
        QVERIFY(w->cutBtn->isChecked());
    }

    void closeButton_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<int>("closes");
        QTest::newRow("desktop, camera") << QByteArray("Desk Camera:res=640x480") << false << true << 1;
        QTest::newRow("desktop, no camera") << QByteArray() << false << false << 1;
        // In web mode the close button hides the window and keeps the stream: no close event and
        // no stop call.
        QTest::newRow("web mode hides only") << QByteArray("Desk Camera:res=640x480") << true << false << 0;
    }

    void closeButton()
    {
        QFETCH(QByteArray, cameras);
        QFETCH(bool, web);
        QFETCH(bool, stops);
        QFETCH(int, closes);
        w.reset();
        build(cameras);
        if (web)
            w->ShowCommitButton(true);
        CloseCounter counter;
        w->installEventFilter(&counter);
        // Drops the calls made while the window was built, so that the journal holds only what the
        // click causes.
        sdk.clear();
        QTest::mouseClick(w->m_titleBar->m_pButtonClose, Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QCOMPARE(counter.closes, closes);
        QCOMPARE(sdk.names().contains("Cam_CameraCaptureStop"), stops);
        w->removeEventFilter(&counter);
        if (web) {
            w->show(); // hidden, not gone
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        sdk.clear();
        w.reset();
        // Stopped once: the window's end does not stop a stopped stream again.
        QCOMPARE(sdk.names().count("Cam_CameraCaptureStop"), stops ? 0 : (cameras.isEmpty() ? 0 : 1));
    }
};

// The .moc file has to be included below because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code is missing at link time.
QTEST_MAIN(TestLayout)
#include "tst_cammainwindow_layout.moc"
