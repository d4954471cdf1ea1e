/*
 * Saves lists of settings through CCfgControl and reads them back by key, through QSettings or as
 * raw bytes, to pin down both the values and the form of the file. The tests share the one file at
 * settingsPath(), so it is removed before each test and after the last, and a test that needs
 * earlier content writes it first. Values are matched to keys by their position in the list, which
 * twelve() supplies. The choice of path is tested apart, with made-up folders.
 */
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
        // The order is the contract with setValue(): folder, device index, width, height,
        // watermark switch, text, font, red, green, blue, textEn, format. The three colours are 1,
        // 2 and 3 so that a swap among them is noticed.
        return { folder, "1", "1920", "1080", "0", QString::fromUtf8("水印"), "20", "1", "2", "3", "1", "2" };
    }

private slots:
    // Runs before each data row as well as each plain test. A file that isn't there makes remove()
    // return false, which is fine here.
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
        // With no user folder to fall back on, the program folder's path is returned even though
        // it can't be written.
        QTest::newRow("read-only, no user folder") << false << ""
                                                   << "/opt/f/bin/LastSetting.ini";
    }
    void settingsPathFallsBackOnlyWhenProgramFolderIsReadOnly()
    {
        QFETCH(bool, writable);
        QFETCH(QString, userDir);
        QFETCH(QString, expected);
        // Whether the folder is writable is passed in, so no real folder has to be made read-only.
        QCOMPARE(CCfgControl::chooseSettingsPath("/opt/f/bin", writable, userDir), expected);
    }

    void noFileLeavesOutputUntouched()
    {
        CCfgControl cfg;
        QString value = "unchanged";
        // A real key and an unknown one give the same -1 when there is no file, and the caller's
        // default survives in the output.
        for (const char* key : { "DevName", "FilePath", "FileFormat", "NoSuchKey" }) {
            QCOMPARE(cfg.readValue(key, value), -1);
            QCOMPARE(value, QString("unchanged"));
        }
        // Reading must not create the file as a side effect.
        QVERIFY(!QFile::exists(CCfgControl::settingsPath()));
    }

    void saveWritesAllTwelveKeysInTheSettingsGroup()
    {
        CCfgControl cfg;
        QCOMPARE(cfg.setValue(twelve("/tmp/scans")), 0);
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        QCOMPARE(ini.childGroups(), QStringList { "Settings" });
        ini.beginGroup("Settings");
        // Same order as the list from twelve(), so index i pairs each key with the value saved for
        // it.
        const QStringList expected
            = { "FilePath",  "DevName",     "XResolution", "YResolution", "bIsWater", "WaterContent",
                "WaterFont", "WaterColorR", "WaterColorG", "WaterColorB", "bTextEn",  "FileFormat" };
        const QStringList values = twelve("/tmp/scans");
        // The count catches an extra key. A missing one is caught by comparing values in the loop,
        // since readValue() returns 0 for that too.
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
            // The inner scope matters: QSettings writes the removal to disk when it is destroyed,
            // before readValue() looks.
            QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
            ini.remove("Settings/WaterFont");
        }
        QString value = "before";
        // Unlike the case with no file, the output is overwritten here, so a caller can't rely on
        // a default placed in it beforehand.
        QCOMPARE(cfg.readValue("WaterFont", value), 0);
        QCOMPARE(value, QString());
    }

    void nonAsciiFolderRoundTrips()
    {
        CCfgControl cfg;
        // The space before 2026 is part of the check, along with the Chinese characters.
        const QString folder = QString::fromUtf8("/home/用户/文档/扫描 2026");
        cfg.setValue(twelve(folder));
        QString read;
        QCOMPARE(cfg.readValue("FilePath", read), 0);
        QCOMPARE(read, folder);
        QString text;
        cfg.readValue("WaterContent", text);
        QCOMPARE(text, QString::fromUtf8("水印"));
    }

    // What a person types into the file with a text editor is UTF-8, as are the escapes of
    // files written by earlier versions.
    void fileTextReadsAsUtf8_data()
    {
        // Held as bytes, not QString, so that the test decides exactly what lands in the file.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("value");
        const QString chinese = QString::fromUtf8("/srv/中文目录 2026");
        QTest::newRow("typed in an editor") << chinese.toUtf8() << chinese;
        // The doubled backslash is C++ quoting; the file holds \x4e2d, which is the code point of
        // 中.
        QTest::newRow("escaped by an earlier version")
            << QByteArray("/srv/\\x4e2d\\x6587\\x76ee\\x5f55 2026") << chinese;
        // The first character is the escape \x6c34 (水), the second the three UTF-8 bytes of 印, so
        // both forms have to be decoded within one value.
        QTest::newRow("both in one value") << QByteArray("\\x6c34\xe5\x8d\xb0") << QString::fromUtf8("水印");
        // é is the two bytes c3 a9; read as Latin-1 they would come out as two characters.
        QTest::newRow("Latin letters") << QByteArray("/home/ren\xc3\xa9") << QString::fromUtf8("/home/rené");
    }

    void fileTextReadsAsUtf8()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        {
            // Closing the file at the end of this scope puts the bytes on disk before CCfgControl
            // reads them.
            QFile f(CCfgControl::settingsPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Settings]\nFilePath=" + line + "\nWaterContent=" + line + "\n");
        }
        CCfgControl cfg;
        QString read;
        QCOMPARE(cfg.readValue("FilePath", read), 0);
        QCOMPARE(read, value);
        QCOMPARE(cfg.readValue("WaterContent", read), 0);
        QCOMPARE(read, value);
    }

    // And a save writes it as text a person can read, not as escapes.
    void saveWritesPlainUtf8()
    {
        CCfgControl cfg;
        cfg.setValue(twelve(QString::fromUtf8("/srv/扫描")));
        QFile f(CCfgControl::settingsPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Matching from the key through the newline also rules out quotes around the value or
        // anything after it. On failure the whole file is printed.
        QVERIFY2(bytes.contains(QString::fromUtf8("FilePath=/srv/扫描\n").toUtf8()), bytes.constData());
        QVERIFY2(bytes.contains(QString::fromUtf8("WaterContent=水印\n").toUtf8()), bytes.constData());
        QVERIFY(!bytes.contains("\\x"));
    }

    void saveKeepsOtherGroupsAndKeys()
    {
        {
            QFile f(CCfgControl::settingsPath());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
            // The temporary stream flushes at the end of this statement and the file closes with
            // the scope, so the save below finds all of it on disk.
            QTextStream(&f) << "[Bridge]\nListenAddress=0.0.0.0\n\n[Settings]\nExtra=keep me\nDevName=5\n";
        }
        CCfgControl cfg;
        cfg.setValue(twelve("/tmp/scans"));
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        QCOMPARE(ini.value("Bridge/ListenAddress").toString(), QString("0.0.0.0"));
        QCOMPARE(ini.value("Settings/Extra").toString(), QString("keep me"));
        // The key that was there as 5 is replaced by the saved 1, while Extra, which is not among
        // the twelve, stays.
        QCOMPARE(ini.value("Settings/DevName").toString(), QString("1"));
    }

    void thirteenthValueIsTheHandsFreeSwitch()
    {
        CCfgControl cfg;
        // Appended to the temporary list, this becomes value thirteen, after the format.
        cfg.setValue(twelve("/tmp/scans") << "1");
        QSettings ini(CCfgControl::settingsPath(), QSettings::IniFormat);
        ini.beginGroup("Settings");
        // The twelve first, in their order; the new key after them.
        QCOMPARE(ini.childKeys().size(), 13);
        QString value;
        QCOMPARE(cfg.readValue("bAutoCapture", value), 0);
        QCOMPARE(value, QString("1"));
        // FileFormat still reads 2, so the extra value has not shifted the ones before it.
        QCOMPARE(cfg.readValue("FileFormat", value), 0);
        QCOMPARE(value, QString("2"));

        // A writer of twelve leaves it as it was.
        cfg.setValue(twelve("/tmp/other"));
        QCOMPARE(cfg.readValue("bAutoCapture", value), 0);
        QCOMPARE(value, QString("1"));
    }

    void shortListWritesNothing()
    {
        CCfgControl cfg;
        // A list of two values still returns 0, so the return code doesn't tell a caller that
        // nothing was saved.
        QCOMPARE(cfg.setValue({ "/tmp", "0" }), 0);
        QVERIFY(!QFile::exists(CCfgControl::settingsPath()));
    }
};

// Supplies the application object that applicationDirPath() needs.
QTEST_MAIN(TestCCfgControl)
#include "tst_ccfgcontrol.moc"
