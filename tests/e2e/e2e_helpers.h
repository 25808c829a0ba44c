#pragma once
// What the whole-program tests of K6_Server share: a free loopback port, the simulated units,
// the server's window and its operation log, and xdotool to act on the real window as an
// operator would, at the controls' places in the map that K6_Server keeps with --control-map.
#include "common/core/utf16_fields.h"
#include "support/control_map_reader.h"
#include "support/file_helpers.h"
#include "support/poll.h"
#include "support/whole_program.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace k6::test {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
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

// The K6_Server window's id into wid, once it has one.
inline void waitForServerWindow(QString& wid)
{
    ASSERT_TRUE(pollUntil([&] {
        wid = serverWindow();
        return !wid.isEmpty();
    }));
}

// K6_Server with args, on env.
inline void startServer(QProcess& server, const QProcessEnvironment& env, const QStringList& args)
{
    server.setProcessEnvironment(env);
    server.start(binDir() + QStringLiteral("/K6_Server"), args);
    ASSERT_TRUE(server.waitForStarted());
}

// Simulated units 1 and 2 (20 sheets a second, one in ten NG) for the server on port, waited
// for until the server has polled both; what they print goes to log.
inline void startUnitsOneAndTwo(
    QProcess& sim, const QProcessEnvironment& env, const QString& port, QString& log)
{
    sim.setProcessEnvironment(env);
    sim.start(binDir() + QStringLiteral("/k6_unit_sim"),
        { QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--stations"), QStringLiteral("1-2"), QStringLiteral("--rate"),
            QStringLiteral("20"), QStringLiteral("--ng-rate"), QStringLiteral("0.1"),
            QStringLiteral("--verbose") });
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(pollUntil(
        [&] {
            log += QString::fromUtf8(sim.readAllStandardOutput());
            return log.count(QStringLiteral("<- PG")) >= 2;
        },
        20000))
        << log.toStdString();
}

// The text of the field that has the focus replaced by text, typed as an operator would.
inline void retype(const char* text)
{
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace") });
    xdotool({ QStringLiteral("type"), QString::fromLatin1(text) });
}

// After 作成する: the questions answered はい (Enter) until the job of the data root's
// root folder (…/ORVEL/TM35K6) is registered in its latest-work file.
inline void answerYesUntilTheJobIsRegistered(const QString& root)
{
    const QString latest = root + QStringLiteral("/Task/sagyo_info_latest.log");
    ASSERT_TRUE(pollUntil(
        [&] {
            xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
            return QFile::exists(latest);
        },
        15000));
}

// Every file under folder whose name matches pattern.
inline QStringList filesUnder(const QString& folder, const QString& pattern)
{
    QStringList out;
    QDirIterator it(folder, { pattern }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The operation log under the log folder master, all its files' text.
inline QString operationLogText(const QString& master)
{
    QString text;
    for (const QString& f : filesUnder(master, QStringLiteral("master_log_*.txt")))
        text += k6::decodeUnicodeText(readAll(f));
    return text;
}

} // namespace k6::test
