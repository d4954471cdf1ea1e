// The tool strip's drop shadow on screen: partial repaints around the strip must not
// lay the half-transparent shadow over itself again.
#include "cammainwindow.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "windowfixture.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// What the window really shows: the backing store's pixels, not a fresh render.
QImage onScreen(CamMainWindow& w)
{
    QCoreApplication::processEvents();
    return w.windowHandle()->screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QPushButton* button(CamMainWindow& w, const QString& name)
{
    const QMap<QString, QPushButton*> buttons { { "scanBtn", w.scanBtn },
                                                { "rotateLeftBtn", w.rotateLeftBtn },
                                                { "rotateRightBtn", w.rotateRightBtn },
                                                { "cutBtn", w.cutBtn } };
    return buttons.value(name);
}

} // namespace

class TestToolStripShadow : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    std::unique_ptr<CamMainWindow> w;

    // Between the strip's lower edge and the scan button: only the bottom strip's colour
    // and the shadow show there.
    QRect band() const
    {
        const QPoint strip = w->toolBarWidget->mapTo(w.get(), QPoint(0, 0));
        const QPoint scan = w->scanBtn->mapTo(w.get(), QPoint(0, 0));
        const int top = strip.y() + w->toolBarWidget->height();
        return QRect(QPoint(scan.x(), top), QPoint(strip.x() + w->toolBarWidget->width() - 1, scan.y() - 1));
    }

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        w = makeWindow(sdk, "Desk Camera:res=640x480");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(50);
    }
    void cleanup() { w.reset(); }

    // Focus, press and hover move between the scan button and a strip button: both are
    // repainted in one go, several times over.
    void shadowStaysAsFirstPainted_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("rotate left") << "rotateLeftBtn";
        QTest::newRow("rotate right") << "rotateRightBtn";
        QTest::newRow("crop") << "cutBtn";
    }

    void shadowStaysAsFirstPainted()
    {
        QFETCH(QString, other);
        const QRect area = band();
        QVERIFY(area.height() > 0 && area.width() > 200);
        const QImage first = onScreen(*w).copy(area);
        const QRgb shadow = first.pixel(5, 2);
        QVERIFY2(qGray(shadow) < 237, "no shadow under the strip"); // darker than the bottom strip

        QPushButton* scan = w->scanBtn;
        QPushButton* strip = button(*w, other);
        for (int i = 0; i < 6; ++i) {
            scan->setFocus();
            QTest::mouseMove(w.get(), scan->mapTo(w.get(), scan->rect().center()));
            QCoreApplication::processEvents();
            QTest::mouseMove(w.get(), strip->mapTo(w.get(), strip->rect().center()));
            QTest::mouseClick(strip, Qt::LeftButton);
            QCoreApplication::processEvents();
            const QImage now = onScreen(*w).copy(area);
            QCOMPARE(QColor(now.pixel(5, 2)), QColor(shadow));
            QVERIFY2(now == first, qPrintable(QString("the shadow changed after %1 clicks").arg(i + 1)));
        }
    }
};

QTEST_MAIN(TestToolStripShadow)
#include "tst_toolstripshadow.moc"
