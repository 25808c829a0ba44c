#pragma once
// What the whole-program tests share: where the programs are, a free loopback port, and
// xdotool to act on the real window as an operator would, at the controls' places in the map
// that K6_Server keeps with --control-map.
#include "server/shell/control_ids.h"
#include "support/poll.h"

#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <optional>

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

// The middle of the control in the window, from the control map at mapPath; waits until the
// map shows the control (a page just switched to), null when it never does.
inline std::optional<QPoint> controlMiddle(const QString& mapPath, MainControl control)
{
    std::optional<QPoint> middle;
    pollUntil(
        [&] {
            QFile map(mapPath);
            if (!map.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : map.readAll().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 5 && f[0].toInt() == id(control)) {
                    middle
                        = QPoint(f[1].toInt() + f[3].toInt() / 2, f[2].toInt() + f[4].toInt() / 2);
                    return true;
                }
            }
            return false;
        },
        15000);
    return middle;
}

} // namespace k6::test
