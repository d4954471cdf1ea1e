#ifndef TITLEBAR_H
#define TITLEBAR_H

#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

enum TitleButtonType
{
    MIN_BUTTON = 0, // hides restore and maximise
    MIN_MAX_BUTTON = 1, // hides restore
    ONLY_CLOSE_BUTTON = 2, // hides minimise, restore, maximise and settings
};

// The title row that a frameless window draws for itself: icon, title and up to
// five buttons. It drags its host, and keeps the host's pre-maximise geometry.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit TitleBar(QWidget* parent);
    ~TitleBar() override;

    void setBackgroundColor(int r, int g, int b, bool isTransparent = false);
    void setTitleIcon(QString filePath, QSize IconSize = QSize(25, 25));
    void setTitleContent(QString titleContent, int titleFontSize = 9);
    void setTitleWidth(int width);
    void setButtonType(TitleButtonType buttonType);
    // The look of the close button of a window that has no other (ONLY_CLOSE_BUTTON):
    // the close icon on a light rounded face.
    void styleLoneCloseButton();
    void setTitleRoll();
    void setWindowBorderWidth(int borderWidth);
    void saveRestoreInfo(const QPoint point, const QSize size);
    void getRestoreInfo(QPoint& point, QSize& size);
    void loadStyleSheet(const QString& sheetName);
    void initControl();
    void initConnections();

signals:
    void signalButtonMinClicked();
    void signalButtonRestoreClicked();
    void signalButtonMaxClicked();
    void signalButtonCloseClicked();
    void signalButtonSetClicked();

private slots:
    void onButtonMinClicked();
    void onButtonRestoreClicked();
    void onButtonMaxClicked();
    void onButtonCloseClicked();
    void onButtonSetClicked();
    void onRollTitle();

private:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

public:
    QLabel* m_pIcon = nullptr;
    QLabel* m_pTitleContent = nullptr;
    QPushButton* m_pButtonMin = nullptr;
    QPushButton* m_pButtonRestore = nullptr;
    QPushButton* m_pButtonMax = nullptr;
    QPushButton* m_pButtonClose = nullptr;
    QPushButton* m_pButtonSet = nullptr;
    int m_colorR = 153;
    int m_colorG = 153;
    int m_colorB = 153;
    QPoint m_restorePos;
    QSize m_restoreSize;
    bool m_isPressed = false;
    QPoint m_startMovePos;
    QTimer m_titleRollTimer;
    QString m_titleContent;
    TitleButtonType m_buttonType = MIN_MAX_BUTTON;
    int m_windowBorderWidth = 0;
    bool m_isTransparent = true;
};

#endif // TITLEBAR_H
