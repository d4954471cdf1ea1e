/*
 * Splits an origin into scheme, host and port by cutting from both ends, then asks the Public
 * Suffix List for the registrable domain. Where there is none, registrable remains the whole host
 * and named stays false, which makes key() use host and port.
 */
#include "sitename.h"

#include <QRegularExpression>

#include <libpsl.h>

namespace {

// The list as the system has it (Debian's publicsuffix), or libpsl's own; loaded once.
const psl_ctx_t* suffixList()
{
    static psl_ctx_t* const list = [] {
        psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : const_cast<psl_ctx_t*>(psl_builtin());
    }();
    return list;
}

} // namespace

SiteName SiteName::of(const QByteArray& origin)
{
    SiteName site;
    QString rest = QString::fromUtf8(origin);
    const int schemeEnd = rest.indexOf(QStringLiteral("://"));
    if (schemeEnd >= 0) {
        site.scheme = rest.left(schemeEnd);
        rest = rest.mid(schemeEnd + 3);
    }
    const int portStart = rest.lastIndexOf(':');
    // In "[::1]" the last colon has a bracket after it and belongs to the address; in "[::1]:8443"
    // it starts the port.
    if (portStart >= 0 && rest.indexOf(']', portStart) < 0) {
        site.port = rest.mid(portStart + 1);
        rest = rest.left(portStart);
    }
    site.host = rest;
    site.registrable = rest;
    static const QRegularExpression address(QStringLiteral("^[0-9.]+$"));
    if (!rest.startsWith('[') && !rest.isEmpty() && !address.match(rest).hasMatch()) {
        const QByteArray host = rest.toLower().toUtf8();
        // The result points into host's buffer, so it is copied while host lives. For a bare
        // suffix such as "co.uk" it is null.
        if (const char* registrable = psl_registrable_domain(suffixList(), host.constData())) {
            site.registrable = QString::fromUtf8(registrable);
            site.named = true;
        }
    }
    return site;
}
