#ifndef SITENAME_H
#define SITENAME_H

#include <QByteArray>
#include <QString>

// The parts of a web origin (scheme://host[:port]) that a person must see and that a
// site cannot choose freely.
struct SiteName
{
    QString scheme; // "https"
    QString host; // "www.bank.example.co.uk"; an IPv6 address in brackets
    QString port; // "8443", or empty
    // The part of the host bought as a whole (the public suffix and one label more:
    // "example.co.uk"), from the Public Suffix List; the whole host where there is none
    // (an address, "localhost", a suffix alone).
    QString registrable;

    static SiteName of(const QByteArray& origin);
    // The key under which a site and all its subdomains count as one: its registrable
    // domain; for an address or a name without one (localhost), the host and port, as
    // each port there may be another account's server.
    QString key() const { return named ? registrable : host + ":" + port; }
    bool named = false; // the registrable domain is from the list
};

#endif // SITENAME_H
