/*
 * Reads the plant view's settings and turns a listen string into an address and port. Parsing goes
 * on after a bad line and gathers messages and unknown keys in the returned PlantConfig for the
 * caller to judge. The listen value is kept as written, so a bad address shows only when
 * parseListen is called on it.
 */
#include "plant/plant_config.h"

#include <QFile>

namespace k6::plant {

bool parseListen(const QString& text, ListenAddress* out)
{
    const QString t = text.trimmed();
    // The last colon, because an IPv6 host has colons of its own: "[::1]:9000" gives host "[::1]"
    // and port 9000.
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon < 0)
        return false;
    QString host = t.left(colon);
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
    // Checked before narrowing to 16 bits, where 65537 would become port 1.
    if (!ok || port == 0 || port > 65535)
        return false;
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    ListenAddress result;
    result.port = quint16(port);
    if (host.isEmpty()) {
        result.address = QHostAddress(QHostAddress::LocalHost);
    } else if (host == u"*") {
        result.address = QHostAddress(QHostAddress::Any);
    } else if (host == u"localhost") {
        result.address = QHostAddress(QHostAddress::LocalHost);
    } else if (!result.address.setAddress(host)) {
        return false;
    }
    *out = result;
    return true;
}

PlantConfig parseConfigText(const QByteArray& utf8)
{
    PlantConfig config;
    QByteArray bytes = utf8;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the "\r" of Windows line ends.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Only the first "=" splits, so "conninfo = host=db" keeps "host=db" as its value. A line
        // beginning with "=" has no key and is an error.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            config.errors << QStringLiteral("line %1: not key = value").arg(i + 1);
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == u"listen")
            config.listen = value;
        else if (key == u"conninfo")
            config.conninfo = value;
        else if (key == u"user")
            config.user = value;
        else if (key == u"password_hash")
            config.passwordHash = value;
        else
            config.unknownKeys << key;
    }
    return config;
}

PlantConfig readConfigFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        PlantConfig config;
        config.errors << QStringLiteral("cannot read %1").arg(path);
        return config;
    }
    // A configuration file is a few lines; more is not ours.
    return parseConfigText(file.read(64 * 1024));
}

} // namespace k6::plant
