#ifndef QTTRANSLATIONS_H
#define QTTRANSLATIONS_H

class QCoreApplication;

// Qt's own texts in Chinese, as the rest of the interface: the buttons and labels of its
// file, colour and message dialogs ("确定" where Qt says "OK"), from Debian's
// qttranslations5-l10n. Both programs call it once, after making the application; false
// when the translations are not installed (Qt's English texts stay).
bool installQtTranslations(QCoreApplication& app);

#endif // QTTRANSLATIONS_H
