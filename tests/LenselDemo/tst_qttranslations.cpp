// Qt's standard dialogs in Chinese, as the rest of the interface: the folder chooser,
// the colour chooser and the message boxes the windows open (the PDF export's said "OK"
// where the others say 确定).
#include "qttranslations.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

QStringList buttonTexts(const QWidget& dialog)
{
    QStringList texts;
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        texts << b->text();
    return texts;
}

} // namespace

class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void standardDialogsSpeakChinese()
    {
        QMessageBox before(QMessageBox::Information, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(before.button(QMessageBox::Ok)->text(), QString("OK"));

        QVERIFY(installQtTranslations(*QCoreApplication::instance()));

        QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("取消"));

        // Qt's own folder chooser (there is no desktop's own here), as the settings
        // window opens it.
        QFileDialog folders(nullptr, QString::fromUtf8("选择保存文件夹"));
        folders.setOption(QFileDialog::DontUseNativeDialog);
        folders.setFileMode(QFileDialog::Directory);
        folders.setOption(QFileDialog::ShowDirsOnly);
        QVERIFY2(buttonTexts(folders).contains(QString::fromUtf8("取消")), qPrintable(buttonTexts(folders).join('|')));
        QVERIFY(!buttonTexts(folders).contains("Cancel"));

        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        QVERIFY(buttonTexts(colours).contains(QString::fromUtf8("取消")));
        QStringList labels;
        for (const QLabel* l : colours.findChildren<QLabel*>())
            labels << l->text();
        QVERIFY2(!labels.join('|').contains("Basic colors"), qPrintable(labels.join('|')));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
