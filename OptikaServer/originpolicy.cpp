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

OriginDecision decideOrigin(const QByteArray& origin, PeerAccount peer, const BridgeSettings& admin,
                            std::optional<bool> remembered)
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
    if (origin.isEmpty()) {
        if (peer == PeerAccount::Same)
            return { OriginDecision::Allow, QString() };
        return { OriginDecision::Refuse, "no Origin header, and not from this account" };
    }
    if (isLoopbackPage(origin)) {
        if (peer == PeerAccount::Same)
            return { OriginDecision::Allow, QString() };
        // From another machine, "localhost" is that machine's: a page we cannot name.
        return { OriginDecision::Refuse, "a loopback page of another machine" };
    }
    if (!isWebOrigin(origin))
        return { OriginDecision::Refuse, "the origin names no web site" };
    if (remembered)
        return *remembered ? OriginDecision { OriginDecision::Allow, QString() }
                           : OriginDecision { OriginDecision::Refuse, "the user refused this site" };
    return { OriginDecision::Ask, QString() };
}
