// The real Spaceguard on a desktop of its own managed by openbox, clicked with xdotool as an
// operator does: the period list opens under its box and stays open for a pick, and the
// closing notice is the system's message box, centred on Spaceguard's window.
#include "common/controls/message_geometry.h"
#include "history_tree.h"
#include "spaceguard_program.h"
#include "support/poll.h"
#include "support/private_desktop.h"
#include "tools/purge/purge_periods.h"
#include "tools/purge/texts.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using k6::test::HistoryTree;
using k6::test::pollUntil;
using k6::test::PrivateDesktop;
using k6::test::SpaceguardProgram;

namespace {

QRect windowRect(const PrivateDesktop& desktop, const QString& window)
{
    QString shell;
    desktop.xdotool(
        { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window }, &shell);
    auto value = [&](const char* key) {
        const auto m = QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key)))
                           .match(shell);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

// Every visible window of the program's class: the main window, the opened list, the notice.
QStringList visibleWindows(const PrivateDesktop& desktop)
{
    QString out;
    desktop.xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--class"), QStringLiteral("^Spaceguard$") },
        &out);
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The one visible window other than main, empty while there is none.
QString otherWindow(const PrivateDesktop& desktop, const QString& main)
{
    QStringList others = visibleWindows(desktop);
    others.removeAll(main);
    return others.size() == 1 ? others.first() : QString();
}

void click(const PrivateDesktop& desktop, QPoint screenPos)
{
    desktop.xdotool({ QStringLiteral("mousemove"), QString::number(screenPos.x()),
        QString::number(screenPos.y()), QStringLiteral("click"), QStringLiteral("1") });
}

TEST(SpaceguardUnderWindowManager, ListOpensUnderItsBoxAndTheNoticeIsCentredOnTheWindow)
{
    for (const char* tool : { "Xvfb", "openbox", "xprop", "xdotool" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (./k6 setup installs it)";
    }
    PrivateDesktop desktop;
    QString why;
    ASSERT_TRUE(desktop.start(QStringLiteral("1920x1080"), true, &why)) << why.toStdString();

    SpaceguardProgram spaceguard;
    ASSERT_TRUE(spaceguard.home.isValid());
    const HistoryTree& tree = spaceguard.tree;
    // The month that only the six-month entry deletes (the default is one year back): it
    // goes only when the pick in the opened list took.
    const QDate today = QDate::currentDate();
    const k6::purge::YearMonth sixMonths = k6::purge::lastMonthToDelete(today, 0);
    const k6::purge::YearMonth oneYear = k6::purge::lastMonthToDelete(today, 1);
    ASSERT_TRUE(tree.addTask(sixMonths.year, sixMonths.month));
    ASSERT_TRUE(tree.addImage(3, sixMonths.year, sixMonths.month));
    ASSERT_TRUE(tree.addTask(oneYear.year, oneYear.month));
    ASSERT_TRUE(tree.addTask(today.year(), today.month()));

    ASSERT_TRUE(spaceguard.start(desktop.environment()));
    QProcess& program = spaceguard.program;

    QString main;
    ASSERT_TRUE(pollUntil(
        [&] {
            const QStringList windows = visibleWindows(desktop);
            main = windows.size() == 1 ? windows.first() : QString();
            return !main.isEmpty();
        },
        20000))
        << "no Spaceguard window";
    // Placed by the program in the middle of the screen, not where openbox would put it.
    QRect frame;
    ASSERT_TRUE(pollUntil(
        [&] {
            frame = windowRect(desktop, main);
            return frame.width() > 0 && frame.x() > 0;
        },
        10000));
    const int u = frame.width() / 25;
    ASSERT_GT(u, 0);
    const int e = u + 2;
    EXPECT_EQ(frame.x(), (1920 - 25 * u) / 2);

    // A plain click on the middle of the list's box opens the list just under the box (its
    // top at 11e/2, at least e high), centred below it like the box, and at least as wide.
    const int boxTop = frame.y() + 11 * e / 2;
    click(desktop, QPoint(frame.x() + 25 * u / 2, boxTop + e / 2));
    QString list;
    ASSERT_TRUE(pollUntil(
        [&] {
            list = otherWindow(desktop, main);
            return !list.isEmpty();
        },
        10000))
        << "the list did not open";
    const QRect opened = windowRect(desktop, list);
    EXPECT_GE(opened.top(), boxTop + e) << opened.y();
    EXPECT_LE(opened.top(), boxTop + 2 * e) << opened.y();
    EXPECT_LE(std::abs(opened.center().x() - frame.center().x()), e)
        << opened.x() << " " << opened.width();
    EXPECT_GE(opened.width(), 19 * e);
    EXPECT_TRUE(frame.contains(opened.topLeft())) << opened.x() << "," << opened.y();

    // It stays open for the pick: the first row (six months) is clicked and the list closes.
    const int rows = int(k6::purge::periodEntries(today).size());
    ASSERT_GT(rows, 0);
    click(desktop, QPoint(opened.center().x(), opened.top() + opened.height() / rows / 2));
    ASSERT_TRUE(pollUntil([&] { return otherWindow(desktop, main).isEmpty(); }, 10000))
        << "the list did not close after the pick";

    // 実行 at (25u/2 - 19e/2, 21e/2), 6e x 2e.
    click(desktop, QPoint(frame.x() + 25 * u / 2 - 19 * e / 2 + 3 * e, frame.y() + 21 * e / 2 + e));
    QString notice;
    ASSERT_TRUE(pollUntil(
        [&] {
            notice = program.state() == QProcess::Running ? otherWindow(desktop, main)
                                                          : QStringLiteral("ended");
            return !notice.isEmpty();
        },
        60000));
    ASSERT_NE(notice, QStringLiteral("ended")) << "no notice before the end";

    // The system's message box: sized by its own rule for this text on this screen, and
    // centred on Spaceguard's window.
    const QString text = QString::asprintf(k6::purge::texts::kFreed, "1 KB");
    const k6::MessageGeometry g
        = k6::computeMessageGeometry(text.size(), k6::kMessageSetNotice, 1080, 1920);
    QRect box;
    ASSERT_TRUE(pollUntil(
        [&] {
            box = windowRect(desktop, notice);
            return box.size() == g.boxSize && std::abs(box.center().x() - frame.center().x()) <= 1
                && std::abs(box.center().y() - frame.center().y()) <= 1;
        },
        10000))
        << "notice at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height()
        << "; window at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height();

    // Its OK ends the program.
    click(desktop, box.topLeft() + g.leftButton.center());
    ASSERT_TRUE(program.waitForFinished(20000)) << "Spaceguard did not end after OK";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    EXPECT_FALSE(HistoryTree::exists(tree.task(sixMonths.year, sixMonths.month)));
    EXPECT_FALSE(HistoryTree::exists(tree.image(3, sixMonths.year, sixMonths.month)));
    EXPECT_FALSE(HistoryTree::exists(tree.task(oneYear.year, oneYear.month)));
    EXPECT_TRUE(HistoryTree::exists(tree.task(today.year(), today.month())));
}

} // namespace
