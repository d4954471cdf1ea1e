// Web mode of the capture window: the upload button, its signal, and the look.
#include "cammainwindow.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "titlebar.h"
#include "windowfixture.h"

#include <QtTest>

#include <memory>

class TestWebMode : public QObject
{
    Q_OBJECT

    LenselSession sdk;
    std::unique_ptr<CamMainWindow> w;

private slots:
    void initTestCase()
    {
        quietPlatformNotes();
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void cleanup() { w.reset(); }

    void webLook_data()
    {
        QTest::addColumn<QByteArray>("cameras");
        QTest::newRow("camera") << QByteArray("Desk Camera:res=640x480");
        QTest::newRow("start-up failed") << QByteArray();
    }

    void webLook()
    {
        QFETCH(QByteArray, cameras);
        w = makeWindow(sdk, cameras);
        const QString title = w->windowTitle();
        w->ShowCommitButton(true);
        QVERIFY(w->m_bIsShowCommit);
        QVERIFY(!w->isVisible()); // neither shown nor hidden here
        QVERIFY(!w->saveBtn->isHidden());
        QVERIFY(sameIcon(w->windowIcon(), ":/img/Vserver.svg", QSize(32, 32)));
        QVERIFY(samePixmap(w->m_titleBar->m_pIcon->pixmap(Qt::ReturnByValue), ":/img/Vserver.svg", QSize(32, 32)));
        QCOMPARE(w->m_titleBar->m_titleContent, QString("Web_Folium"));
        QCOMPARE(w->m_titleBar->m_pTitleContent->text(), QString("Web_Folium"));
        QCOMPARE(w->m_titleBar->m_pTitleContent->font().pointSize(), 9);
        QCOMPARE(w->windowTitle(), title);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->saveBtn->isVisible());

        // No way back to the desktop look: only the button and the flag change.
        w->ShowCommitButton(false);
        QVERIFY(!w->m_bIsShowCommit);
        QVERIFY(!w->saveBtn->isVisible());
        QCOMPARE(w->m_titleBar->m_titleContent, QString("Web_Folium"));
        QVERIFY(sameIcon(w->windowIcon(), ":/img/Vserver.svg", QSize(32, 32)));
    }

    void desktopModeHidesUpload()
    {
        w = makeWindow(sdk, "Desk Camera:res=640x480");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->m_bIsShowCommit);
        QVERIFY(!w->saveBtn->isVisible());
        QCOMPARE(w->m_titleBar->m_titleContent, QString("Folium"));
    }

    void uploadButton_data()
    {
        QTest::addColumn<bool>("web");
        QTest::newRow("web mode hides") << true;
        QTest::newRow("desktop mode closes") << false;
    }

    void uploadButton()
    {
        QFETCH(bool, web);
        w = makeWindow(sdk, "Desk Camera:res=640x480");
        w->ShowCommitButton(web);
        w->saveBtn->show(); // desktop mode hides it: shown here to reach its slot
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        int emitted = 0;
        bool visibleAtSignal = true;
        bool commitAtSignal = false;
        connect(w.get(), &CamMainWindow::commitend, this, [&] {
            ++emitted;
            visibleAtSignal = w->isVisible();
            commitAtSignal = w->m_bIsCommit;
        });
        QVERIFY(!w->m_bIsCommit);
        QTest::mouseClick(w->saveBtn, Qt::LeftButton);
        QCOMPARE(emitted, 1);
        QVERIFY(!visibleAtSignal); // hidden before anything is sent
        QVERIFY(commitAtSignal);
        QVERIFY(w->m_bIsCommit);
        QVERIFY(!w->isVisible());
        if (web) {
            w->show(); // still alive, shown again by the next page
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
    }
};

QTEST_MAIN(TestWebMode)
#include "tst_cammainwindow_web.moc"
