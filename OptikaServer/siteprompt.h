#ifndef SITEPROMPT_H
#define SITEPROMPT_H

#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QFontMetrics;
class QLabel;
class QPushButton;
class TitleBar;

// Asks the person at the desk whether a web site may use the document camera. Its
// answer comes once, by answered(): a button (Enter is 允许, Escape 拒绝), the title
// bar's close (refused, not remembered) or the time limit (refused, not remembered).
// 允许 and Enter take effect only once the prompt has been on screen for a moment, so
// that a key pressed for another window as it comes up gives nothing away. The site is
// shown on a line of its own, shortened in the middle only where it would not fit the
// screen, never in the part of its name that a site cannot choose (its registrable
// domain). Frameless with the application's title bar; it keeps no program alive and
// deletes itself once closed.
class SitePrompt : public QWidget
{
    Q_OBJECT

public:
    // rememberable: whether "记住" is offered.
    SitePrompt(const QString& origin, int seconds, bool rememberable = true);

    QString origin() const { return m_origin; }
    // Answers as if the user had not (also when the bridge ends first, or the page has gone).
    void withdraw();
    // 允许 can be pressed.
    bool ready() const;
    // The site as shown, in at most `width` pixels of `metrics`.
    static QString shownOrigin(const QString& origin, const QFontMetrics& metrics, int width);

    // How long the prompt is on screen before 允许 takes effect.
    static constexpr int kArmMilliseconds = 1000;

    QPushButton* allowButton = nullptr;
    QPushButton* refuseButton = nullptr;
    QCheckBox* rememberBox = nullptr;

signals:
    void answered(bool allowed, bool remember);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initUI(int seconds, bool rememberable);
    void finish(bool allowed, bool remember);

    QString m_origin;
    TitleBar* m_titleBar = nullptr;
    QTimer m_timeLimit;
    QTimer m_arm;
    bool m_done = false;
};

#endif // SITEPROMPT_H
