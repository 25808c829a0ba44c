/*
 * Checks the command line of the simulator: station lists, single options, defaults and refusals.
 * Most tests call the parsers directly, which report failure through a result and a message. The
 * last one starts the real program to see that such a failure reaches the exit code and standard
 * error.
 */
#include "sim/sim_options.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace k6::sim;

namespace {

// Both ends are included.
QList<int> range(int first, int last)
{
    QList<int> out;
    for (int s = first; s <= last; ++s)
        out.append(s);
    return out;
}

} // namespace

// Overlapping items are merged: 9,2,8-9,1-2 names 2 and 9 twice and yields 1, 2, 8, 9.
TEST(SimOptions, StationListsAreExpandedSortedAndDeduplicated)
{
    const struct {
        const char* text;
        QList<int> expected;
    } cases[] = {
        { "1-24", range(1, 24) },
        { "3,5,30-40", QList<int> { 3, 5 } + range(30, 40) },
        { "7", { 7 } },
        { "9,2,8-9,1-2", { 1, 2, 8, 9 } },
        { "254", { 254 } },
    };
    for (const auto& c : cases) {
        QList<int> got;
        QString error;
        EXPECT_TRUE(parseStationList(QString::fromLatin1(c.text), got, error)) << c.text;
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(SimOptions, BadStationListsAreRejectedWithMessage)
{
    // Stations run from 1 to 254, so 0 and 255 fall just outside. A range must not descend, and an
    // empty item, as in 1,,2, is an error and is not skipped.
    for (const char* text : { "", "0", "255", "5-3", "a", "1-", "1,,2", "1-2-3", "-3", "2.5" }) {
        QList<int> got;
        QString error;
        EXPECT_FALSE(parseStationList(QString::fromLatin1(text), got, error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(SimOptions, EveryOptionIsRead)
{
    // Values may follow as the next argument or after an equals sign, as with --stations;
    // --verbose and --garbage take none. Dropping part 6 of 6 is the highest value allowed.
    const SimOptionsResult r = parseSimOptions({ "--server", "10.1.2.3:3100", "--stations=3,5",
        "--source-net", "192.168.255", "--rate", "250", "--ng-rate", "0.25", "--parts", "6",
        "--seed", "77", "--verbose", "--silent-after", "12.5", "--garbage", "--drop-part", "6",
        "--reconnect-every", "3", "--duration", "60" });
    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const SimOptions& o = r.options;
    EXPECT_EQ(o.serverHost, "10.1.2.3");
    EXPECT_EQ(o.serverPort, 3100);
    EXPECT_EQ(o.stations, (QList<int> { 3, 5 }));
    EXPECT_EQ(o.sourceNet, "192.168.255");
    EXPECT_DOUBLE_EQ(o.rate, 250);
    EXPECT_DOUBLE_EQ(o.ngRate, 0.25);
    EXPECT_EQ(o.parts, 6);
    EXPECT_EQ(o.seed, 77u);
    EXPECT_TRUE(o.verbose);
    EXPECT_DOUBLE_EQ(o.silentAfterS, 12.5);
    EXPECT_TRUE(o.garbage);
    EXPECT_EQ(o.dropPart, 6);
    EXPECT_DOUBLE_EQ(o.reconnectEveryS, 3);
    EXPECT_DOUBLE_EQ(o.durationS, 60);
}

TEST(SimOptions, DefaultsMatchTheUsualSetup)
{
    const SimOptionsResult r = parseSimOptions({});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.options.serverHost, "127.0.0.1");
    EXPECT_EQ(r.options.serverPort, 3000);
    EXPECT_EQ(r.options.sourceNet, "127.0.0");
    EXPECT_EQ(r.options.parts, 4);
    EXPECT_EQ(r.options.dropPart, 0);
    EXPECT_LT(r.options.silentAfterS, 0);
}

TEST(SimOptions, BadValuesAreRejectedWithMessage)
{
    // Several cases sit just past a bound: 1001 parts, port 0, or 256 in the network, where 255 is
    // accepted above. The network needs exactly three numbers. A lone --rate lacks its value,
    // while --verbose=1 gives one to a flag.
    const QList<QStringList> cases = {
        { "--rate", "-1" },
        { "--rate", "fast" },
        { "--ng-rate", "1.5" },
        { "--parts", "0" },
        { "--parts", "1001" },
        { "--server", "localhost" },
        { "--server", "localhost:0" },
        { "--server", ":3000" },
        { "--source-net", "10.0" },
        { "--source-net", "10.0.256" },
        { "--source-net", "10..1" },
        { "--drop-part", "5" }, // more than the default 4 parts
        { "--reconnect-every", "0" },
        { "--stations", "0-3" },
        { "--bogus" },
        { "--rate" },
        { "--verbose=1" },
    };
    for (const QStringList& args : cases) {
        const SimOptionsResult r = parseSimOptions(args);
        EXPECT_FALSE(r.ok) << qPrintable(args.join(' '));
        EXPECT_FALSE(r.error.isEmpty()) << qPrintable(args.join(' '));
    }
}

TEST(SimOptions, ProgramRefusesBadInputWithNonZeroExit)
{
    // The simulator is built next to the test program.
    const QString dir = qEnvironmentVariable("K6_BIN_DIR", QCoreApplication::applicationDirPath());
    const QString bin = dir + QStringLiteral("/k6_unit_sim");
    QProcess p;
    p.start(bin, { "--stations", "3-1" });
    // Also fails if the program could not be started, so the message shows the path that was
    // tried.
    ASSERT_TRUE(p.waitForFinished(10000)) << qPrintable(bin);
    // A crash would not count as a refusal, so a normal exit is required before the code is
    // checked.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
    // The message must repeat the rejected text, and standard output must stay empty.
    EXPECT_TRUE(p.readAllStandardError().contains("3-1"));
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}
