// k6_plantd as a program: its password hashes, its configuration file and the checks it makes
// before it serves, and a failed login that leaves no password in its output.
#include "http_client.h"
#include "plant/password_hash.h"
#include "poll.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

// The tests run the built program, so K6_BIN_DIR must name the directory it is in.
QString program()
{
    return qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_plantd");
}

// A status of -1 means that the program did not end normally within the time allowed; otherwise it
// is the exit code.
struct ProgramRun {
    int status = -1;
    QByteArray out, err;
};

// Runs k6_plantd to its end. Standard input is closed after the input, so a program reading from
// it sees the end and does not wait for more.
ProgramRun runProgram(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program(), args);
    p.write(input);
    p.closeWriteChannel();
    ProgramRun r;
    // A program still running after a minute is killed and waited for, so that none is left
    // behind. The result then keeps its status of -1 and empty output.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit, so a crash is reported as -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The system picks the port for port 0, and it is released when the probe goes out of scope. This
// serves the test that must write the port into a file before the program starts.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The password is read from standard input as UTF-8, and the newline that ends it is not part of
// it. An empty password is refused with status 2.
TEST(PlantProgram, HashPasswordPrintsAHashThatVerifies)
{
    const ProgramRun r = runProgram({ QStringLiteral("--hash-password") }, "ひみつ-123\n");
    ASSERT_EQ(r.status, 0) << r.err.constData();
    const QString hash = QString::fromUtf8(r.out.trimmed());
    EXPECT_TRUE(hash.startsWith(QStringLiteral("pbkdf2-sha256$200000$")));
    EXPECT_TRUE(verifyPassword(QStringLiteral("ひみつ-123"), hash));
    EXPECT_FALSE(r.out.contains("ひみつ"));
    EXPECT_EQ(runProgram({ QStringLiteral("--hash-password") }, "\n").status, 2);
}

TEST(PlantProgram, RefusesConfigurationsItCannotServe)
{
    QTemporaryDir dir;
    // Every case overwrites the same file. QFile closes it when the lambda returns, so the text is
    // on disk before the program reads it.
    const auto conf = [&](const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("plantd.conf"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        return path;
    };
    // Each case has the file's text, further arguments and a part of the message expected. The
    // last text is given its length of 6 because it contains zero bytes: without it, QByteArray
    // would stop after the "c".
    const struct {
        QByteArray config;
        QStringList extra;
        const char* message;
    } cases[] = {
        { "listen = 127.0.0.1:8080\n", {}, "no database" },
        { "conninfo = dbname=x\nlisten = nowhere\n", {}, "cannot read listen address" },
        { "conninfo = dbname=x\nuser = boss\n", {}, "user and password_hash go together" },
        { "conninfo = dbname=x\nuser = boss\npassword_hash = secret\n", {},
            "password_hash is not a hash made by --hash-password" },
        { "conninfo = dbname=x\n", { QStringLiteral("--listen"), QStringLiteral("1.2.3") },
            "cannot read listen address" },
        // Passwords belong in libpq's password file, not in ours nor on a command line.
        { "conninfo = dbname=x password=secret\n", {}, "holds a password" },
        { "conninfo = postgresql://viewer:secret@db/k6\n", {}, "holds a password" },
        { "listen = 127.0.0.1:8080\n",
            { QStringLiteral("--conninfo"), QStringLiteral("dbname=x password=secret") },
            "holds a password" },
        { "conninfo = dbname=x\nlisten = 127.0.0.1:1\nlisten = 0.0.0.0:80\n", {},
            "line 3 gives the key \"listen\" again (first on line 2)" },
        { QByteArray("c\0o\0n\0", 6), {}, "neither UTF-8 nor UTF-16" },
    };
    for (const auto& c : cases) {
        const ProgramRun r
            = runProgram(QStringList { QStringLiteral("--config"), conf(c.config) } + c.extra);
        // Status 2 stands for a refused configuration in every case, so the message is what tells
        // the cases apart.
        EXPECT_EQ(r.status, 2) << c.config.constData();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // A password hash given in the file is never echoed.
        EXPECT_FALSE(r.err.contains("secret")) << r.err.constData();
    }
    // A configuration file that does not exist is refused in the same way.
    EXPECT_EQ(
        runProgram({ QStringLiteral("--config"), dir.filePath(QStringLiteral("none")) }).status, 2);
}

// No database runs here: libpq takes a host that begins with a slash as a socket directory, and
// this one is the empty temporary directory. The program must still start, check logins and serve
// the page at "/".
TEST(PlantProgram, ServesWithItsConfigurationAndLogsNoPassword)
{
    QTemporaryDir dir;
    const quint16 port = freePort();
    const QString path = dir.filePath(QStringLiteral("plantd.conf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("listen = 127.0.0.1:%1\nconninfo = host=%2 dbname=k6\nuser = boss\n"
                           "password_hash = %3\nshade = dark\n")
                .arg(port)
                .arg(dir.path(), hashPassword(QStringLiteral("right-one"), 1000))
                .toUtf8());
    // Closing writes out what QFile still buffers, before the program opens the file.
    f.close();
    QProcess p;
    p.start(program(), { QStringLiteral("--config"), path });
    ASSERT_TRUE(p.waitForStarted());
    // Collects the output of the whole run. Each read takes away what it returns, so the pieces
    // are appended for the checks at the end to cover everything.
    QByteArray err;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            err += p.readAllStandardError();
            return err.contains("serving on");
        },
        10000))
        << err.constData();
    EXPECT_TRUE(err.contains("unknown key \"shade\" ignored"));
    EXPECT_TRUE(err.contains(QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8()));

    const QByteArray wrong = "Basic " + QByteArray("boss:Wrong-Secret-42").toBase64();
    EXPECT_EQ(test::get(port, "/", { { "Authorization", wrong } }).status, 401);
    const QByteArray right = "Basic " + QByteArray("boss:right-one").toBase64();
    EXPECT_EQ(test::get(port, "/", { { "Authorization", right } }).status, 200);
    // The message is waited for before the program is stopped; otherwise the checks below could
    // pass just because nothing had been logged yet.
    EXPECT_TRUE(test::pollUntil(
        [&] {
            err += p.readAllStandardError();
            return err.contains("failed login");
        },
        5000));
    p.terminate();
    p.waitForFinished(5000);
    err += p.readAllStandardError() + p.readAllStandardOutput();
    EXPECT_FALSE(err.contains("Wrong-Secret-42")) << err.constData();
    // The header carries the login in Base64, so that form must not appear either.
    EXPECT_FALSE(err.contains(QByteArray("boss:Wrong-Secret-42").toBase64()));
    EXPECT_FALSE(err.contains("right-one"));
}

} // namespace
} // namespace k6::plant
