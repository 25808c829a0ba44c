// Opening in the shell goes through the xdg-open found on PATH; companions only from our folder.
#include "common/platform/shell_open.h"
#include "support/file_helpers.h"
#include "support/poll.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using k6::platform::openInShell;
using k6::platform::startCompanion;

// Replaces the desktop's opener with a script that logs its arguments, then tests the failing
// cases. PathGuard puts a folder in front of PATH and restores the old value when it goes out of
// scope, even after a failed ASSERT.
class PathGuard {
public:
    explicit PathGuard(const QString& first)
        : m_old(qgetenv("PATH"))
    {
        qputenv("PATH", (first + QLatin1Char(':')).toLocal8Bit() + m_old);
    }
    ~PathGuard() { qputenv("PATH", m_old); }

private:
    QByteArray m_old;
};

TEST(ShellOpen, HandsThePathToTheXdgOpenFoundFirstOnPath)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("opened.txt"));
    const QString stand = dir.filePath(QStringLiteral("xdg-open"));
    // The script writes to a side file and renames it, so the log never exists half written when
    // the poll below sees it.
    ASSERT_TRUE(k6::test::writeRaw(stand,
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n")
            .arg(log)
            .toUtf8()));
    QFile::setPermissions(stand, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PathGuard path(dir.path());

    const QString target = dir.filePath(QStringLiteral("作業記録 folder"));
    ASSERT_TRUE(openInShell(target));
    ASSERT_TRUE(k6::test::pollUntil([&] { return QFile::exists(log); }));
    // One line only: the path with its space arrived as a single argument.
    EXPECT_EQ(k6::test::readAll(log), (target + QLatin1Char('\n')).toUtf8());
}

TEST(ShellOpen, MissingOpenerOrProgramIsIgnored)
{
    QTemporaryDir empty;
    const QByteArray old = qgetenv("PATH");
    // PATH holds just an empty folder, so no xdg-open can be found.
    qputenv("PATH", empty.path().toLocal8Bit());
    EXPECT_FALSE(openInShell(empty.path()));
    qputenv("PATH", old);

    EXPECT_EQ(k6::platform::companionFolder(), QCoreApplication::applicationDirPath());
    // A missing companion gives false, not a crash.
    EXPECT_FALSE(startCompanion(QStringLiteral("K6_no_such_companion")));
    // A name that would leave our folder is not a companion of ours.
    EXPECT_FALSE(startCompanion(QStringLiteral("../bin/sh")));
}

} // namespace
