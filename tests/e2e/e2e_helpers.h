#pragma once
// What the whole-program tests share: where the programs are, a free loopback port, and
// xdotool to act on the real window as an operator would, at the controls' places in the map
// that K6_Server keeps with --control-map.
#include "support/control_map_reader.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace k6::test {

inline QString binDir()
{
    return qEnvironmentVariable("K6_BIN_DIR");
}

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

// xdotool's exit status; its standard output into out.
inline int xdotool(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

// The id of the K6_Server window, empty while it has none; callers poll for it.
inline QString serverWindow()
{
    QString wid;
    if (xdotool(
            { QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^K6_Server$") },
            &wid)
        != 0)
        return {};
    return wid.split(QLatin1Char('\n')).first();
}

} // namespace k6::test
