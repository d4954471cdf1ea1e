// Web mode of the capture window: the upload button, its signal, and the look.
#include "cammainwindow.h"
#include "lenseljournal.h"
#include "quietlog.h"
#include "settingsfile.h"
#include "setwindowprobe.h"
#include "titlebar.h"
#include "windowfixture.h"

#include <QTemporaryDir>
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
    void nextPageStartsFromTheStoredSettings();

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

// What a page leaves behind does not reach the next one: each opening starts from the
// stored settings (the page before had turned the view, switched crop off and chosen
// settings it did not save).
void TestWebMode::nextPageStartsFromTheStoredSettings()
{
    QTemporaryDir scans;
    writeSettings({ { "FilePath", scans.path() }, { "FileFormat", "2" } });
    w = makeWindow(sdk, "Desk Camera:res=640x480");
    w->ShowCommitButton(true);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->rotateRightBtn->click();
    w->rotateRightBtn->click();
    w->cutBtn->click();
    w->m_titleBar->m_pButtonSet->click();
    SetWindowProbe(*w->m_set).image().type()->setCurrentIndex(3);
    QTest::mouseClick(w->m_titleBar->m_pButtonClose, Qt::LeftButton); // hides
    QCOMPARE(w->nRotate, 180.0);

    const int mark = sdk.mark();
    w->startFromStoredSettings(); // as the next page's "open-optikaUI" does
    w->show();
    QCOMPARE(w->nRotate, 0.0);
    QCOMPARE(w->nRightRotateIndex, 0);
    QCOMPARE(w->nLeftRotateIndex, 0);
    QCOMPARE(w->m_nCropIndex % 2, 1);
    QVERIFY(w->cutBtn->isChecked());
    QCOMPARE(briefs(callsNamed(sdk.since(mark), "Cam_SetAutoCrop")), QStringList { "Cam_SetAutoCrop(1)" });
    QVERIFY(!w->m_set);
    QVERIFY(w->scanBtn->isEnabled());
    QVERIFY(w->saveBtn->isEnabled());

    w->scanBtn->click();
    const QJsonObject param = sdk.lastParam();
    QCOMPARE(param.value("nRotate").toInt(), 0);
    QCOMPARE(param.value("nCropType").toInt(), 1);
    QVERIFY(w->FilePath.endsWith(".tif")); // the stored type, not the unsaved choice
    removeSettings();
}

QTEST_MAIN(TestWebMode)
#include "tst_cammainwindow_web.moc"
