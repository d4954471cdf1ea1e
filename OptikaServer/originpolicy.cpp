#include "originpolicy.h"

#include "bridgesettings.h"

#include <QRegularExpression>

namespace {

bool matchesWhole(const char* pattern, const QByteArray& origin)
{
    const QRegularExpression re(QString::fromLatin1(pattern));
    return re.match(QString::fromLatin1(origin)).hasMatch();
}

} // namespace

bool isWebOrigin(const QByteArray& origin)
{
    // Browsers serialise an origin in lower case, without path or trailing slash.
    return matchesWhole(R"(^https?://([a-z0-9-]+(\.[a-z0-9-]+)*|\[[0-9a-f:.]+\])(:[0-9]{1,5})?$)", origin);
}

bool isLoopbackPage(const QByteArray& origin)
{
    return matchesWhole(R"(^http://(127\.0\.0\.1|localhost|\[::1\])(:[0-9]{1,5})?$)", origin);
}

std::vector<PageAddress> loopbackPageAddresses(const QByteArray& origin)
{
    if (!isLoopbackPage(origin))
        return {};
    QByteArray rest = origin.mid(int(sizeof("http://")) - 1);
    QByteArray port = "80";
    const int colon = rest.lastIndexOf(':');
    if (colon >= 0 && rest.indexOf(']', colon) < 0) {
        port = rest.mid(colon + 1);
        rest = rest.left(colon);
    }
    if (rest == "localhost")
        return { { "127.0.0.1", port }, { "::1", port } }; // the browser may have reached either
    if (rest == "[::1]")
        return { { "::1", port } };
    return { { rest, port } };
}

OriginDecision decideOrigin(const QByteArray& origin, PeerAccount peer, const BridgeSettings& admin,
                            std::optional<bool> remembered, PageHolder pageHolder)
{
    switch (peer) {
    case PeerAccount::Other:
        return { OriginDecision::Refuse, "the peer belongs to another account" };
    case PeerAccount::UnknownLocal:
        return { OriginDecision::Refuse, "the peer's account is not known" };
    case PeerAccount::Same:
    case PeerAccount::Remote:
        break;
    }
    if (!admin.deniedOrigin.isEmpty() && origin == admin.deniedOrigin.toUtf8())
        return { OriginDecision::Refuse, "the origin is DeniedOrigin" };
    if (!admin.allowedOrigins.isEmpty()) {
        for (const QString& allowed : admin.allowedOrigins) {
            if (origin == allowed.toUtf8())
                return { OriginDecision::Allow, QString() };
        }
        return { OriginDecision::Refuse, "the origin is not in AllowedOrigins" };
    }
    const bool remote = peer == PeerAccount::Remote;
    if (origin.isEmpty()) {
        if (!remote)
            return { OriginDecision::Allow, QString() };
        return { OriginDecision::Refuse, "no Origin header, and not from this account" };
    }
    if (isLoopbackPage(origin)) {
        // From another machine, "localhost" is that machine's: a page we cannot name.
        if (remote)
            return { OriginDecision::Refuse, "a loopback page of another machine" };
        if (pageHolder == PageHolder::This)
            return { OriginDecision::Allow, QString() };
        // Served by another account, or by nobody now: the user decides, each time.
        return { OriginDecision::Ask, QString(), false };
    }
    if (!isWebOrigin(origin))
        return { OriginDecision::Refuse, "the origin names no web site" };
    if (remote) {
        if (admin.askRemotePages)
            return { OriginDecision::Ask, QString(), false };
        return { OriginDecision::Refuse, "a page on another machine, and not in AllowedOrigins" };
    }
    if (remembered)
        return *remembered ? OriginDecision { OriginDecision::Allow, QString() }
                           : OriginDecision { OriginDecision::Refuse, "the user refused this site" };
    return { OriginDecision::Ask, QString() };
}
