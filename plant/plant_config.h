#pragma once
// The plant view's configuration file: "key = value" lines (UTF-8, or UTF-16 with its
// byte-order mark). Keys: listen, conninfo, and user with password_hash for HTTP basic
// authentication (the hash only, never the password), trusted_proxies (the reverse proxies
// whose X-Forwarded-For names the client), live_silent_seconds (after how long without a live
// state received a line counts as silent on the board). Empty lines and lines starting with "#" are
// skipped; a key given twice is an error.
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace k6::plant {

inline constexpr quint16 kDefaultPort = 8080;

struct ListenAddress {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = kDefaultPort;
};

// "ADDR:PORT", "[v6]:PORT" or ":PORT" (loopback). False for anything else.
bool parseListen(const QString& text, ListenAddress* out);

struct PlantConfig {
    QString listen; // as written; empty = default
    QString conninfo;
    QString user;
    QString passwordHash;
    QList<QHostAddress> trustedProxies;
    double liveSilentSeconds = 30;
    QStringList unknownKeys;
    QStringList errors; // lines that are not "key = value", or a failure to read
};

// "ADDR[, ADDR …]": addresses only, no names. False for anything else.
bool parseAddressList(const QString& text, QList<QHostAddress>* out);

PlantConfig parseConfigText(const QByteArray& utf8);
// An unreadable file gives one entry in errors.
PlantConfig readConfigFile(const QString& path);

} // namespace k6::plant
