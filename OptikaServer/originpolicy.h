#ifndef ORIGINPOLICY_H
#define ORIGINPOLICY_H

#include <QByteArray>
#include <QString>

#include <optional>

class BridgeSettings;

// Who a connection comes from, as far as this machine can tell.
enum class PeerAccount
{
    Same, // a program of the account that runs the bridge
    Other, // a program of another account: never trusted
    UnknownLocal, // a loopback peer whose socket is not listed (gone, or hidden): not trusted
    Remote // another machine (the listeners serve more than loopback)
};

// What becomes of a connection.
struct OriginDecision
{
    enum Verdict
    {
        Allow,
        Refuse,
        Ask // the person at the desk decides
    };
    Verdict verdict;
    QString why; // for a refusal, on standard error
};

// The connection policy: other accounts refused; then the administrator's lists, which
// win over everything else; then clients without an Origin header (not browsers) and
// pages of this machine (http://127.0.0.1, localhost, [::1], any port), admitted from
// the same account only; the user's remembered answer; and for any other web site,
// the user is asked. `null` and anything that is not an http
// or https origin are refused: no one can tell the user which site that is.
// remembered: the user's earlier answer for this origin, if any.
OriginDecision decideOrigin(const QByteArray& origin, PeerAccount peer, const BridgeSettings& admin,
                            std::optional<bool> remembered);

// scheme://host[:port] with an http or https scheme, as browsers send it.
bool isWebOrigin(const QByteArray& origin);
bool isLoopbackPage(const QByteArray& origin);

#endif // ORIGINPOLICY_H
