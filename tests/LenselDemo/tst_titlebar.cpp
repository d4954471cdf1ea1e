/*
 * Drives a TitleBar inside a frameless host window and checks its row of widgets, its button sets,
 * dragging, double-clicks, title scrolling, icon, style sheet and painting. Tests of the bar build
 * a fresh Host, feed it clicks, synthetic mouse events or direct slot calls, and then read the
 * bar's fields, the host's geometry or the signals caught by spies. buttonMask condenses the
 * visible buttons into one string and dragBy condenses a press, move and release into one offset,
 * so a single comparison covers each. The scroll position is shared between bars and outlives a
 * Host, so scrolling tests first have to find where the cycle starts.
 */
#include "titlebar.h"
#include "uiresources.h"

#include <QDirIterator>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Has to stand at global scope, outside the anonymous namespace, because the macro specialises a
// template of Qt's own.
Q_DECLARE_METATYPE(TitleButtonType)

namespace {

// A frameless host window with its title bar, as the two windows build them.
struct Host
{
    // Must be declared before bar: members are initialised in declaration order, and the bar's
    // constructor takes this pointer. The unique_ptr owns the window, while Host never deletes the
    // bar itself.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    TitleBar* bar = new TitleBar(window.get());

    // Pass false where only stored state matters; tests that paint, drag or read laid-out geometry
    // need the shown window.
    explicit Host(bool show = true)
    {
        // Several tests compare against this exact rectangle. With no frame, the window's position
        // and its geometry share the same top-left corner.
        window->resize(840, 480);
        window->move(100, 100);
        // Matches the host's width by hand, since the bar adapts its own width only when it
        // paints.
        bar->setTitleWidth(840);
        if (show) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        }
    }
};

// The title bar's mouse handlers read global positions; send them straight to it.
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons held)
{
    // A move is not caused by a button, so Qt expects NoButton here; the held button travels
    // separately in the held set.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The global position is worked out when the event is built. Once a drag has moved the host,
    // the same local point therefore maps to a different global one.
    QMouseEvent event(type, QPointF(local), QPointF(target->mapTo(target->window(), local)),
                      QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    // Delivered synchronously, so the handler has finished when this returns and the event can
    // live on the stack.
    QApplication::sendEvent(target, &event);
}
void press(QWidget* w, QPoint p)
{
    sendMouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
}
void doubleClick(QWidget* w, QPoint p)
{
    // Sent alone, without the press and release that come before it in real use, so a test sees
    // the effect of the double-click event by itself.
    sendMouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
}
void moveTo(QWidget* w, QPoint p)
{
    sendMouse(w, QEvent::MouseMove, p, Qt::LeftButton);
}
void release(QWidget* w, QPoint p)
{
    // The held set describes the state after the event, so a released button is no longer in it.
    sendMouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
}

// Press on the title text, move by (dx, dy), release; returns how far the host moved.
QPoint dragBy(Host& h, int dx, int dy)
{
    // With dx 37 and dy -12, the move takes the host along by (37, -12). The release is then
    // mapped through the moved host and lands at twice that global offset, so the result is (37,
    // -12) only if the release itself moves nothing.
    const QPoint start = h.window->pos();
    const QPoint at = h.bar->m_pTitleContent->geometry().center();
    press(h.bar, at);
    moveTo(h.bar, at + QPoint(dx, dy));
    release(h.bar, at + QPoint(dx, dy));
    return h.window->pos() - start;
}

bool shown(QWidget* w)
{
    // Asks whether the widget would show if its parent did, so it also works for a Host that was
    // never shown, where isVisible() is false throughout.
    return w->isVisibleTo(w->parentWidget());
}

// Which of settings, minimise, restore, maximise, close are shown, as a five-letter mask.
QString buttonMask(const TitleBar* bar)
{
    QString mask;
    // The order of this list fixes what each position in the mask means: "11011" has only restore
    // hidden, "11101" only maximise.
    for (QPushButton* b :
         { bar->m_pButtonSet, bar->m_pButtonMin, bar->m_pButtonRestore, bar->m_pButtonMax, bar->m_pButtonClose })
        mask += shown(b) ? QLatin1Char('1') : QLatin1Char('0');
    return mask;
}

} // namespace

// QtTest runs the private slots as tests, in the order they are declared. A slot ending in _data
// fills the table for the test of the same name, which then runs once per row.
class TestTitleBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QtTest calls this once before the first test, so it comes ahead of every Host and every
        // lookup under :/img.
        initUiResources();
        qRegisterMetaType<TitleButtonType>();
    }

    void buildsTheRowInOrder()
    {
        Host h;
        TitleBar* bar = h.bar;
        QCOMPARE(bar->height(), 50);
        QCOMPARE(bar->width(), 840);
        QCOMPARE(bar->m_pTitleContent->objectName(), QString("TitleContent"));
        // The stored type already says min+max although no set has been applied yet: until
        // setButtonType is called, all five buttons stay visible.
        QCOMPARE(bar->m_buttonType, MIN_MAX_BUTTON);
        QVERIFY(bar->m_isTransparent);
        // An invalid size, the value of a default QSize, marks that nothing has been saved for
        // restoring.
        QCOMPARE(bar->m_restoreSize, QSize(-1, -1));
        QCOMPARE(bar->m_restorePos, QPoint(0, 0));
        QVERIFY(!bar->m_titleRollTimer.isActive());

        // The cast gives null for a missing layout or one of another kind, so it is checked before
        // use.
        auto* layout = qobject_cast<QHBoxLayout*>(bar->layout());
        QVERIFY(layout);
        QCOMPARE(layout->objectName(), QString("titleLayout"));
        QCOMPARE(layout->contentsMargins(), QMargins(10, 10, 30, 0));
        QCOMPARE(layout->spacing(), 10);
        const QList<QWidget*> order
            = { bar->m_pIcon,          bar->m_pTitleContent, bar->m_pButtonSet,  bar->m_pButtonMin,
                bar->m_pButtonRestore, bar->m_pButtonMax,    bar->m_pButtonClose };
        // An equal count also rules out stretches and spacers between the widgets.
        QCOMPARE(layout->count(), order.size());
        for (int i = 0; i < order.size(); ++i) {
            QCOMPARE(layout->itemAt(i)->widget(), order[i]);
            QCOMPARE(order[i]->parentWidget(), static_cast<QWidget*>(bar));
        }
        QCOMPARE(bar->m_pTitleContent->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(bar->m_pTitleContent->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // The title takes the free width, so the buttons sit at the right end.
        QCOMPARE(bar->m_pButtonClose->geometry().right(), bar->width() - 30 - 1);
    }

    void buttonTypesOnlyHide_data()
    {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QString>("mask"); // settings, min, restore, max, close

        QTest::newRow("never set: all five") << QList<int> {} << "11111";
        QTest::newRow("min+max") << QList<int> { MIN_MAX_BUTTON } << "11011";
        QTest::newRow("min") << QList<int> { MIN_BUTTON } << "11001";
        QTest::newRow("only close") << QList<int> { ONLY_CLOSE_BUTTON } << "00001";
        // Applying a set hides buttons but brings none back. After only close, min+max can hide
        // nothing further, so the mask stays "00001" even though the stored type changes.
        QTest::newRow("only close, then min+max") << QList<int> { ONLY_CLOSE_BUTTON, MIN_MAX_BUTTON } << "00001";
        QTest::newRow("min, then min+max") << QList<int> { MIN_BUTTON, MIN_MAX_BUTTON } << "11001";
    }
    void buttonTypesOnlyHide()
    {
        QFETCH(QList<int>, types);
        QFETCH(QString, mask);
        // Runs each row on a hidden and on a shown host, since a button set may be applied before
        // or after the window appears.
        for (bool show : { false, true }) {
            Host h(show);
            for (int t : types)
                h.bar->setButtonType(TitleButtonType(t));
            QCOMPARE(buttonMask(h.bar), mask);
            // Skipped for the empty list, where last() has no element to return.
            if (!types.isEmpty())
                QCOMPARE(int(h.bar->m_buttonType), types.last());
            if (show)
                QCOMPARE(h.bar->m_pButtonClose->isVisible(), true);
        }
    }

    void buttonsEmitAndSwap()
    {
        Host h;
        h.bar->setButtonType(MIN_MAX_BUTTON);
        QSignalSpy min(h.bar, &TitleBar::signalButtonMinClicked);
        QSignalSpy restore(h.bar, &TitleBar::signalButtonRestoreClicked);
        QSignalSpy max(h.bar, &TitleBar::signalButtonMaxClicked);
        QSignalSpy close(h.bar, &TitleBar::signalButtonCloseClicked);
        QSignalSpy set(h.bar, &TitleBar::signalButtonSetClicked);

        // The host sees the swapped buttons when the signal arrives.
        QString maskAtMax, maskAtRestore;
        // The lambda runs inside the emit, so it records what a host's slot would see. Reading the
        // mask after the click could not tell whether the swap came before or after the signal.
        connect(h.bar, &TitleBar::signalButtonMaxClicked, this, [&] { maskAtMax = buttonMask(h.bar); });
        connect(h.bar, &TitleBar::signalButtonRestoreClicked, this, [&] { maskAtRestore = buttonMask(h.bar); });

        QTest::mouseClick(h.bar->m_pButtonMax, Qt::LeftButton);
        QCOMPARE(max.count(), 1);
        QCOMPARE(maskAtMax, QString("11101"));
        QCOMPARE(buttonMask(h.bar), QString("11101"));

        QTest::mouseClick(h.bar->m_pButtonRestore, Qt::LeftButton);
        QCOMPARE(restore.count(), 1);
        QCOMPARE(maskAtRestore, QString("11011"));

        QTest::mouseClick(h.bar->m_pButtonMin, Qt::LeftButton);
        QTest::mouseClick(h.bar->m_pButtonClose, Qt::LeftButton);
        QTest::mouseClick(h.bar->m_pButtonSet, Qt::LeftButton);
        QCOMPARE(min.count(), 1);
        QCOMPARE(close.count(), 1);
        QCOMPARE(set.count(), 1);
        // Still one each: the three clicks in between raised neither of these signals.
        QCOMPARE(max.count(), 1);
        QCOMPARE(restore.count(), 1);
        // Minimise, close and settings leave the host geometry alone.
        QCOMPARE(h.window->geometry(), QRect(100, 100, 840, 480));
    }

    void doubleClickTogglesOnlyWithMinMax()
    {
        Host h;
        h.bar->setButtonType(MIN_MAX_BUTTON);
        QSignalSpy restore(h.bar, &TitleBar::signalButtonRestoreClicked);
        QSignalSpy max(h.bar, &TitleBar::signalButtonMaxClicked);
        const QPoint at = h.bar->m_pTitleContent->geometry().center();

        // Acts like a click on the maximise button: the signal goes out and restore takes its
        // place.
        doubleClick(h.bar, at);
        release(h.bar, at);
        QCOMPARE(max.count(), 1);
        QCOMPARE(restore.count(), 0);
        QCOMPARE(buttonMask(h.bar), QString("11101"));

        // Restore is the visible one now, so the same gesture gives the opposite signal.
        doubleClick(h.bar, at);
        release(h.bar, at);
        QCOMPARE(max.count(), 1);
        QCOMPARE(restore.count(), 1);
        QCOMPARE(buttonMask(h.bar), QString("11011"));

        // The other button sets ignore a double-click.
        for (TitleButtonType type : { MIN_BUTTON, ONLY_CLOSE_BUTTON }) {
            Host other;
            other.bar->setButtonType(type);
            QSignalSpy anyMax(other.bar, &TitleBar::signalButtonMaxClicked);
            QSignalSpy anyRestore(other.bar, &TitleBar::signalButtonRestoreClicked);
            const QString before = buttonMask(other.bar);
            doubleClick(other.bar, at);
            release(other.bar, at);
            // Counts cannot be negative, so a zero sum means neither signal was sent.
            QCOMPARE(anyMax.count() + anyRestore.count(), 0);
            QCOMPARE(buttonMask(other.bar), before);
        }
    }

    void dragging_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("moves");

        QTest::newRow("min+max, normal") << int(MIN_MAX_BUTTON) << false << true;
        QTest::newRow("min+max, maximised") << int(MIN_MAX_BUTTON) << true << false;
        QTest::newRow("min") << int(MIN_BUTTON) << false << true;
        QTest::newRow("only close") << int(ONLY_CLOSE_BUTTON) << false << true;
        // Without maximise and restore buttons, their state does not hold back a drag.
        QTest::newRow("only close, restore shown") << int(ONLY_CLOSE_BUTTON) << true << true;
    }
    void dragging()
    {
        QFETCH(int, type);
        QFETCH(bool, maximised);
        QFETCH(bool, moves);
        Host h;
        h.bar->setButtonType(TitleButtonType(type));
        // Swaps the buttons directly instead of clicking, so the state that holds back a drag is
        // set up without any signal. For the only-close type this shows a restore button that its
        // set had hidden.
        if (maximised) {
            h.bar->m_pButtonMax->hide();
            h.bar->m_pButtonRestore->show();
        }
        QCOMPARE(dragBy(h, 37, -12), moves ? QPoint(37, -12) : QPoint(0, 0));
        QVERIFY(!h.bar->m_isPressed);
        // Nothing moves after the release.
        moveTo(h.bar, QPoint(200, 30));
        QCOMPARE(dragBy(h, 0, 0), QPoint(0, 0));
    }

    void dragFollowsEveryStep()
    {
        Host h;
        h.bar->setButtonType(MIN_MAX_BUTTON);
        const QPoint at(20, 20);
        press(h.bar, at);
        QVERIFY(h.bar->m_isPressed);
        // The reference point is kept in global coordinates, because local ones shift whenever the
        // host moves.
        QCOMPARE(h.bar->m_startMovePos, h.bar->mapToGlobal(at));
        // Local positions stay fixed while the host moves under them: each step moves the
        // host by the change of the global position since the previous step.
        const QPoint start = h.window->pos();
        QPoint global = h.bar->mapToGlobal(at);
        for (const QPoint step : { QPoint(5, 0), QPoint(0, 7), QPoint(-300, -400) }) {
            global += step;
            QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(at), QPointF(global), Qt::NoButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(h.bar, &event);
            // The reference has to advance with each step. Left at the press point, the second
            // step would add (5, 7) to the (5, 0) already applied and put the host at (10, 7)
            // instead of (5, 7).
            QCOMPARE(h.bar->m_startMovePos, global);
        }
        // Not clamped to the screen.
        QCOMPARE(h.window->pos(), start + QPoint(-295, -393));
        release(h.bar, at);
    }

    void doubleClickCountsAsPress()
    {
        Host h;
        h.bar->setButtonType(MIN_MAX_BUTTON);
        const QPoint at = h.bar->m_pTitleContent->geometry().center();
        const QPoint start = h.window->pos();

        // Maximises: the press that follows starts no drag.
        doubleClick(h.bar, at);
        QVERIFY(!h.bar->m_isPressed);
        moveTo(h.bar, at + QPoint(30, 30));
        release(h.bar, at + QPoint(30, 30));
        QCOMPARE(h.window->pos(), start);

        // Restores: moving before the release drags the restored host.
        doubleClick(h.bar, at);
        QVERIFY(h.bar->m_isPressed);
        moveTo(h.bar, at + QPoint(30, 20));
        release(h.bar, at + QPoint(30, 20));
        // Measured from the very first position, since the maximising half left the host where it
        // was.
        QCOMPARE(h.window->pos(), start + QPoint(30, 20));
    }

    void restoreInfoRoundTrips()
    {
        Host h(false);
        // Starts from values the bar never holds, so the comparisons show that both references are
        // really written.
        QPoint p(1, 1);
        QSize s(1, 1);
        h.bar->getRestoreInfo(p, s);
        QCOMPARE(p, QPoint(0, 0));
        QCOMPARE(s, QSize(-1, -1));
        h.bar->saveRestoreInfo(QPoint(-40, 75), QSize(1024, 600));
        h.bar->getRestoreInfo(p, s);
        QCOMPARE(p, QPoint(-40, 75));
        QCOMPARE(s, QSize(1024, 600));
        // Saving only stores the values; moving and resizing is left to the host.
        QCOMPARE(h.window->geometry(), QRect(100, 100, 840, 480));
    }

    void titleContentSetsTextFontAndStore()
    {
        Host h(false);
        h.bar->setTitleContent("Folium", 9);
        QCOMPARE(h.bar->m_pTitleContent->text(), QString("Folium"));
        QCOMPARE(h.bar->m_pTitleContent->font().pointSize(), 9);
        // The full title is stored apart from the label, because scrolling replaces the label's
        // text.
        QCOMPARE(h.bar->m_titleContent, QString("Folium"));
        h.bar->setTitleContent(QString::fromUtf8("设置"), 14);
        QCOMPARE(h.bar->m_pTitleContent->text(), QString::fromUtf8("设置"));
        QCOMPARE(h.bar->m_pTitleContent->font().pointSize(), 14);
    }

    void titleIconIsScaledExactlyAndUnsmoothed()
    {
        Host h(false);
        h.bar->setTitleIcon(":/img/scannerIcon.svg", QSize(32, 32));
        QCOMPARE(h.bar->m_pIcon->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));

        // A 2 x 1 black-white image stretched to 4 x 3: hard edges, aspect ignored.
        QTemporaryDir dir;
        QImage two(2, 1, QImage::Format_RGB32);
        two.setPixel(0, 0, qRgb(0, 0, 0));
        two.setPixel(1, 0, qRgb(255, 255, 255));
        const QString path = dir.filePath("two.png");
        QVERIFY(two.save(path));
        // Each source pixel widens to two columns, so columns 0 and 1 are black and 2 and 3 white.
        // Smoothing would put greys between them, and keeping the aspect would give 4 x 2.
        h.bar->setTitleIcon(path, QSize(4, 3));
        const QImage shownIcon = h.bar->m_pIcon->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(shownIcon.size(), QSize(4, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(qGray(shownIcon.pixel(x, y)), x < 2 ? 0 : 255);

        // A missing file shows nothing.
        h.bar->setTitleIcon(dir.filePath("missing.png"), QSize(32, 32));
        // The previous icon must not linger when the new path cannot be loaded.
        QVERIFY(h.bar->m_pIcon->pixmap(Qt::ReturnByValue).isNull());
    }

    void loadStyleSheetAppendsLatin1()
    {
        Host h(false);
        QTemporaryDir dir;
        const QString path = dir.filePath("extra.qss");
        QFile f(path);
        QVERIFY(f.open(QFile::WriteOnly));
        // The byte e9 is é in Latin-1 but is not valid UTF-8 at this place, so the comparison
        // below fails if the file is read as UTF-8.
        f.write("QLabel{color:red;}/* caf\xe9 */");
        // Closing flushes the buffered text, so the bar reads the complete file.
        f.close();

        h.bar->setStyleSheet("QWidget{}");
        h.bar->loadStyleSheet(path);
        QCOMPARE(h.bar->styleSheet(), QString::fromUtf8("QWidget{}QLabel{color:red;}/* café */"));
        h.bar->loadStyleSheet(dir.filePath("missing.qss"));
        QCOMPARE(h.bar->styleSheet(), QString::fromUtf8("QWidget{}QLabel{color:red;}/* café */"));
    }

    void scrollsThreeCharacters()
    {
        Host h(false);
        h.bar->setTitleContent("abc", 9);
        // The position is shared by all title bars, so find the cycle's start first.
        QStringList seen;
        // Calls the slot directly instead of waiting for the timer. Twelve ticks leave at least
        // two whole cycles after the start has been found.
        for (int i = 0; i < 12; ++i) {
            QMetaObject::invokeMethod(h.bar, "onRollTitle");
            seen << h.bar->m_pTitleContent->text();
        }
        const int first = seen.indexOf("abc");
        QVERIFY2(first >= 0 && first <= 4, qPrintable(seen.join('|')));
        // A title of n characters has n + 1 states, the last one empty: four for "abc".
        const QStringList cycle = { "abc", "bc", "c", "" };
        for (int i = first; i < seen.size(); ++i)
            QCOMPARE(seen[i], cycle[(i - first) % 4]);
        QCOMPARE(h.bar->m_titleContent, QString("abc"));

        // Another title bar moves the same position on.
        Host other(false);
        other.bar->setTitleContent("xyz", 9);
        while (h.bar->m_pTitleContent->text() != "abc")
            QMetaObject::invokeMethod(h.bar, "onRollTitle");
        // While "abc" is on the first bar, the shared position has just gone from 0 to 1, so the
        // other bar's next tick drops one character of "xyz".
        QMetaObject::invokeMethod(other.bar, "onRollTitle");
        QCOMPARE(other.bar->m_pTitleContent->text(), QString("yz"));

        // An empty title stays empty.
        Host empty(false);
        empty.bar->setTitleContent("", 9);
        // The position left behind by the other bars may lie beyond the end of an empty title, so
        // several ticks are tried.
        for (int i = 0; i < 6; ++i) {
            QMetaObject::invokeMethod(empty.bar, "onRollTitle");
            QCOMPARE(empty.bar->m_pTitleContent->text(), QString());
        }
    }

    void rollTimerTicksEvery200ms()
    {
        Host h(false);
        h.bar->setTitleContent("abcd", 9);
        h.bar->setTitleRoll();
        QVERIFY(h.bar->m_titleRollTimer.isActive());
        QCOMPARE(h.bar->m_titleRollTimer.interval(), 200);
        QSet<QString> texts;
        // The comma expression adds the current text to the set on each poll and then tests its
        // size. Three different texts need at least two changes, and the long limit leaves room
        // for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT((texts << h.bar->m_pTitleContent->text(), texts.size() >= 3), 5000);
        QCOMPARE(h.bar->m_titleContent, QString("abcd"));
    }

    void paintTracksHostWidth_data()
    {
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("hostWidth");
        QTest::newRow("grows") << 0 << 1200;
        QTest::newRow("shrinks") << 0 << 500;
        // The border is taken off once: 1000 - 6 gives a bar of 994.
        QTest::newRow("with border") << 6 << 1000;
    }
    void paintTracksHostWidth()
    {
        QFETCH(int, border);
        QFETCH(int, hostWidth);
        Host h;
        h.bar->setWindowBorderWidth(border);
        h.window->resize(hostWidth, 480);
        QCOMPARE(h.bar->width(), 840); // only a paint catches up
        // repaint() paints before it returns, so the new width can be read straight away.
        h.bar->repaint();
        QCOMPARE(h.bar->width(), hostWidth - border);
        QCOMPARE(h.bar->minimumWidth(), hostWidth - border);
        QCOMPARE(h.bar->maximumWidth(), hostWidth - border);
    }

    // Every compiled-in icon draws something at the sizes the windows use.
    void iconsRender_data()
    {
        QTest::addColumn<QString>("path");
        // Rows come from the resources themselves, so a newly added icon is covered without
        // touching this test.
        QDirIterator it(":/img", QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(".svg"))
                QTest::newRow(qPrintable(path)) << path;
        }
    }
    void iconsRender()
    {
        QFETCH(QString, path);
        for (int side : { 20, 32 }) {
            const QImage img = QIcon(path).pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(img.size(), QSize(side, side));
            int inked = 0;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    inked += qAlpha(img.pixel(x, y)) > 128;
            // At 20 x 20 this asks for more than 20 and fewer than 300 solid pixels, at 32 x 32
            // for more than 32 and fewer than 768. The lower bound catches a blank picture, the
            // upper one a filled block.
            QVERIFY2(inked > side, qPrintable(QString("%1 px inked").arg(inked)));
            QVERIFY2(inked < side * side * 3 / 4, qPrintable(QString("%1 px inked").arg(inked)));
        }
    }

    void paintsBackgroundOnlyWhenOpaque()
    {
        Host h;
        const QPoint mid(400, 25);
        const QRgb before = h.bar->grab().toImage().pixel(mid);
        h.bar->setBackgroundColor(10, 20, 200, false);
        QCOMPARE(h.bar->m_colorB, 200);
        QImage opaque = h.bar->grab().toImage();
        QCOMPARE(QColor(opaque.pixel(mid)), QColor(10, 20, 200));
        // Rounded with radius 18: the very corner is left alone.
        QVERIFY(QColor(opaque.pixel(0, 0)) != QColor(10, 20, 200));
        h.bar->setBackgroundColor(10, 20, 200, true);
        // The flag wins over the colour: the same colour set as transparent leaves the pixel as it
        // was before any background was set.
        QCOMPARE(h.bar->grab().toImage().pixel(mid), before);
    }
};

QTEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
