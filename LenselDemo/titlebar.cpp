#include "titlebar.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSizePolicy>

// The host's normal/maximised state is which of the maximise and restore buttons is shown.
// Asked relative to the title bar, so that it also holds before the host is first shown.
static bool isShown(const QWidget* button)
{
    return button->isVisibleTo(button->parentWidget());
}

TitleBar::TitleBar(QWidget* parent)
    : QWidget(parent)
{
    initControl();
    initConnections();
}

// The controls are children through the layout; QObject deletes them with us.
TitleBar::~TitleBar() = default;

void TitleBar::setBackgroundColor(int r, int g, int b, bool isTransparent)
{
    m_colorR = r;
    m_colorG = g;
    m_colorB = b;
    m_isTransparent = isTransparent;
    update();
}

void TitleBar::setTitleIcon(QString filePath, QSize IconSize)
{
    // A missing or unreadable file gives a null pixmap: the label then shows nothing.
    const QPixmap titleIcon(filePath);
    m_pIcon->setPixmap(titleIcon.isNull() ? titleIcon
                                          : titleIcon.scaled(IconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void TitleBar::setTitleContent(QString titleContent, int titleFontSize)
{
    QFont font = m_pTitleContent->font();
    font.setPointSize(titleFontSize);
    m_pTitleContent->setFont(font);
    m_pTitleContent->setText(titleContent);
    m_titleContent = titleContent;
}

void TitleBar::setTitleWidth(int width)
{
    setFixedWidth(width);
}

void TitleBar::setButtonType(TitleButtonType buttonType)
{
    // Only hides: a button hidden by an earlier type stays hidden.
    m_buttonType = buttonType;
    switch (buttonType) {
    case MIN_BUTTON:
        m_pButtonRestore->setVisible(false);
        m_pButtonMax->setVisible(false);
        break;
    case MIN_MAX_BUTTON:
        m_pButtonRestore->setVisible(false);
        break;
    case ONLY_CLOSE_BUTTON:
        m_pButtonMin->setVisible(false);
        m_pButtonRestore->setVisible(false);
        m_pButtonMax->setVisible(false);
        m_pButtonSet->setVisible(false);
        break;
    }
}

void TitleBar::styleLoneCloseButton()
{
    m_pButtonClose->setIcon(QIcon(":/img/closed_normal.svg"));
    m_pButtonClose->setFixedSize(40, 40);
    m_pButtonClose->setIconSize(QSize(20, 20));
    m_pButtonClose->setToolTip(QString::fromUtf8("关闭"));
    m_pButtonClose->setStyleSheet("QPushButton{background:rgba(247,247,247,255);border-radius:8px;}"
                                  "QPushButton:hover{background:rgba(227,227,227,255);}"
                                  "QPushButton:pressed{background:rgba(207,207,207,255);}");
}

void TitleBar::setTitleRoll()
{
    connect(&m_titleRollTimer, SIGNAL(timeout()), this, SLOT(onRollTitle()));
    m_titleRollTimer.start(200);
}

void TitleBar::setWindowBorderWidth(int borderWidth)
{
    m_windowBorderWidth = borderWidth;
}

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

void TitleBar::loadStyleSheet(const QString& sheetName)
{
    QFile file(sheetName);
    if (!file.open(QFile::ReadOnly))
        return;
    QString styleSheet = this->styleSheet();
    styleSheet += QLatin1String(file.readAll());
    setStyleSheet(styleSheet);
}

void TitleBar::initControl()
{
    // Created without a parent: adding them to the layout below makes them our children.
    m_pIcon = new QLabel;
    m_pTitleContent = new QLabel;
    m_pButtonMin = new QPushButton;
    m_pButtonRestore = new QPushButton;
    m_pButtonMax = new QPushButton;
    m_pButtonClose = new QPushButton;
    m_pButtonSet = new QPushButton;

    m_pIcon->resize(32, 32);
    m_pTitleContent->setObjectName("TitleContent");

    auto* titleLayout = new QHBoxLayout(this);
    titleLayout->setObjectName("titleLayout");
    titleLayout->addWidget(m_pIcon);
    titleLayout->addWidget(m_pTitleContent);
    titleLayout->addWidget(m_pButtonSet);
    titleLayout->addWidget(m_pButtonMin);
    titleLayout->addWidget(m_pButtonRestore);
    titleLayout->addWidget(m_pButtonMax);
    titleLayout->addWidget(m_pButtonClose);
    titleLayout->setContentsMargins(10, 10, 30, 0);
    titleLayout->setSpacing(10);

    m_pTitleContent->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
}

void TitleBar::initConnections()
{
    connect(m_pButtonMin, SIGNAL(clicked()), this, SLOT(onButtonMinClicked()));
    connect(m_pButtonRestore, SIGNAL(clicked()), this, SLOT(onButtonRestoreClicked()));
    connect(m_pButtonMax, SIGNAL(clicked()), this, SLOT(onButtonMaxClicked()));
    connect(m_pButtonClose, SIGNAL(clicked()), this, SLOT(onButtonCloseClicked()));
    connect(m_pButtonSet, SIGNAL(clicked()), this, SLOT(onButtonSetClicked()));
}

void TitleBar::onButtonMinClicked()
{
    emit signalButtonMinClicked();
}

// The buttons are swapped before the signal goes out, so the host already sees the new state.
void TitleBar::onButtonRestoreClicked()
{
    m_pButtonRestore->setVisible(false);
    m_pButtonMax->setVisible(true);
    emit signalButtonRestoreClicked();
}

void TitleBar::onButtonMaxClicked()
{
    m_pButtonMax->setVisible(false);
    m_pButtonRestore->setVisible(true);
    emit signalButtonMaxClicked();
}

void TitleBar::onButtonCloseClicked()
{
    emit signalButtonCloseClicked();
}

void TitleBar::onButtonSetClicked()
{
    emit signalButtonSetClicked();
}

void TitleBar::onRollTitle()
{
    // One position for every title bar: they scroll in step.
    static int nPos = 0;
    if (nPos > m_titleContent.length())
        nPos = 0;
    m_pTitleContent->setText(m_titleContent.mid(nPos));
    ++nPos;
}

void TitleBar::paintEvent(QPaintEvent* event)
{
    if (!m_isTransparent) {
        QPainterPath pathBack;
        pathBack.setFillRule(Qt::WindingFill);
        pathBack.addRoundedRect(QRect(0, 0, width(), height()), 18.0, 18.0, Qt::AbsoluteSize);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(pathBack, QBrush(QColor(m_colorR, m_colorG, m_colorB, 255)));
    }

    // Follow the host's width as it is maximised, restored or resized.
    const int hostWidth = parentWidget()->width() - m_windowBorderWidth;
    if (width() != hostWidth)
        setFixedWidth(hostWidth);

    QWidget::paintEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_buttonType == MIN_MAX_BUTTON) {
        if (isShown(m_pButtonMax))
            onButtonMaxClicked();
        else
            onButtonRestoreClicked();
    }
    // QWidget turns the double-click into a press: after a restore it starts a drag.
    QWidget::mouseDoubleClickEvent(event);
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    // A maximised host is not dragged.
    if (m_buttonType != MIN_MAX_BUTTON || isShown(m_pButtonMax)) {
        m_isPressed = true;
        m_startMovePos = event->globalPos();
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_isPressed) {
        const QPoint movePoint = event->globalPos() - m_startMovePos;
        const QPoint widgetPos = parentWidget()->pos();
        m_startMovePos = event->globalPos();
        parentWidget()->move(widgetPos + movePoint);
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_isPressed = false;
    QWidget::mouseReleaseEvent(event);
}
