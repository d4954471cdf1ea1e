#include "siteprompt.h"

#include "titlebar.h"
#include "uiresources.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
const char* const kTextStyle = "font-family:SourceHanSansSC-Medium,sourceHanSansSC;font-weight:500;"
                               "color:rgba(0,26,46,1);font-size:16px";
const char* const kHintStyle = "font-family:SourceHanSansSC-Normal,sourceHanSansSC;"
                               "color:rgba(65,77,104,1);font-size:12px";
const char* const kRememberStyle = "font-family:SourceHanSansSC-Medium,sourceHanSansSC;"
                                   "color:rgba(65,77,104,1);font-size:14px";
const char* const kButtonStyle
    = "QPushButton{font-family:SourceHanSansSC-Medium,sourceHanSansSC;font-size:14px;"
      "background-color:rgb(192,192,192);border-radius:8px;}"
      "QPushButton:hover{background-color:rgb(202,235,216);}"
      "QPushButton:pressed{background-color:rgb(14,135,228);padding-left:3px;padding-top:3px;}";
} // namespace

SitePrompt::SitePrompt(const QString& origin, int seconds)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_origin(origin)
{
    initUiResources();
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false); // the capture window's close ends the bridge, not this one
    setWindowTitle(QString::fromUtf8("网站请求"));
    setWindowIcon(QIcon(":/img/Vserver.svg"));
    initUI(seconds);

    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] { finish(false, false); });
    m_timeLimit.start(seconds * 1000);
}

void SitePrompt::initUI(int seconds)
{
    resize(440, 230);
    QPalette pal(palette());
    pal.setColor(QPalette::Window, Qt::white);
    setAutoFillBackground(true);
    setPalette(pal);

    m_titleBar = new TitleBar(this);
    m_titleBar->setTitleIcon(":/img/Vserver.svg", QSize(32, 32));
    m_titleBar->setTitleContent(QString::fromUtf8("网站请求"), 9);
    m_titleBar->setButtonType(ONLY_CLOSE_BUTTON);
    m_titleBar->styleLoneCloseButton();
    connect(m_titleBar, &TitleBar::signalButtonCloseClicked, this, [this] { finish(false, false); });

    // Plain text: the origin is the page's own words.
    auto* question = new QLabel;
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    question->setText(QString::fromUtf8("网站 %1 请求使用文档摄像头").arg(m_origin));
    question->setStyleSheet(kTextStyle);

    auto* hint = new QLabel(QString::fromUtf8("%1 秒内未选择将自动拒绝。").arg(seconds));
    hint->setStyleSheet(kHintStyle);

    rememberBox = new QCheckBox(QString::fromUtf8("记住"));
    rememberBox->setChecked(true);
    rememberBox->setStyleSheet(kRememberStyle);
    allowButton = new QPushButton(QString::fromUtf8("允许"));
    refuseButton = new QPushButton(QString::fromUtf8("拒绝"));
    for (QPushButton* button : { allowButton, refuseButton }) {
        button->setFixedSize(100, 36);
        button->setStyleSheet(kButtonStyle);
    }
    refuseButton->setDefault(true); // Enter does not hand the camera over
    connect(allowButton, &QPushButton::clicked, this, [this] { finish(true, rememberBox->isChecked()); });
    connect(refuseButton, &QPushButton::clicked, this, [this] { finish(false, rememberBox->isChecked()); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(rememberBox);
    buttons->addStretch();
    buttons->addWidget(allowButton);
    buttons->addWidget(refuseButton);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(24, 8, 24, 20);
    content->addWidget(question);
    content->addWidget(hint);
    content->addStretch();
    content->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addLayout(content);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void SitePrompt::withdraw()
{
    finish(false, false);
}

void SitePrompt::finish(bool allowed, bool remember)
{
    if (m_done)
        return;
    m_done = true;
    m_timeLimit.stop();
    emit answered(allowed, remember);
    close();
}
