/*
 * Turns a settings file of at most 64 KiB into a PlantConfig: first the bytes, then the entries of
 * parseKeyValueText, then the typed fields. A problem does not stop the work: it goes into errors,
 * an unknown key into unknownKeys, and the good entries still take effect, so a caller has to look
 * at errors before it uses the rest. The listen value stays text here; parseListen turns it into
 * an address as a separate step.
 */
#include "plant/plant_config.h"

#include "common/core/key_value_file.h"
#include "common/core/regular_file.h"

namespace k6::plant {

// Writes *out only on success, so a caller's default address and port survive a text that is
// refused.
bool parseListen(const QString& text, ListenAddress* out)
{
    const QString t = text.trimmed();
    // The last colon splits host from port, because an IPv6 host has colons of its own:
    // "[::1]:8080" gives "[::1]" and 8080.
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon < 0)
        return false;
    QString host = t.left(colon);
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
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
        // The one name known here. Everything else has to be a numeric address, since setAddress
        // does not resolve names.
        result.address = QHostAddress(QHostAddress::LocalHost);
    } else if (!result.address.setAddress(host)) {
        return false;
    }
    *out = result;
    return true;
}

bool parseAddressList(const QString& text, QList<QHostAddress>* out)
{
    QList<QHostAddress> list;
    for (const QString& part : text.split(u',')) {
        QHostAddress a;
        if (!a.setAddress(part.trimmed()))
            return false;
        list.append(a);
    }
    *out = list;
    return true;
}

PlantConfig parseConfigText(const QByteArray& utf8)
{
    PlantConfig config;
    const KeyValueText text = parseKeyValueText(utf8);
    if (text.undecodable)
        config.errors << QStringLiteral("neither UTF-8 nor UTF-16 with its byte-order mark");
    config.errors << text.repeatedKeyTexts();
    for (int line : text.badLines)
        config.errors << QStringLiteral("line %1: not key = value").arg(line);
    for (const KeyValueLine& e : text.entries) {
        if (e.key == u"listen")
            config.listen = e.value;
        else if (e.key == u"conninfo")
            config.conninfo = e.value;
        else if (e.key == u"user")
            config.user = e.value;
        else if (e.key == u"password_hash")
            config.passwordHash = e.value;
        else if (e.key == u"trusted_proxies") {
            if (!parseAddressList(e.value, &config.trustedProxies))
                config.errors
                    << QStringLiteral("line %1: trusted_proxies takes addresses").arg(e.line);
        } else if (e.key == u"live_silent_seconds") {
            bool ok = false;
            const double v = e.value.toDouble(&ok);
            // From a second to a day: anything else is a slip of the pen.
            if (ok && v >= 1 && v <= 86400)
                config.liveSilentSeconds = v;
            else
                config.errors
                    << QStringLiteral("line %1: live_silent_seconds takes 1 to 86400").arg(e.line);
        } else
            config.unknownKeys << e.key;
    }
    return config;
}

PlantConfig readConfigFile(const QString& path)
{
    // A configuration file is a few lines; more is not ours.
    const std::optional<QByteArray> bytes = readRegularFile(path, 64 * 1024);
    if (!bytes) {
        PlantConfig config;
        config.errors << QStringLiteral("cannot read %1").arg(path);
        return config;
    }
    return parseConfigText(*bytes);
}

} // namespace k6::plant
