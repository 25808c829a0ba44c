#include "sync/sync_options.h"

#include <QCommandLineParser>

namespace k6::sync {

bool parseSyncOptions(const QStringList& args, SyncOptions* options, QString* error)
{
    *options = SyncOptions();
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption initDb(QStringLiteral("init-db"));
    const QCommandLineOption dataRoot(
        QStringLiteral("data-root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption conninfo(
        QStringLiteral("conninfo"), QString(), QStringLiteral("STRING"));
    const QCommandLineOption addLine(QStringLiteral("add-line"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption interval(
        QStringLiteral("interval"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    QCommandLineParser parser;
    parser.addOptions({ once, initDb, addLine, dataRoot, conninfo, interval, help });
    // Our own texts for what the parser refuses, as the usage below names the options.
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            *error
                = QStringLiteral("unknown option %1")
                      .arg((unknown.first().size() > 1 ? QStringLiteral("--") : QStringLiteral("-"))
                          + unknown.first());
        else
            *error = QStringLiteral("%1 needs a value").arg(args.last());
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unknown option %1").arg(parser.positionalArguments().first());
        return false;
    }
    options->once = parser.isSet(once);
    options->initDb = parser.isSet(initDb);
    options->dataRoot = parser.value(dataRoot);
    options->conninfo = parser.value(conninfo);
    options->addLine = parser.value(addLine);
    if (parser.isSet(addLine) && options->addLine.trimmed().isEmpty()) {
        *error = QStringLiteral("--add-line needs the line's name");
        return false;
    }
    options->help = parser.isSet(help);
    if (parser.isSet(interval)) {
        bool ok = false;
        options->intervalSeconds = parser.value(interval).toInt(&ok);
        if (!ok || options->intervalSeconds < 1 || options->intervalSeconds > 3600) {
            *error = QStringLiteral("--interval takes seconds from 1 to 3600");
            return false;
        }
    }
    return true;
}

QString syncUsage()
{
    return QStringLiteral(
        "usage: k6_sync [--once] [--init-db] [--add-line NAME] [--data-root DIR]"
        "\n               [--conninfo STRING] [--interval SECONDS]\n"
        "Sends this line's finished runs, NG and registration pictures and operation log to\n"
        "the plant database named in DataRoot/Setting/plant.conf (line = NAME, conninfo = …).\n"
        "  --once       send everything there is, one attempt, then end (0: all sent)\n"
        "  --init-db    create or upgrade the plant database's schema, then end\n"
        "  --add-line   add a line and make the role its PC logs in as, then end\n"
        "               (both as the database's owner)\n"
        "  --data-root  the line's DataRoot (default: the one K6_Server uses)\n"
        "  --conninfo   the database, instead of plant.conf's (libpq connection string)\n"
        "  --interval   seconds between two looks at the DataRoot while watching (5)\n");
}

} // namespace k6::sync
