#ifndef ORIGINPOLICY_H
#define ORIGINPOLICY_H

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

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
    // Ask: the answer may be remembered ("记住"). Not for a loopback page that is not the
    // user's (whoever holds its port may change) nor for a peer on another machine.
    bool rememberable = true;
};

// Whose server a page of this machine (http://127.0.0.1:PORT, localhost, [::1]) comes
// from: the account that listens on its port.
enum class PageHolder
{
    This, // every listener on the page's addresses and port is this account's
    Other, // another account's, or nobody's
};

// The connection policy: other accounts refused; then the administrator's lists, which
// win over everything else; then clients without an Origin header (not browsers),
// admitted from the same account only; pages of this machine (http://127.0.0.1,
// localhost, [::1], any port) admitted from the same account when that account also
// serves the page (pageHolder), and otherwise asked about like any other site; `null`
// and anything that is not an http or https origin refused: no one can tell the user
// which site that is. Peers on other machines get no more: the administrator's lists,
// or the prompt where the administrator asks for it, never the remembered answers.
// Then the user's remembered answer; and for any other web site, the user is asked.
// remembered: the user's earlier answer for this origin, if any.
OriginDecision decideOrigin(const QByteArray& origin, PeerAccount peer, const BridgeSettings& admin,
                            std::optional<bool> remembered, PageHolder pageHolder);

// scheme://host[:port] with an http or https scheme, as browsers send it.
bool isWebOrigin(const QByteArray& origin);
bool isLoopbackPage(const QByteArray& origin);
// Where a loopback page's server listens: its addresses (both for localhost) and port.
struct PageAddress
{
    QByteArray host;
    QByteArray port;
};
std::vector<PageAddress> loopbackPageAddresses(const QByteArray& origin);

#endif // ORIGINPOLICY_H
