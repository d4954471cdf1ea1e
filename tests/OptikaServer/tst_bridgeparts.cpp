// The bridge's own pieces on the offscreen platform: the site prompt's window, keys
// and answers, the connection policy, how often a site may ask, where the remembered
// answers are kept, and console text.
#include "bridgesettings.h"
#include "consoletext.h"
#include "originpolicy.h"
#include "promptlimiter.h"
#include "rememberedsites.h"
#include "sitename.h"
#include "siteprompt.h"
#include "titlebar.h"

#include <QScreen>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Calls the bridge's classes directly and checks what they return, emit or write. Prompt tests
// mostly get a live window from show(), which pairs the prompt with a recorder of its answers; a
// test then answers it, withdraws it or lets its time run out. Slots ending in _data fill a table,
// and Qt Test runs the slot of the same name once for each row. Tests of pauses, connection
// decisions and remembered answers pass in times, peers and file paths, so they need no real
// waiting or second machine. Apart from the path mode set in initTestCase(), each test builds the
// objects it uses.
class TestBridgeParts : public QObject
{
    Q_OBJECT

    // A prompt whose answer is caught; the prompt deletes itself once answered.
    struct Shown
    {
        // Becomes null when the prompt is deleted, so a test can check for that and never follows
        // a dangling pointer.
        QPointer<SitePrompt> prompt;
        // Held by pointer because a QSignalSpy cannot be copied or moved, while Shown is returned
        // by value. It outlives the prompt, so its recorded answers can still be read after the
        // prompt is gone.
        std::unique_ptr<QSignalSpy> answers;
    };

    // With armed true, this returns once the prompt reports ready(); with false it returns
    // straight after show(), so the caller meets the prompt while it does not yet accept 允许. The
    // seconds go to the prompt as its time limit.
    static Shown show(int seconds = 30, const QString& origin = "https://example.com", bool armed = true)
    {
        Shown s;
        s.prompt = new SitePrompt(origin, seconds);
        // Connected before the prompt is shown, so that no answer can be missed.
        s.answers = std::make_unique<QSignalSpy>(s.prompt.data(), &SitePrompt::answered);
        s.prompt->show();
        QElapsedTimer waited;
        waited.start();
        // qWait() runs the event loop, so the prompt's own timers go on. The prompt may delete
        // itself meanwhile, hence the null check before ready(). After 20 seconds the loop gives
        // up, and the caller's checks have to notice.
        while (armed && s.prompt && !s.prompt->ready() && waited.elapsed() < 20000)
            QTest::qWait(20);
        return s;
    }

    static QStringList labelTexts(const QWidget* widget)
    {
        QStringList texts;
        // Searches nested children too. The texts come in the order of the object tree, not of the
        // layout, and promptLooksLikeTheApplication() relies on which labels are neighbours.
        for (const QLabel* label : widget->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }

private slots:
    // Has to run before anything asks QStandardPaths for a writable place: from here on it gives
    // test directories instead of the real user's.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void promptLooksLikeTheApplication()
    {
        Shown s = show();
        QVERIFY(QTest::qWaitForWindowExposed(s.prompt.data()));
        QVERIFY(s.prompt->windowFlags() & Qt::FramelessWindowHint);
        auto* title = s.prompt->findChild<TitleBar*>();
        QVERIFY(title);
        QCOMPARE(title->m_pTitleContent->text(), QString::fromUtf8("网站请求"));
        // isVisibleTo() tells whether the button would show along with its title bar, whatever the
        // state of the window itself.
        QVERIFY(!title->m_pButtonMin->isVisibleTo(title) && title->m_pButtonClose->isVisibleTo(title));
        const QStringList texts = labelTexts(s.prompt);
        const int site = texts.indexOf("https://example.com"); // a line of its own
        // Greater than 0, not merely found: the comparison below starts one label earlier, so the
        // origin needs a label before it.
        QVERIFY(site > 0);
        QCOMPARE(texts.mid(site - 1, 3),
                 (QStringList { QString::fromUtf8("网站"), "https://example.com",
                                QString::fromUtf8("请求使用文档摄像头并拍摄照片") }));
        QCOMPARE(s.prompt->allowButton->text(), QString::fromUtf8("允许"));
        QCOMPARE(s.prompt->refuseButton->text(), QString::fromUtf8("拒绝"));
        QCOMPARE(s.prompt->rememberBox->text(), QString::fromUtf8("记住"));
        QVERIFY(s.prompt->rememberBox->isChecked());
        // With this attribute, closing the prompt as the last such window could end the whole
        // application.
        QVERIFY(!s.prompt->testAttribute(Qt::WA_QuitOnClose));
        s.prompt->withdraw();

        // Where the answer cannot be kept, "记住" is not offered.
        auto* once = new SitePrompt("http://127.0.0.1:9999", 30, false);
        // This prompt is never shown, so a plain isVisible() would be false for every child and
        // prove nothing. The box must also be unchecked, because its state becomes the second
        // value of the answer.
        QVERIFY(!once->rememberBox->isVisibleTo(once) && !once->rememberBox->isChecked());
        once->withdraw();
    }

    // Enter is 允许 and Escape 拒绝, with "记住" as it stands; neither 允许 nor Enter
    // counts while the prompt has only just come up.
    void promptKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("armed");
        // The number of answers expected right after the key. Where it is 0, the "allowed" column
        // is not looked at.
        QTest::addColumn<int>("answers");
        QTest::addColumn<bool>("allowed");
        // The cast matters: Qt Test requires the value's type to match the column's exactly, and
        // the column is int.
        QTest::newRow("Enter") << int(Qt::Key_Return) << true << 1 << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << 1 << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true << 1 << false;
        QTest::newRow("Enter as it comes up") << int(Qt::Key_Return) << false << 0 << false;
        QTest::newRow("Escape as it comes up") << int(Qt::Key_Escape) << false << 1 << false;
    }

    void promptKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, armed);
        QFETCH(int, answers);
        QFETCH(bool, allowed);
        Shown s = show(30, "https://example.com", armed);
        QVERIFY(QTest::qWaitForWindowActive(s.prompt.data()));
        // Confirms the starting state of the row. For an unarmed row the window must have become
        // active before the prompt got ready, or the key would test the wrong case.
        QCOMPARE(s.prompt->ready(), armed);
        if (!armed)
            s.prompt->allowButton->click(); // a click as it comes up is no answer either
        // In the unarmed Escape row the click above must have left nothing behind: the single
        // answer counted below is the one from Escape.
        QTest::keyClick(s.prompt.data(), Qt::Key(key));
        QCOMPARE(s.answers->size(), answers);
        // The answer is (allowed, remember); remember is true here because the box starts checked.
        // With no answer the prompt is still open and must be withdrawn, or it would linger into
        // the next row.
        if (answers)
            QCOMPARE(s.answers->first(), (QVariantList { allowed, true }));
        else
            s.prompt->withdraw();
    }

    // However long the origin, the prompt, its buttons and the site's registrable
    // domain are on the screen, and the prompt is centred at its final size.
    void promptFitsTheScreen()
    {
        // More than 200 characters that begin like a bank's address, while the domain that counts,
        // evil-site.co.uk, comes last. Cutting off the end would hide exactly that part.
        const QString origin = "https://www.bank-of-example.com." + QString("a").repeated(150)
            + ".secure-login-verify.evil-site.co.uk:8443";
        Shown s = show(30, origin, false);
        QVERIFY(QTest::qWaitForWindowExposed(s.prompt.data()));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = s.prompt->frameGeometry();
        QVERIFY2(
            screen.contains(frame),
            qPrintable(QString("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        // One pixel of tolerance, since QRect::center() rounds to whole pixels and an odd size
        // cannot sit exactly in the middle of an even one.
        QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
        // The casts give the braced list one element type; the four pointers are of different
        // classes.
        for (QWidget* button :
             { static_cast<QWidget*>(s.prompt->allowButton), static_cast<QWidget*>(s.prompt->refuseButton),
               static_cast<QWidget*>(s.prompt->rememberBox),
               static_cast<QWidget*>(s.prompt->findChild<TitleBar*>()->m_pButtonClose) }) {
            // Buttons may sit inside nested widgets, so the corner is mapped into the prompt's
            // coordinates before comparing with its rect().
            const QRect shown(button->mapTo(s.prompt, QPoint(0, 0)), button->size());
            QVERIFY(s.prompt->rect().contains(shown));
        }
        const QStringList texts = labelTexts(s.prompt);
        // Looked up by its beginning, because the shortened label no longer equals the origin.
        const auto site
            = std::find_if(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("https://"); });
        QVERIFY(site != texts.end());
        // The registrable domain and port survive at the end, the beginning survives too, and an
        // ellipsis (U+2026) marks the part removed between them.
        QVERIFY(site->endsWith("evil-site.co.uk:8443"));
        QVERIFY(site->startsWith("https://www.bank"));
        QVERIFY(site->contains(QChar(0x2026)));
        s.prompt->withdraw();
    }

    void shownOrigin_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("kept"); // the end that is always shown
        // 164 characters of subdomains, far too wide for the 400 pixels given below.
        const QString sub = "www." + QString("a.").repeated(80);
        QTest::newRow("fits") << "https://example.com" << 800 << "https://example.com";
        QTest::newRow("long subdomains") << "https://" + sub + "example.com" << 400 << "example.com";
        QTest::newRow("with a port") << "https://" + sub + "example.co.uk:8443" << 400 << "example.co.uk:8443";
        // github.io is itself a public suffix, so the site's own name is evil.github.io and
        // "github.io" alone would not be enough to keep.
        QTest::newRow("private suffix") << "https://" + sub + "evil.github.io" << 400 << "evil.github.io";
        // Here the registrable domain has 204 characters and cannot fit in 300 pixels, so it is
        // cut as well and only its last part is promised.
        QTest::newRow("a registrable domain wider than the screen")
            << "https://x." + QString("b").repeated(200) + ".com" << 300 << ".com";
    }

    void shownOrigin()
    {
        QFETCH(QString, origin);
        QFETCH(int, width);
        QFETCH(QString, kept);
        // Widths are pixels in this font. If it is not installed Qt picks another, and the checks
        // still agree because they measure with the same metrics.
        const QFontMetrics metrics(QFont("Noto Sans CJK SC", 12));
        const QString shown = SitePrompt::shownOrigin(origin, metrics, width);
        QVERIFY(metrics.horizontalAdvance(shown) <= width);
        QVERIFY2(shown.endsWith(kept), qPrintable(shown));
        // Compares two truths: the text is unchanged exactly when it fits. This also catches an
        // origin that was shortened without need.
        QCOMPARE(shown == origin, metrics.horizontalAdvance(origin) <= width);
    }

    void siteNames_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("registrable");
        QTest::newRow("subdomain") << QByteArray("https://a.b.example.com") << "a.b.example.com"
                                   << ""
                                   << "example.com";
        // co.uk counts as one suffix, so the registrable domain has three labels here, against two
        // for example.com.
        QTest::newRow("two-label suffix")
            << QByteArray("https://www.shop.example.co.uk:8443") << "www.shop.example.co.uk"
            << "8443"
            << "example.co.uk";
        QTest::newRow("private suffix") << QByteArray("https://evil.github.io") << "evil.github.io"
                                        << ""
                                        << "evil.github.io";
        // An address or localhost has no registrable domain; the whole host takes its place.
        QTest::newRow("address") << QByteArray("http://127.0.0.1:8000") << "127.0.0.1"
                                 << "8000"
                                 << "127.0.0.1";
        // The host keeps its brackets here, whereas loopbackPageAddresses() gives the bare ::1.
        QTest::newRow("IPv6") << QByteArray("http://[::1]:9000") << "[::1]"
                              << "9000"
                              << "[::1]";
        QTest::newRow("localhost") << QByteArray("http://localhost") << "localhost"
                                   << ""
                                   << "localhost";
    }

    void siteNames()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, registrable);
        const SiteName site = SiteName::of(origin);
        QCOMPARE(site.host, host);
        QCOMPARE(site.port, port);
        QCOMPARE(site.registrable, registrable);
    }

    // A site that was not allowed waits before it is asked again, and its subdomains
    // with it; each further such end doubles the wait, up to a day.
    void promptPauses()
    {
        using namespace std::chrono;
        PromptLimiter limiter;
        // Read once; every later moment is computed from it and passed in, so pauses of hours are
        // tested without waiting.
        const auto t0 = PromptLimiter::Clock::now();
        const QString evil = SiteName::of("https://a.evil.example").key();
        QCOMPARE(SiteName::of("https://b.evil.example:444").key(), evil); // a new subdomain is no new site
        QCOMPARE(SiteName::of("https://evil.example").key(), evil);
        // For an address the port tells sites apart, unlike for the domain above, where port 444
        // made no difference.
        QVERIFY(SiteName::of("http://127.0.0.1:9999").key() != SiteName::of("http://127.0.0.1:9998").key());
        QCOMPARE(limiter.pauseLeft(evil, t0), PromptLimiter::Clock::duration::zero());
        limiter.notAllowed(evil, t0);
        QCOMPARE(limiter.pauseLeft(evil, t0), PromptLimiter::Clock::duration(minutes(10)));
        QCOMPARE(limiter.pauseLeft("other.example", t0), PromptLimiter::Clock::duration::zero());
        // Exactly ten minutes later the pause is already over; its end is not part of it.
        QCOMPARE(limiter.pauseLeft(evil, t0 + minutes(10)), PromptLimiter::Clock::duration::zero());
        limiter.notAllowed(evil, t0 + minutes(10));
        QCOMPARE(limiter.pauseLeft(evil, t0 + minutes(10)), PromptLimiter::Clock::duration(minutes(20)));
        // The moment the 20-minute pause begun at t0 + 10 ends. Steps of 25 hours are longer than
        // the longest pause, so each new refusal falls after the previous pause.
        auto t = t0 + minutes(30);
        // These are refusals 3 to 14. The pauses go 40, 80, 160, 320, 640 and 1280 minutes; the
        // next doubling, 2560, exceeds the 1440 minutes of a day and is held there.
        for (int i = 0; i < 12; ++i, t += hours(25))
            limiter.notAllowed(evil, t);
        // The loop leaves t one step beyond the last refusal, so 25 hours are taken off to ask at
        // that very moment, when the full day is left.
        QCOMPARE(limiter.pauseLeft(evil, t - hours(25)), PromptLimiter::Clock::duration(hours(24)));
        limiter.allowed(evil);
        QCOMPARE(limiter.pauseLeft(evil, t), PromptLimiter::Clock::duration::zero());
        // At t the last pause would have run out anyway. That allowed() also clears the count
        // shows only here, where a new refusal costs 10 minutes and not a day.
        limiter.notAllowed(evil, t);
        QCOMPARE(limiter.pauseLeft(evil, t), PromptLimiter::Clock::duration(minutes(10))); // afresh
    }

    void originPolicy_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("peer");
        QTest::addColumn<int>("remembered"); // -1 none, 0 refused, 1 allowed
        QTest::addColumn<bool>("pageOurs");
        QTest::addColumn<bool>("askRemote");
        QTest::addColumn<int>("verdict");
        // Compared only when the verdict is Ask; in other rows it has no effect.
        QTest::addColumn<bool>("rememberable");
        const int same = int(PeerAccount::Same), remote = int(PeerAccount::Remote);
        const int allow = OriginDecision::Allow, refuse = OriginDecision::Refuse, ask = OriginDecision::Ask;
        QTest::newRow("our own loopback page")
            << QByteArray("http://127.0.0.1:8000") << same << -1 << true << false << allow << true;
        // Differs from the row above in who holds the page: the origin's text does not prove that
        // a loopback page is ours, so the user is asked and the answer may not be kept.
        QTest::newRow("a loopback page of another account, or of nobody")
            << QByteArray("http://localhost:9999") << same << -1 << false << false << ask << false;
        QTest::newRow("remembered allowed is not for a loopback page of another")
            << QByteArray("http://127.0.0.1:9999") << same << 1 << false << false << ask << false;
        // Loopback in the origin means the peer's own machine, so even pageOurs does not help, and
        // askRemote does not turn this refusal into a question.
        QTest::newRow("a loopback page from another machine")
            << QByteArray("http://127.0.0.1:8000") << remote << -1 << true << true << refuse << true;
        QTest::newRow("a web site") << QByteArray("https://app.example") << same << -1 << false << false << ask << true;
        QTest::newRow("remembered") << QByteArray("https://app.example") << same << 1 << false << false << allow
                                    << true;
        // An answer remembered for this account does not carry over to a remote peer.
        QTest::newRow("remote, remembered allowed")
            << QByteArray("https://app.example") << remote << 1 << false << false << refuse << true;
        // The administrator's setting changes the refusal into a question, but the remembered yes
        // is still not used and the new answer is not kept either.
        QTest::newRow("remote, the administrator asks")
            << QByteArray("https://app.example") << remote << 1 << false << true << ask << false;
        QTest::newRow("remote, no origin") << QByteArray() << remote << -1 << false << true << refuse << true;
        QTest::newRow("no origin, this account") << QByteArray() << same << -1 << false << false << allow << true;
    }

    void originPolicy()
    {
        QFETCH(QByteArray, origin);
        QFETCH(int, peer);
        QFETCH(int, remembered);
        QFETCH(bool, pageOurs);
        QFETCH(bool, askRemote);
        QFETCH(int, verdict);
        QFETCH(bool, rememberable);
        BridgeSettings admin;
        admin.askRemotePages = askRemote;
        // Turns the column into the optional that decideOrigin() takes: -1 is no answer, 0 is
        // false, 1 is true.
        const std::optional<bool> answer = remembered < 0 ? std::nullopt : std::optional<bool>(remembered == 1);
        const OriginDecision decision
            = decideOrigin(origin, PeerAccount(peer), admin, answer, pageOurs ? PageHolder::This : PageHolder::Other);
        QCOMPARE(int(decision.verdict), verdict);
        if (verdict == OriginDecision::Ask)
            QCOMPARE(decision.rememberable, rememberable);
        // The administrator's list holds for remote peers too.
        admin.allowedOrigins = QStringList { QString::fromUtf8(origin) };
        // Runs for every row with an origin, whatever its verdict above. PageHolder::Other makes
        // sure that our own loopback page is not allowed again merely because of its holder. A
        // connection without an origin has nothing to list.
        if (!origin.isEmpty())
            QCOMPARE(int(decideOrigin(origin, PeerAccount(peer), admin, answer, PageHolder::Other).verdict),
                     int(OriginDecision::Allow));
    }

    void loopbackPageAddresses_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArrayList>("addresses");
        QTest::newRow("IPv4") << QByteArray("http://127.0.0.1:8000") << QByteArrayList { "127.0.0.1 8000" };
        QTest::newRow("IPv6") << QByteArray("http://[::1]:9000") << QByteArrayList { "::1 9000" };
        // localhost may mean either family, so both are expected, IPv4 first; the comparison below
        // is sensitive to order.
        QTest::newRow("localhost, either")
            << QByteArray("http://localhost:8080") << QByteArrayList { "127.0.0.1 8080", "::1 8080" };
        QTest::newRow("default port") << QByteArray("http://localhost") << QByteArrayList { "127.0.0.1 80", "::1 80" };
        // The host is loopback, but with https no address is returned.
        QTest::newRow("not a loopback page") << QByteArray("https://127.0.0.1:8000") << QByteArrayList {};
    }

    void loopbackPageAddresses()
    {
        QFETCH(QByteArray, origin);
        QFETCH(QByteArrayList, addresses);
        QByteArrayList got;
        // The leading :: is needed because this slot has the same name and would hide the free
        // function. consoleText() below does the same.
        for (const PageAddress& page : ::loopbackPageAddresses(origin))
            got << page.host + " " + page.port;
        QCOMPARE(got, addresses);
    }

    void promptAnswers_data()
    {
        // Words separated by spaces, carried out in turn: "forget allow" first unchecks the box
        // and then clicks 允许.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("remember");
        QTest::newRow("allow") << "allow" << true << true;
        QTest::newRow("refuse") << "refuse" << false << true;
        QTest::newRow("allow, not remembered") << "forget allow" << true << false;
        QTest::newRow("refuse, not remembered") << "forget refuse" << false << false;
        // Closing and withdrawing refuse this time only: remember is false although the box is
        // still checked.
        QTest::newRow("title bar close") << "close" << false << false;
        QTest::newRow("withdrawn") << "withdraw" << false << false;
    }

    void promptAnswers()
    {
        QFETCH(QString, action);
        QFETCH(bool, allowed);
        QFETCH(bool, remember);
        Shown s = show();
        for (const QString& step : action.split(' ')) {
            if (step == "forget")
                s.prompt->rememberBox->setChecked(false);
            else if (step == "allow")
                s.prompt->allowButton->click();
            else if (step == "refuse")
                s.prompt->refuseButton->click();
            else if (step == "close")
                s.prompt->findChild<TitleBar*>()->m_pButtonClose->click();
            else
                s.prompt->withdraw();
        }
        // Counted without waiting, so the answer must be emitted during the click or withdraw()
        // itself. The deletion may follow later, which is why it gets a waiting check.
        QCOMPARE(s.answers->size(), 1);
        QCOMPARE(s.answers->first(), (QVariantList { allowed, remember }));
        QTRY_VERIFY(s.prompt.isNull()); // gone once answered
    }

    void promptWithoutAnswerRefusesOnce()
    {
        // Not waiting for ready() matters: the one second could run out inside show(), and wait()
        // below only notices an answer that arrives while it is waiting.
        Shown s = show(1, "https://example.com", false);
        QVERIFY(s.answers->wait(20000));
        QCOMPARE(s.answers->first(), (QVariantList { false, false }));
        QTRY_VERIFY(s.prompt.isNull());
        // Checked after the prompt is gone, so a second answer sent on its way out would be
        // counted too.
        QCOMPARE(s.answers->size(), 1);
    }

    // Remembered answers: read and written in the user's file, which is never the
    // administrator's one.
    void rememberedAnswers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("config/Folium/LastSetting.ini");
        QDir().mkpath(QFileInfo(file).path());
        {
            // The inner block destroys this QSettings, which writes the file out before load()
            // reads it.
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue("Bridge/AllowedOrigins", "https://a.example, https://both.example"); // as a hand-edit
            ini.setValue("Bridge/RefusedOrigins", QStringList { "https://r.example", "https://both.example" });
            // Belongs to another part of the settings; it is read again below to show that
            // remember() leaves other keys alone.
            ini.setValue("Settings/FilePath", "/somewhere");
        }
        RememberedSites sites;
        sites.load(file);
        QCOMPARE(sites.answerFor("https://a.example"), std::optional<bool>(true));
        QCOMPARE(sites.answerFor("https://r.example"), std::optional<bool>(false));
        QCOMPARE(sites.answerFor("https://both.example"), std::optional<bool>(false)); // a refusal wins
        QCOMPARE(sites.answerFor("https://new.example"), std::nullopt);

        QVERIFY(sites.remember("https://new.example", true));
        QVERIFY(sites.remember("https://a.example", false)); // changed its mind
        QCOMPARE(sites.answerFor("https://a.example"), std::optional<bool>(false));
        // A second object knows only what is in the file, so this proves the answers were stored
        // and not just held in memory.
        RememberedSites again;
        again.load(file);
        QCOMPARE(again.answerFor("https://new.example"), std::optional<bool>(true));
        QCOMPARE(again.answerFor("https://a.example"), std::optional<bool>(false));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value("Settings/FilePath").toString(), QString("/somewhere"));

        // Without a file of its own, an answer holds for the run and is not written.
        RememberedSites nowhere;
        nowhere.load(QString());
        // The result tells whether the answer was stored, not whether it was taken in: it is false
        // here, yet answerFor() gives the answer.
        QVERIFY(!nowhere.remember("https://new.example", true));
        QCOMPARE(nowhere.answerFor("https://new.example"), std::optional<bool>(true));
    }

    // The user's file also holds the capture settings, as UTF-8 text: an answer written
    // into it keeps their Chinese as it is.
    void rememberingKeepsTheCaptureSettingsText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("LastSetting.ini");
        const QByteArray folder = QString::fromUtf8("/扫描/中文目录").toUtf8();
        {
            // Written as plain bytes, not through QSettings, so the file's encoding is exactly
            // known. The block closes it before load() opens it.
            QFile ini(file);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Settings]\nFilePath=" + folder + "\n");
        }
        RememberedSites sites;
        sites.load(file);
        QVERIFY(sites.remember("https://new.example", true));
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Searches the raw bytes. Reading the value through QSettings could give the right text
        // even if the file now held it in escaped form.
        QVERIFY2(ini.readAll().contains("FilePath=" + folder), "the folder was written back as something else");
    }

    void userFileIsNeverTheAdministrators()
    {
        const QString user = RememberedSites::userFile("/opt/some/where/LastSetting.ini");
        QVERIFY(user.endsWith("/Folium/LastSetting.ini"));
        // If the file passed in is the user's own path, the result is empty, so the two can never
        // be the same file.
        QCOMPARE(RememberedSites::userFile(user), QString());
    }

    void consoleText_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A doubled backslash is one real character: the ESC byte is expected as the four visible
        // characters \x1B.
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("open-optikaUI and more") << QByteArray("open-optikaUI and more");
        QTest::newRow("escape sequence") << QByteArray("a\x1b[2Jb") << QByteArray("a\\x1B[2Jb");
        QTest::newRow("line ends and tab") << QByteArray("1\r2\n3\t") << QByteArray("1\\x0D2\\x0A3\\x09");
        QTest::newRow("delete") << QByteArray("x\x7fy") << QByteArray("x\\x7Fy");
        // C2 9B is well-formed UTF-8 for the control character U+009B, so validity alone is not
        // enough to pass. The literal is split because a hex escape would otherwise swallow the 2
        // that follows.
        QTest::newRow("C1 CSI") << QByteArray("\xc2\x9b"
                                              "2J")
                                << QByteArray("\\xC2\\x9B2J");
        QTest::newRow("lone byte") << QByteArray("\x9b"
                                                 "2J")
                                   << QByteArray("\\x9B2J");
        QTest::newRow("Chinese") << QByteArray("文档摄像头") << QByteArray("文档摄像头");
        QTest::newRow("4-byte UTF-8") << QByteArray("\xf0\x9f\x93\xb7") << QByteArray("\xf0\x9f\x93\xb7");
        // C0 AF is a two-byte spelling of "/", which UTF-8 forbids; both bytes are escaped.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
        // E6 announces three bytes but only two are there, so both are escaped, while the "ok"
        // before them stays.
        QTest::newRow("cut short") << QByteArray("ok\xe6\x96") << QByteArray("ok\\xE6\\x96");
        // These three bytes would encode U+D800, a surrogate, which is not valid in UTF-8.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
        // A backslash is passed through as it is, so shown text cannot be turned back with
        // certainty: \x41 may have been typed that way.
        QTest::newRow("backslash") << QByteArray("a\\x41") << QByteArray("a\\x41");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
    }

    void consoleText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(::consoleText(text.constData())), shown);
    }
};

// The class with Q_OBJECT lives in a .cpp, so the moc output must be included after it or its
// meta-object would be missing at link time.
QTEST_MAIN(TestBridgeParts)
#include "tst_bridgeparts.moc"
