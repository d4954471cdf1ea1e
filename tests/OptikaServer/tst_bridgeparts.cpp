// The bridge's own pieces on the offscreen platform: the site prompt's window and
// answers, where the remembered answers are kept, and console text.
#include "consoletext.h"
#include "rememberedsites.h"
#include "siteprompt.h"
#include "titlebar.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestBridgeParts : public QObject
{
    Q_OBJECT

    // A prompt whose answer is caught; the prompt deletes itself once answered.
    struct Shown
    {
        QPointer<SitePrompt> prompt;
        std::unique_ptr<QSignalSpy> answers;
    };

    static Shown show(int seconds = 30)
    {
        Shown s;
        s.prompt = new SitePrompt("https://example.com", seconds);
        s.answers = std::make_unique<QSignalSpy>(s.prompt.data(), &SitePrompt::answered);
        s.prompt->show();
        return s;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void promptLooksLikeTheApplication()
    {
        Shown s = show();
        QVERIFY(QTest::qWaitForWindowExposed(s.prompt.data()));
        QVERIFY(s.prompt->windowFlags() & Qt::FramelessWindowHint);
        auto* title = s.prompt->findChild<TitleBar*>();
        QVERIFY(title);
        QCOMPARE(title->m_pTitleContent->text(), QString::fromUtf8("网站请求"));
        QVERIFY(!title->m_pButtonMin->isVisibleTo(title) && title->m_pButtonClose->isVisibleTo(title));
        QStringList texts;
        for (const QLabel* label : s.prompt->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QString::fromUtf8("网站 https://example.com 请求使用文档摄像头")));
        QCOMPARE(s.prompt->allowButton->text(), QString::fromUtf8("允许"));
        QCOMPARE(s.prompt->refuseButton->text(), QString::fromUtf8("拒绝"));
        QCOMPARE(s.prompt->rememberBox->text(), QString::fromUtf8("记住"));
        QVERIFY(s.prompt->rememberBox->isChecked());
        QVERIFY(s.prompt->refuseButton->isDefault()); // Enter does not hand the camera over
        QVERIFY(!s.prompt->testAttribute(Qt::WA_QuitOnClose));
        s.prompt->withdraw();
    }

    void promptAnswers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("remember");
        QTest::newRow("allow") << "allow" << true << true;
        QTest::newRow("refuse") << "refuse" << false << true;
        QTest::newRow("allow, not remembered") << "forget allow" << true << false;
        QTest::newRow("refuse, not remembered") << "forget refuse" << false << false;
        QTest::newRow("title bar close") << "close" << false << false;
        QTest::newRow("withdrawn") << "withdraw" << false << false;
    }

    void promptAnswers()
    {
        QFETCH(QString, action);
        QFETCH(bool, allowed);
        QFETCH(bool, remember);
        Shown s = show();
        for (const QString& step : action.split(' ')) {
            if (step == "forget")
                s.prompt->rememberBox->setChecked(false);
            else if (step == "allow")
                s.prompt->allowButton->click();
            else if (step == "refuse")
                s.prompt->refuseButton->click();
            else if (step == "close")
                s.prompt->findChild<TitleBar*>()->m_pButtonClose->click();
            else
                s.prompt->withdraw();
        }
        QCOMPARE(s.answers->size(), 1);
        QCOMPARE(s.answers->first(), (QVariantList { allowed, remember }));
        QTRY_VERIFY(s.prompt.isNull()); // gone once answered
    }

    void promptWithoutAnswerRefusesOnce()
    {
        Shown s = show(1);
        QVERIFY(s.answers->wait(20000));
        QCOMPARE(s.answers->first(), (QVariantList { false, false }));
        QTRY_VERIFY(s.prompt.isNull());
        QCOMPARE(s.answers->size(), 1);
    }

    // Remembered answers: read and written in the user's file, which is never the
    // administrator's one.
    void rememberedAnswers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("config/Folium/LastSetting.ini");
        QDir().mkpath(QFileInfo(file).path());
        {
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue("Bridge/AllowedOrigins", "https://a.example, https://both.example"); // as a hand-edit
            ini.setValue("Bridge/RefusedOrigins", QStringList { "https://r.example", "https://both.example" });
            ini.setValue("Settings/FilePath", "/somewhere");
        }
        RememberedSites sites;
        sites.load(file);
        QCOMPARE(sites.answerFor("https://a.example"), std::optional<bool>(true));
        QCOMPARE(sites.answerFor("https://r.example"), std::optional<bool>(false));
        QCOMPARE(sites.answerFor("https://both.example"), std::optional<bool>(false)); // a refusal wins
        QCOMPARE(sites.answerFor("https://new.example"), std::nullopt);

        QVERIFY(sites.remember("https://new.example", true));
        QVERIFY(sites.remember("https://a.example", false)); // changed its mind
        QCOMPARE(sites.answerFor("https://a.example"), std::optional<bool>(false));
        RememberedSites again;
        again.load(file);
        QCOMPARE(again.answerFor("https://new.example"), std::optional<bool>(true));
        QCOMPARE(again.answerFor("https://a.example"), std::optional<bool>(false));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("Settings/FilePath").toString(), QString("/somewhere"));

        // Without a file of its own, an answer holds for the run and is not written.
        RememberedSites nowhere;
        nowhere.load(QString());
        QVERIFY(!nowhere.remember("https://new.example", true));
        QCOMPARE(nowhere.answerFor("https://new.example"), std::optional<bool>(true));
    }

    // The user's file also holds the capture settings, as UTF-8 text: an answer written
    // into it keeps their Chinese as it is.
    void rememberingKeepsTheCaptureSettingsText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("LastSetting.ini");
        const QByteArray folder = QString::fromUtf8("/扫描/中文目录").toUtf8();
        {
            QFile ini(file);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Settings]\nFilePath=" + folder + "\n");
        }
        RememberedSites sites;
        sites.load(file);
        QVERIFY(sites.remember("https://new.example", true));
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY2(ini.readAll().contains("FilePath=" + folder), "the folder was written back as something else");
    }

    void userFileIsNeverTheAdministrators()
    {
        const QString user = RememberedSites::userFile("/opt/some/where/LastSetting.ini");
        QVERIFY(user.endsWith("/Folium/LastSetting.ini"));
        QCOMPARE(RememberedSites::userFile(user), QString());
    }

    void consoleText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("open-optikaUI and more") << QByteArray("open-optikaUI and more");
        QTest::newRow("escape sequence") << QByteArray("a\x1b[2Jb") << QByteArray("a\\x1B[2Jb");
        QTest::newRow("line ends and tab") << QByteArray("1\r2\n3\t") << QByteArray("1\\x0D2\\x0A3\\x09");
        QTest::newRow("delete") << QByteArray("x\x7fy") << QByteArray("x\\x7Fy");
        QTest::newRow("C1 CSI") << QByteArray("\xc2\x9b"
                                              "2J")
                                << QByteArray("\\xC2\\x9B2J");
        QTest::newRow("lone byte") << QByteArray("\x9b"
                                                 "2J")
                                   << QByteArray("\\x9B2J");
        QTest::newRow("Chinese") << QByteArray("文档摄像头") << QByteArray("文档摄像头");
        QTest::newRow("4-byte UTF-8") << QByteArray("\xf0\x9f\x93\xb7") << QByteArray("\xf0\x9f\x93\xb7");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
        QTest::newRow("cut short") << QByteArray("ok\xe6\x96") << QByteArray("ok\\xE6\\x96");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
        QTest::newRow("backslash") << QByteArray("a\\x41") << QByteArray("a\\x41");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }

    void consoleText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(::consoleText(text.constData())), shown);
    }
};

QTEST_MAIN(TestBridgeParts)
#include "tst_bridgeparts.moc"
