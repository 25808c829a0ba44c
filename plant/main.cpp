// k6_plantd: serves the plant view (a Japanese web page and its JSON) over the plant database.
#include "common/pg/pg_connection.h"
#include "plant/maintenance_main.h"
#include "plant/password_hash.h"
#include "plant/plant_config.h"
#include "plant/plant_database.h"
#include "plant/plant_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// One line from standard input, without echo when it is a terminal.
QString readPassword()
{
#ifdef Q_OS_UNIX
    const bool tty = isatty(STDIN_FILENO);
    termios saved {};
    if (tty) {
        // The prompt goes to stderr, so that standard output carries only the hash and can be
        // redirected into a file.
        std::fputs("Password: ", stderr);
        tcgetattr(STDIN_FILENO, &saved);
        // The settings are copied before echo is switched off; the untouched copy is what restores
        // the terminal below.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
#endif
    QTextStream in(stdin);
    // At the end of input this is a null string, which main() refuses as an empty password.
    const QString line = in.readLine();
#ifdef Q_OS_UNIX
    if (tty) {
        // The terminal keeps its settings after the program ends, so echo has to be put back here.
        // The line feed stands in for the Enter key that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
#endif
    return line;
}

// Gives back the exit code, so that main() can report and end in one return statement.
int fail(const QString& message)
{
    std::fprintf(stderr, "k6_plantd: %s\n", qPrintable(message));
    return 2;
}

} // namespace

// Runs one of three modes: maintenance, hashing a password, or serving. The first two return
// before the viewer's configuration is read. Serving checks every setting before it opens the
// port, and each refusal on the way ends with exit code 2.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("k6_plantd"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the plant view, a web page over the plant database."));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"),
        QStringLiteral("Address and port to listen on (default 127.0.0.1:8080)."),
        QStringLiteral("ADDR:PORT"));
    const QCommandLineOption conninfoOption(QStringLiteral("conninfo"),
        QStringLiteral("libpq connection string of the plant database (read-only role)."),
        QStringLiteral("STRING"));
    const QCommandLineOption configOption(QStringLiteral("config"),
        QStringLiteral("Configuration file: listen, conninfo, user, password_hash, "
                       "trusted_proxies, live_silent_seconds."),
        QStringLiteral("FILE"));
    const QCommandLineOption hashOption(QStringLiteral("hash-password"),
        QStringLiteral("Read a password from standard input, print its hash for password_hash "
                       "and end."));
    parser.addOptions({ listenOption, conninfoOption, configOption, hashOption });
    const QCommandLineOption maintainOption(QStringLiteral("maintain"),
        QStringLiteral("Apply the archive's retention as the database's owner (--config names "
                       "the maintenance configuration) and end."));
    const QCommandLineOption dryRunOption(QStringLiteral("dry-run"),
        QStringLiteral("With --maintain: print what would be dropped and change nothing."));
    parser.addOptions({ maintainOption, dryRunOption });
    parser.process(app);

    // Here --config names the maintenance configuration, so this has to come before
    // readConfigFile() takes the same option for the viewer's file.
    if (parser.isSet(maintainOption))
        return k6::plant::maintenanceMain(parser.value(configOption), parser.isSet(dryRunOption));
    // Without this a forgotten --maintain would start the server instead of a trial run.
    if (parser.isSet(dryRunOption))
        return fail(QStringLiteral("--dry-run goes with --maintain"));

    if (parser.isSet(hashOption)) {
        const QString password = readPassword();
        if (password.isEmpty())
            return fail(QStringLiteral("empty password"));
        std::printf("%s\n", qPrintable(k6::plant::hashPassword(password)));
        return 0;
    }

    k6::plant::PlantConfig config;
    if (parser.isSet(configOption)) {
        config = k6::plant::readConfigFile(parser.value(configOption));
        // All errors of the file are reported together in one line. Unknown keys only bring a
        // warning, and the program goes on.
        if (!config.errors.isEmpty())
            return fail(config.errors.join(QStringLiteral("; ")));
        for (const QString& key : std::as_const(config.unknownKeys))
            std::fprintf(stderr, "k6_plantd: unknown key \"%s\" ignored\n", qPrintable(key));
    }
    // The command line wins over the file. An empty text from both skips the parser and leaves the
    // address and port that ListenAddress starts with.
    const QString listenText
        = parser.isSet(listenOption) ? parser.value(listenOption) : config.listen;
    k6::plant::ListenAddress listen;
    if (!listenText.isEmpty() && !k6::plant::parseListen(listenText, &listen))
        return fail(QStringLiteral("cannot read listen address \"%1\"").arg(listenText));
    const QString conninfo
        = parser.isSet(conninfoOption) ? parser.value(conninfoOption) : config.conninfo;
    if (conninfo.isEmpty())
        return fail(QStringLiteral("no database: give --conninfo or conninfo in --config"));
    if (const QString problem = k6::conninfoProblem(conninfo); !problem.isEmpty())
        return fail(problem);
    {
        // A viewer that could write is refused before it serves anything. A database that is
        // not there yet is waited for: every later connection is checked as well.
        k6::plant::PlantDatabase probe(conninfo.toUtf8());
        QString writeRights;
        // Only reported write rights end the program here. A failed connection that leaves
        // writeRights empty falls through, and the server starts without its database. The block
        // closes the probe before the server is made.
        if (!probe.connect(&writeRights) && !writeRights.isEmpty())
            return 2;
    }
    // Comparing the two tests for inequality is an exclusive or: both set means authentication,
    // both empty means none, and one alone is refused.
    if (config.user.isEmpty() != config.passwordHash.isEmpty())
        return fail(QStringLiteral("user and password_hash go together"));
    if (!config.passwordHash.isEmpty() && !k6::plant::isPasswordHash(config.passwordHash))
        return fail(QStringLiteral("password_hash is not a hash made by --hash-password"));
    // Only a warning, since an open viewer may be wanted; on a loopback address nothing is
    // printed.
    if (config.user.isEmpty() && !listen.address.isLoopback())
        std::fprintf(stderr,
            "k6_plantd: listening on %s without authentication; anyone who reaches the "
            "address can read the plant database\n",
            qPrintable(listen.address.toString()));

    k6::plant::PlantServer server(
        { conninfo.toUtf8(), config.user, config.passwordHash, {}, config.liveSilentSeconds });
    // Set before start(), so that the first connection already meets the right list of proxies.
    server.setTrustedProxies(config.trustedProxies);
    QString error;
    if (!server.start(listen.address, listen.port, &error))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(listen.address.toString())
                        .arg(listen.port)
                        .arg(error));
    std::fprintf(stderr, "k6_plantd: serving on http://%s:%u/\n",
        qPrintable(listen.address.protocol() == QAbstractSocket::IPv6Protocol
                ? QStringLiteral("[%1]").arg(listen.address.toString())
                : listen.address.toString()),
        unsigned(server.port()));
    return app.exec();
}
