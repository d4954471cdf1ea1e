// Placeholder: the full title bar replaces this.
#include "titlebar.h"

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
{
    initControl();
    initConnections();
}
TitleBar::~TitleBar() = default;
void TitleBar::setBackgroundColor(int, int, int, bool) {}
void TitleBar::setTitleIcon(QString, QSize) {}
void TitleBar::setTitleContent(QString titleContent, int) { m_titleContent = titleContent; }
void TitleBar::setTitleWidth(int width) { setFixedWidth(width); }
void TitleBar::setButtonType(TitleButtonType buttonType) { m_buttonType = buttonType; }
void TitleBar::setTitleRoll() {}
void TitleBar::setWindowBorderWidth(int borderWidth) { m_windowBorderWidth = borderWidth; }
void TitleBar::saveRestoreInfo(const QPoint point, const QSize size)
{
    m_restorePos = point;
    m_restoreSize = size;
}
void TitleBar::getRestoreInfo(QPoint& point, QSize& size)
{
    point = m_restorePos;
    size = m_restoreSize;
}
void TitleBar::loadStyleSheet(const QString&) {}
void TitleBar::initControl()
{
    m_pIcon = new QLabel(this);
    m_pTitleContent = new QLabel(this);
    m_pButtonMin = new QPushButton(this);
    m_pButtonRestore = new QPushButton(this);
    m_pButtonMax = new QPushButton(this);
    m_pButtonClose = new QPushButton(this);
    m_pButtonSet = new QPushButton(this);
    setFixedHeight(50);
}
void TitleBar::initConnections() {}
void TitleBar::onButtonMinClicked() {}
void TitleBar::onButtonRestoreClicked() {}
void TitleBar::onButtonMaxClicked() {}
void TitleBar::onButtonCloseClicked() {}
void TitleBar::onButtonSetClicked() {}
void TitleBar::onRollTitle() {}
void TitleBar::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }
void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) { QWidget::mouseDoubleClickEvent(event); }
void TitleBar::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }
void TitleBar::mouseMoveEvent(QMouseEvent* event) { QWidget::mouseMoveEvent(event); }
void TitleBar::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }
