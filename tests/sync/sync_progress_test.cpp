// What a first fill or a restore shows while it runs: on a terminal one line rewritten at most
// once a second, elsewhere a plain line per step.
#include "sync/sync_progress.h"

#include <QList>

#include <gtest/gtest.h>

namespace k6::sync {
namespace {

TEST(SyncProgress, TheTextSaysWhatIsDoneWhatRemainsTheRateAndTheTimeLeft)
{
    struct Case {
        ProgressFigures f;
        const char* text;
    };
    const Case cases[] = {
        { { 1234, 9876, 12'500'000, 5678, 40'000'000, 4000 },
            "1,234 of 5,678 files, 9,876 rows, 12.5 of 40.0 MB, 3.1 MB/s, 0:09 left" },
        // Not known in all: no "of", no time left.
        { { 10, 3, 1'000'000, -1, -1, 1000 }, "10 files, 3 rows, 1.0 MB, 1.0 MB/s" },
        // Without bytes the time left goes by files.
        { { 10, 0, 0, 40, 0, 5000 }, "10 of 40 files, 0 rows, 0.0 of 0.0 MB, 0.0 MB/s, 0:15 left" },
        { { 1, 1, 1'000'000, 2, 7'201'000'000, 1000 },
            "1 of 2 files, 1 rows, 1.0 of 7201.0 MB, 1.0 MB/s, 2:00:00 left" },
        { { 0, 0, 0, 5, 100, 0 }, "0 of 5 files, 0 rows, 0.0 of 0.0 MB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressText(c.f).toStdString(), c.text);
}

TEST(SyncProgress, ATerminalSeesAtMostOneLineASecondAndAPipeOneLinePerStep)
{
    qint64 now = 0;
    QByteArray shown;
    SyncProgress terminal(
        QStringLiteral("k6_sync: restore"), true, [&](const QByteArray& b) { shown += b; },
        [&] { return now; });
    terminal.setTotal(100, 1'000'000);
    terminal.step(QStringLiteral("task files"));
    for (int i = 0; i < 50; ++i) {
        terminal.add(1, 1, 10'000);
        now += 10; // fifty within half a second
    }
    EXPECT_EQ(shown.count('\r'), 1);
    now += 600;
    terminal.step(QStringLiteral("pictures of 2026-01"));
    terminal.add(50, 50, 500'000);
    EXPECT_EQ(shown.count('\r'), 2);
    EXPECT_FALSE(shown.contains('\n')) << "steps are no lines on a terminal";
    terminal.finish();
    EXPECT_TRUE(shown.endsWith("\n"));
    EXPECT_TRUE(shown.contains("\rrestore: 100 of 100 files, 100 rows, 1.0 of 1.0 MB"))
        << shown.toStdString();
    // Every rewrite is one line of an 80-column terminal.
    for (const QByteArray& line : shown.split('\r'))
        EXPECT_LE(line.trimmed().size(), 79) << line.toStdString();

    now = 0;
    QByteArray piped;
    SyncProgress pipe(
        QStringLiteral("k6_sync: send"), false, [&](const QByteArray& b) { piped += b; },
        [&] { return now; });
    pipe.setTotal(3, 2'000'000);
    pipe.step(QStringLiteral("task files"));
    pipe.add(1, 1, 0);
    now += 5000;
    pipe.step(QStringLiteral("pictures of station 01"));
    pipe.add(2, 2, 2'000'000);
    pipe.add(0, 0, 0);
    pipe.finish();
    EXPECT_EQ(piped.toStdString(),
        "k6_sync: send: task files: 1 files, 1 rows, 0.0 MB; in all 1 of 3 files, 1 rows, 0.0 of"
        " 2.0 MB, 0.0 MB/s, 0:10 left\n"
        "k6_sync: send: pictures of station 01: 2 files, 2 rows, 2.0 MB; in all 3 of 3 files,"
        " 3 rows, 2.0 of 2.0 MB, 0.4 MB/s, 0:00 left\n");
}

} // namespace
} // namespace k6::sync
