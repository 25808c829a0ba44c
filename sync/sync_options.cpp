/*
 * Reads the command line from left to right into a SyncOptions and holds the usage text. Parsing
 * stops at the first mistake with a message in error. Nothing is printed here, so the caller picks
 * the stream and the exit code.
 */
#include "sync/sync_options.h"

namespace k6::sync {

bool parseSyncOptions(const QStringList& args, SyncOptions* options, QString* error)
{
    *options = SyncOptions();
    // Index 0 is the program's own name.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument and moves i onto it: for "--interval 30" it hands out 30, and
        // the loop goes on behind it. The argument is taken as it is, even if it begins with "--".
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *out = args[++i];
            return true;
        };
        if (a == u"--once")
            options->once = true;
        else if (a == u"--init-db")
            options->initDb = true;
        else if (a == u"--data-root") {
            if (!value(&options->dataRoot))
                return false;
        } else if (a == u"--conninfo") {
            if (!value(&options->conninfo))
                return false;
        } else if (a == u"--interval") {
            QString v;
            if (!value(&v))
                return false;
            bool ok = false;
            options->intervalSeconds = v.toInt(&ok);
            // ok is false for text such as "5s" and for numbers too large for int. The limit of
            // 3600 keeps the later conversion to milliseconds, at most 3600000, well inside int.
            if (!ok || options->intervalSeconds < 1 || options->intervalSeconds > 3600) {
                *error = QStringLiteral("--interval takes seconds from 1 to 3600");
                return false;
            }
        } else if (a == u"--help" || a == u"-h")
            options->help = true;
        else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    return true;
}

QString syncUsage()
{
    return QStringLiteral(
        "usage: k6_sync [--once] [--init-db] [--data-root DIR] [--conninfo STRING]"
        " [--interval SECONDS]\n"
        "Sends this line's finished runs, NG and registration pictures and operation log to\n"
        "the plant database named in DataRoot/Setting/plant.conf (line = NAME, conninfo = …).\n"
        "  --once       send everything there is, one attempt, then end (0: all sent)\n"
        "  --init-db    create or upgrade the plant database's schema, then end\n"
        "  --data-root  the line's DataRoot (default: the one K6_Server uses)\n"
        "  --conninfo   the database, instead of plant.conf's (libpq connection string)\n"
        "  --interval   seconds between two looks at the DataRoot while watching (5)\n");
}

} // namespace k6::sync
