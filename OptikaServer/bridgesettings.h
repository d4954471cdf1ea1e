#ifndef BRIDGESETTINGS_H
#define BRIDGESETTINGS_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// The bridge's security settings: group "Bridge" of LastSetting.ini beside the
// program, read once at start. A missing file or key gives the default.
class BridgeSettings
{
public:
    // Folder of the certificate and key files; the server's working directory.
    QString workDir = QStringLiteral("/opt/apps/com.nimbal/foliumsdk/bin/");
    // Address of the IPv4 listeners; "0.0.0.0" serves every interface.
    QString listenAddress = QStringLiteral("127.0.0.1");
    // A connection whose Origin header equals this is refused; empty: none.
    QString deniedOrigin;
    // When not empty, only these origins are admitted.
    QStringList allowedOrigins;
    // Pages on other machines that AllowedOrigins does not name: asked about (each time,
    // never remembered) rather than refused.
    bool askRemotePages = false;

    static BridgeSettings load(const QString& iniPath);
    // A comma-separated list as QSettings reads it (quoted: one string; unquoted: a
    // list), trimmed, without empty items.
    static QStringList listValue(const QVariant& value);
};

#endif // BRIDGESETTINGS_H
