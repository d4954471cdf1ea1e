#include "ccfgcontrol.h"

#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <QtTest>

class TestCCfgControl : public QObject
{
    Q_OBJECT

    static QStringList twelve(const QString& folder)
    {
        return { folder, "1", "1920", "1080", "0", QString::fromUtf8("水印"), "20", "1", "2", "3", "1", "2" };
    }

private slots:
    void init() { QFile::remove(CCfgControl::settingsPath()); }
    void cleanupTestCase() { QFile::remove(CCfgControl::settingsPath()); }

    void pathIsBesideTheProgram()
    {
        QCOMPARE(CCfgControl::settingsPath(), QCoreApplication::applicationDirPath() + "/LastSetting.ini");
    }

    void settingsPathFallsBackOnlyWhenProgramFolderIsReadOnly_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("userDir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("writable program folder") << true << "/home/u/.config/Folium"
                                                 << "/opt/f/bin/LastSetting.ini";
        QTest::newRow("read-only program folder") << false << "/home/u/.config/Folium"
                                                  << "/home/u/.config/Folium/LastSetting.ini";
        QTest::newRow("read-only, no user folder") << false << ""
                                                   << "/opt/f/bin/LastSetting.ini";
    }
    void settingsPathFallsBackOnlyWhenProgramFolderIsReadOnly()
    {
        QFETCH(bool, writable);
        QFETCH(QString, userDir);
        QFETCH(QString, expected);
        QCOMPARE(CCfgControl::chooseSettingsPath("/opt/f/bin", writable, userDir), expected);
    }

    void noFileLeavesOutputUntouched()
    {
        CCfgControl cfg;
        QString value = "unchanged";
        for (const char* key : { "DevName", "FilePath", "FileFormat", "NoSuchKey" }) {
            QCOMPARE(cfg.readValue(key, value), -1);
            QCOMPARE(value, QString("unchanged"));
        }
        QVERIFY(!QFile::exists(CCfgControl::settingsPath()));
    }

    void saveWritesAllTwelveKeysInTheSettingsGroup()
    {
        CCfgControl cfg;
        QCOMPARE(cfg.setValue(twelve("/tmp/scans")), 0);
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        QCOMPARE(ini.childGroups(), QStringList { "Settings" });
        ini.beginGroup("Settings");
        const QStringList expected
            = { "FilePath",  "DevName",     "XResolution", "YResolution", "bIsWater", "WaterContent",
                "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn",  "FileFormat" };
        const QStringList values = twelve("/tmp/scans");
        QCOMPARE(ini.childKeys().size(), 12);
        for (int i = 0; i < expected.size(); ++i) {
            QString read;
            QCOMPARE(cfg.readValue(expected[i], read), 0);
            QCOMPARE(read, values[i]);
        }
        QString dev;
        cfg.readValue("DevName", dev);
        QCOMPARE(dev, QString("1")); // the index, not a camera name
    }

    void missingKeyReadsEmptyWithZero()
    {
        CCfgControl cfg;
        cfg.setValue(twelve("/tmp/scans"));
        {
            QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
            ini.remove("Settings/WaterFont");
        }
        QString value = "before";
        QCOMPARE(cfg.readValue("WaterFont", value), 0);
        QCOMPARE(value, QString());
    }

    void nonAsciiFolderRoundTrips()
    {
        CCfgControl cfg;
        const QString folder = QString::fromUtf8("/home/用户/文档/扫描 2026");
        cfg.setValue(twelve(folder));
        QString read;
        QCOMPARE(cfg.readValue("FilePath", read), 0);
        QCOMPARE(read, folder);
        QString text;
        cfg.readValue("WaterContent", text);
        QCOMPARE(text, QString::fromUtf8("水印"));
    }

    void saveKeepsOtherGroupsAndKeys()
    {
        {
            QFile f(CCfgControl::settingsPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
            QTextStream(&f) << "[Bridge]\nListenAddress=0.0.0.0\n\n[Settings]\nExtra=keep me\nDevName=5\n";
        }
        CCfgControl cfg;
        cfg.setValue(twelve("/tmp/scans"));
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("Bridge/ListenAddress").toString(), QString("0.0.0.0"));
        QCOMPARE(ini.value("Settings/Extra").toString(), QString("keep me"));
        QCOMPARE(ini.value("Settings/DevName").toString(), QString("1"));
    }

    void shortListWritesNothing()
    {
        CCfgControl cfg;
        QCOMPARE(cfg.setValue({ "/tmp", "0" }), 0);
        QVERIFY(!QFile::exists(CCfgControl::settingsPath()));
    }
};

QTEST_MAIN(TestCCfgControl)
#include "tst_ccfgcontrol.moc"
