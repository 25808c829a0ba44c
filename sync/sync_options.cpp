/*
 * Turns the command line into a SyncOptions and refuses wrong or conflicting requests before any
 * work begins. Qt's parser splits the words; the checks after it cover what the parser does not
 * know: blank names, the interval's range, real dates and modes that exclude one another. The
 * first problem found ends the parse with one text in *error, which the caller prints above the
 * usage. By then some fields may already be filled, so the options count only when the result is
 * true.
 */
#include "sync/sync_options.h"

#include <QCommandLineParser>

namespace k6::sync {

// args must begin with the program's own name, as QCoreApplication::arguments() gives it, because
// Qt's parser skips the first entry. A valued option given twice takes its last value.
bool parseSyncOptions(const QStringList& args, SyncOptions* options, QString* error)
{
    *options = SyncOptions();
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption initDb(QStringLiteral("init-db"));
    // A value name such as DIR makes Qt expect a value; options without one are plain switches.
    // Descriptions stay empty because syncUsage() holds the help text.
    const QCommandLineOption dataRoot(
        QStringLiteral("data-root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption conninfo(
        QStringLiteral("conninfo"), QString(), QStringLiteral("STRING"));
    const QCommandLineOption addLine(QStringLiteral("add-line"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption interval(
        QStringLiteral("interval"), QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption restore(QStringLiteral("restore"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    QCommandLineParser parser;
    parser.addOptions({ once, initDb, addLine, dataRoot, conninfo, interval, help });
    parser.addOptions({ restore, from, to });
    // Our own texts for what the parser refuses, as the usage below names the options.
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Qt reports names without their dashes, so the length decides what to put back: "x" is
        // shown as "-x", "colour" as "--colour".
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
    // An empty name would pass for an absent --add-line with a caller that tests
    // addLine.isEmpty(), so isSet() decides here. Only the test trims: the name is stored as
    // typed.
    if (parser.isSet(addLine) && options->addLine.trimmed().isEmpty()) {
        *error = QStringLiteral("--add-line needs the line's name");
        return false;
    }
    options->help = parser.isSet(help);
    if (parser.isSet(interval)) {
        bool ok = false;
        options->intervalSeconds = parser.value(interval).toInt(&ok);
        // Text such as "5s" leaves ok false. The upper bound also keeps the caller's
        // intervalSeconds * 1000 well inside an int: at most 3,600,000.
        if (!ok || options->intervalSeconds < 1 || options->intervalSeconds > 3600) {
            *error = QStringLiteral("--interval takes seconds from 1 to 3600");
            return false;
        }
    }
    options->restore = parser.isSet(restore);
    if (options->restore || parser.isSet(from) || parser.isSet(to)) {
        if (!options->restore) {
            *error = QStringLiteral("--from and --to belong to --restore");
            return false;
        }
        if (options->once || options->initDb || parser.isSet(addLine)) {
            *error
                = QStringLiteral("--restore goes alone (without --once, --init-db or --add-line)");
            return false;
        }
        // True only for an option that was given and names a real day: "2026-02-30" has the right
        // form but yields an invalid QDate. Both ends are required, so there is no open-ended
        // period.
        const auto day = [&](const QCommandLineOption& o, QDate* out) {
            *out = QDate::fromString(parser.value(o), QStringLiteral("yyyy-MM-dd"));
            return parser.isSet(o) && out->isValid();
        };
        if (!day(from, &options->restoreFrom) || !day(to, &options->restoreTo)) {
            *error = QStringLiteral("--restore needs --from YYYY-MM-DD and --to YYYY-MM-DD");
            return false;
        }
        // Equal days pass and mean a period of one day.
        if (options->restoreFrom > options->restoreTo) {
            *error = QStringLiteral("--from must not be after --to");
            return false;
        }
    }
    return true;
}

// The 5 shown for --interval repeats the default of SyncOptions::intervalSeconds by hand: change
// both together.
QString syncUsage()
{
    return QStringLiteral(
        "usage: k6_sync [--once] [--init-db] [--add-line NAME] [--data-root DIR]"
        "\n               [--conninfo STRING] [--interval SECONDS]\n"
        "       k6_sync --restore --from YYYY-MM-DD --to YYYY-MM-DD [--data-root DIR]\n"
        "               [--conninfo STRING]\n"
        "Sends this line's finished runs, NG and registration pictures and operation log to\n"
        "the plant database named in DataRoot/Setting/plant.conf (line = NAME, conninfo = …).\n"
        "  --once       send everything there is, one attempt, then end (0: all sent)\n"
        "  --init-db    create or upgrade the plant database's schema, then end\n"
        "  --add-line   add a line and make the role its PC logs in as, then end\n"
        "               (both as the database's owner)\n"
        "  --data-root  the line's DataRoot (default: the one K6_Server uses)\n"
        "  --conninfo   the database, instead of plant.conf's (libpq connection string)\n"
        "  --interval   seconds between two looks at the DataRoot while watching (5)\n"
        "  --restore    write this line's task files, pictures and operation log of the days\n"
        "               --from .. --to back from the plant database into the DataRoot; files\n"
        "               already there are never overwritten (0: all of it is there as sent)\n");
}

} // namespace k6::sync
