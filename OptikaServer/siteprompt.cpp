/*
 * Shows a window asking whether a site may use the camera and emits one answer. The constructor
 * builds the widgets and starts the time limit, while showEvent() starts a second timer that
 * enables the allow button. The buttons, their keys, the title bar's close, the time limit and
 * withdraw() all lead to finish(), which lets the first of them through and closes the window.
 */
#include "siteprompt.h"

#include "sitename.h"
#include "titlebar.h"
#include "uiresources.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 24;
const char* const kTextStyle = "font-family:SourceHanSansSC-Medium,sourceHanSansSC;font-weight:500;"
                               "color:rgba(0,26,46,1);font-size:16px";
const char* const kSiteStyle = "font-family:SourceHanSansSC-Bold,sourceHanSansSC;font-weight:700;"
                               "color:rgba(0,26,46,1);font-size:16px";
const char* const kHintStyle = "font-family:SourceHanSansSC-Normal,sourceHanSansSC;"
                               "color:rgba(65,77,104,1);font-size:12px";
const char* const kRememberStyle = "font-family:SourceHanSansSC-Medium,sourceHanSansSC;"
                                   "color:rgba(65,77,104,1);font-size:14px";
const char* const kButtonStyle
    = "QPushButton{font-family:SourceHanSansSC-Medium,sourceHanSansSC;font-size:14px;"
      "background-color:rgb(192,192,192);border-radius:8px;}"
      "QPushButton:hover{background-color:rgb(202,235,216);}"
      "QPushButton:pressed{background-color:rgb(14,135,228);padding-left:3px;padding-top:3px;}"
      "QPushButton:disabled{background-color:rgb(224,224,224);color:rgb(140,140,140);}";
} // namespace

SitePrompt::SitePrompt(const QString& origin, int seconds, bool rememberable)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_origin(origin)
{
    initUiResources();
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString::fromUtf8("网站请求"));
    setWindowIcon(QIcon(":/img/Vserver.svg"));
    initUI(seconds, rememberable);

    // The limit runs from construction, not from the moment the window appears; the wait for the
    // allow button runs from showEvent().
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] { finish(false, false); });
    m_timeLimit.start(seconds * 1000);
    m_arm.setSingleShot(true);
    connect(&m_arm, &QTimer::timeout, this, [this] { allowButton->setEnabled(true); });
}

QString SitePrompt::shownOrigin(const QString& origin, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(origin) <= width)
        return origin;
    // Only what comes before the registrable domain is shortened: "a.b.c…y.z.bank.example".
    const SiteName site = SiteName::of(origin.toUtf8());
    const QString head = site.scheme + "://";
    const QString tail = site.registrable + (site.port.isEmpty() ? QString() : ":" + site.port);
    // The registrable domain may differ from the host in case, as it was looked up in lower case;
    // just its length is used here.
    const QString sub = site.host.left(site.host.size() - site.registrable.size());
    const int room = width - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
    // sub is empty for an address or a name without a registrable domain. Then, or when too little
    // room is left for sub, the whole origin is shortened in the middle.
    if (sub.isEmpty() || room <= metrics.horizontalAdvance(QStringLiteral("……")))
        return metrics.elidedText(origin, Qt::ElideMiddle, width); // a registrable domain wider than the screen
    return head + metrics.elidedText(sub, Qt::ElideMiddle, room) + tail;
}

void SitePrompt::initUI(int seconds, bool rememberable)
{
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

    // "网站 <origin> 请求使用文档摄像头并拍摄照片", the site on a line of its own. Plain text: the
    // origin is the page's own words.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    auto* site = new QLabel;
    site->setTextFormat(Qt::PlainText);
    site->setStyleSheet(kSiteStyle);
    // The style sheet's font is applied on polishing. Without this, fontMetrics() below could
    // measure with the default font and the text would be cut at the wrong width.
    site->ensurePolished();
    // The margins on both sides and 8 pixels to spare come off: a screen 1920 wide leaves 1864 for
    // the origin.
    site->setText(shownOrigin(m_origin, site->fontMetrics(), available.width() - 2 * kMargin - 8));
    site->setToolTip(m_origin);
    auto* before = new QLabel(QString::fromUtf8("网站"));
    auto* after = new QLabel(QString::fromUtf8("请求使用文档摄像头并拍摄照片"));
    for (QLabel* label : { before, after })
        label->setStyleSheet(kTextStyle);

    auto* hint = new QLabel(QString::fromUtf8("%1 秒内未选择将自动拒绝。").arg(seconds));
    hint->setStyleSheet(kHintStyle);

    rememberBox = new QCheckBox(QString::fromUtf8("记住"));
    // When remembering is not offered the box is hidden and also unticked, so the buttons'
    // isChecked() gives false. Otherwise it starts ticked.
    rememberBox->setChecked(rememberable);
    rememberBox->setVisible(rememberable);
    rememberBox->setStyleSheet(kRememberStyle);
    allowButton = new QPushButton(QString::fromUtf8("允许"));
    refuseButton = new QPushButton(QString::fromUtf8("拒绝"));
    for (QPushButton* button : { allowButton, refuseButton }) {
        button->setFixedSize(100, 36);
        button->setStyleSheet(kButtonStyle);
    }
    allowButton->setEnabled(false); // until the prompt has been seen: showEvent
    connect(allowButton, &QPushButton::clicked, this, [this] { finish(true, rememberBox->isChecked()); });
    connect(refuseButton, &QPushButton::clicked, this, [this] { finish(false, rememberBox->isChecked()); });
    // Return is the main key and Enter the one on the keypad. As shortcuts of the window they work
    // whichever of its widgets has the focus.
    for (const int key : { int(Qt::Key_Return), int(Qt::Key_Enter) }) {
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] {
            if (allowButton->isEnabled())
                allowButton->click();
        });
    }
    // Refusing needs no waiting time, so Escape works at once. It clicks the button and so carries
    // the tick of the box, unlike the title bar's close, which remembers nothing.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, refuseButton,
            &QPushButton::click);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(rememberBox);
    buttons->addStretch();
    buttons->addWidget(allowButton);
    buttons->addWidget(refuseButton);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(kMargin, 8, kMargin, 20);
    content->addWidget(before);
    content->addWidget(site);
    content->addWidget(after);
    content->addWidget(hint);
    content->addStretch();
    content->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addLayout(content);

    // Its final size first, then its place: centred, and never beyond the screen.
    setMaximumSize(available.size());
    // Computes the layout before the window is shown, so that minimumSizeHint() below counts the
    // labels.
    layout->activate();
    // 440 x 230 is the least size, grown for a long origin and then cut to the screen: a hint of
    // 600 x 210 gives 600 x 230.
    resize(QSize(440, 230).expandedTo(minimumSizeHint()).boundedTo(available.size()));
    QRect placed(QPoint(0, 0), size());
    placed.moveCenter(available.center());
    move(placed.topLeft());
}

void SitePrompt::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window can be shown more than once. A running wait is not restarted, and an enabled button
    // or an answered prompt needs none.
    if (!m_done && !allowButton->isEnabled() && !m_arm.isActive())
        m_arm.start(kArmMilliseconds);
}

bool SitePrompt::ready() const
{
    return allowButton->isEnabled();
}

// Does nothing once an answer has been given, so it may come late.
void SitePrompt::withdraw()
{
    finish(false, false);
}

void SitePrompt::finish(bool allowed, bool remember)
{
    if (m_done)
        return;
    // Set before the signal, so that a receiver calling withdraw() does not cause a second answer.
    // The signal goes out before close(), which leads to the deletion of this object.
    m_done = true;
    m_timeLimit.stop();
    emit answered(allowed, remember);
    close();
}
