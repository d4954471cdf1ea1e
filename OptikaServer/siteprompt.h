#ifndef SITEPROMPT_H
#define SITEPROMPT_H

#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class TitleBar;

// Asks the person at the desk whether a web site may use the document camera. Its
// answer comes once, by answered(): a button, the title bar's close (refused, not
// remembered) or the time limit (refused, not remembered). Frameless with the
// application's title bar; it keeps no program alive and deletes itself once closed.
class SitePrompt : public QWidget
{
    Q_OBJECT

public:
    SitePrompt(const QString& origin, int seconds);

    QString origin() const { return m_origin; }
    // Answers as if the user had not (also when the bridge ends first).
    void withdraw();

    QPushButton* allowButton = nullptr;
    QPushButton* refuseButton = nullptr;
    QCheckBox* rememberBox = nullptr;

signals:
    void answered(bool allowed, bool remember);

private:
    void initUI(int seconds);
    void finish(bool allowed, bool remember);

    QString m_origin;
    TitleBar* m_titleBar = nullptr;
    QTimer m_timeLimit;
    bool m_done = false;
};

#endif // SITEPROMPT_H
