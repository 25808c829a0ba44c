// The real Spaceguard under an X server, with its own application-data folder and trash:
// 実行 clicked at its place deletes the old month folders, empties the trash of them alone,
// and the program ends by itself.
#include "history_tree.h"
#include "spaceguard_program.h"
#include "support/control_map_reader.h"
#include "support/file_helpers.h"
#include "support/poll.h"
#include "tools/purge/cspaceguard_dlg.h"
#include "tools/purge/purge_periods.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using k6::test::HistoryTree;
using k6::test::pollUntil;
using k6::test::SpaceguardProgram;
using k6::test::xdotool;
using k6::test::xdotoolOutput;

namespace {

TEST(SpaceguardEndToEnd, ExecuteClickedDeletesOldHistoryAndTheProgramEnds)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (./k6 test provides one)";
    SpaceguardProgram spaceguard;
    ASSERT_TRUE(spaceguard.home.isValid());
    const QString& data = spaceguard.data;
    const HistoryTree& tree = spaceguard.tree;

    // The default period is one year back from today.
    const QDate today = QDate::currentDate();
    const k6::purge::YearMonth last = k6::purge::lastMonthToDelete(today, 1);
    ASSERT_TRUE(tree.addImage(1, 2013, 1));
    ASSERT_TRUE(tree.addLog(1, 2013, 1));
    ASSERT_TRUE(tree.addTask(2013, 1));
    ASSERT_TRUE(tree.addImage(96, last.year, last.month));
    ASSERT_TRUE(tree.addTask(last.year, last.month));
    ASSERT_TRUE(tree.addImage(96, today.year(), today.month()));
    ASSERT_TRUE(tree.addTask(today.year(), today.month()));
    // Something of the user's in the trash already.
    const QString trash = data + QStringLiteral("/Trash");
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/files")));
    ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/info")));
    ASSERT_TRUE(k6::test::writeRaw(trash + QStringLiteral("/files/letter.txt"), "mine"));
    ASSERT_TRUE(k6::test::writeRaw(trash + QStringLiteral("/info/letter.txt.trashinfo"),
        "[Trash Info]\nPath=/home/op/letter.txt\nDeletionDate=2016-03-15T10:00:00\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString controls = spaceguard.home.filePath(QStringLiteral("controls.txt"));
    ASSERT_TRUE(spaceguard.start(env, { QStringLiteral("--control-map"), controls }));
    QProcess& program = spaceguard.program;

    // Spaceguard runs under its own name, so only our window matches.
    const QString pid = QString::number(program.processId());
    QString window;
    ASSERT_TRUE(pollUntil(
        [&] {
            window = xdotoolOutput({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--pid"), pid, QStringLiteral("--name"),
                                       QStringLiteral("^Spaceguard$") })
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        20000))
        << "no Spaceguard window";
    const QString geometry
        = xdotoolOutput({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
    const auto width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(geometry);
    ASSERT_TRUE(width.hasMatch()) << geometry.toStdString();
    // The window is 25u wide; 実行 is at (25u/2 - 19e/2, 21e/2), 6e x 2e, with e = u + 2.
    const int u = width.captured(1).toInt() / 25;
    ASSERT_GT(u, 0);
    const int e = u + 2;
    const int x = 25 * u / 2 - 19 * e / 2 + 3 * e;
    const int y = 21 * e / 2 + e;
    // The program's control map has 実行 there too; it is clicked where the map says.
    const auto execute
        = k6::test::controlMiddle(controls, k6::purge::id(k6::purge::SpaceguardControl::Execute));
    ASSERT_TRUE(execute) << "実行 is not in the control map";
    EXPECT_LE(std::abs(execute->x() - x), 1);
    EXPECT_LE(std::abs(execute->y() - y), 1);
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window,
        QString::number(execute->x()), QString::number(execute->y()), QStringLiteral("click"),
        QStringLiteral("1") });

    // The end says how much room the run made; the operator acknowledges it with Enter.
    ASSERT_TRUE(pollUntil(
        [&] {
            if (program.state() == QProcess::NotRunning)
                return true;
            // Any other window of the program is the notice: focus it and press Enter.
            const QStringList windows
                = xdotoolOutput({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), pid })
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const QString& w : windows) {
                if (w == window)
                    continue;
                xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), w });
                xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
            }
            return false;
        },
        60000))
        << "Spaceguard did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_FALSE(HistoryTree::exists(tree.image(1, 2013, 1)));
    EXPECT_FALSE(HistoryTree::exists(tree.log(1, 2013, 1)));
    EXPECT_FALSE(HistoryTree::exists(tree.task(2013, 1)));
    EXPECT_FALSE(HistoryTree::exists(tree.image(96, last.year, last.month)));
    EXPECT_FALSE(HistoryTree::exists(tree.task(last.year, last.month)));
    EXPECT_TRUE(HistoryTree::exists(tree.image(96, today.year(), today.month())));
    EXPECT_TRUE(HistoryTree::exists(tree.task(today.year(), today.month())));
    // The trash holds the user's file and nothing of the data root.
    EXPECT_EQ(
        QDir(trash + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("letter.txt") });
    EXPECT_EQ(
        QDir(trash + QStringLiteral("/info")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("letter.txt.trashinfo") });
}

} // namespace
