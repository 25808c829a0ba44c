#include "common/core/safe_file.h"

#include "support/file_helpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace k6 {
namespace {

using test::readAll;
using test::writeRaw;

// Sets the process's umask for one test and puts the old one back.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

mode_t modeOf(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Whatever the folder holds besides the named files: left-over temporaries.
QStringList strayFiles(const QString& folder, const QStringList& expected)
{
    QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : expected)
        all.removeAll(e);
    return all;
}

class SafeFile : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

// New files and replaced ones get the ordinary permissions of a new file, from the umask,
// in both sync modes (pictures and state files alike).
TEST_F(SafeFile, FilesGetTheOrdinaryPermissionsOfNewFiles)
{
    for (FileSync sync : { FileSync::ToDisk, FileSync::Cached }) {
        for (mode_t mask : { mode_t(022), mode_t(027) }) {
            SCOPED_TRACE(int(sync) * 1000 + int(mask));
            const Umask umask(mask);
            const QString fresh = path(QStringLiteral("fresh.jpg"));
            QFile::remove(fresh);
            ASSERT_TRUE(writeFileAtomically(fresh, "picture", sync));
            EXPECT_EQ(modeOf(fresh), 0666 & ~mask);

            // A file left 0600 by an older program is replaced by an ordinary one.
            const QString old = path(QStringLiteral("old.txt"));
            ASSERT_TRUE(writeRaw(old, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0600), 0);
            ASSERT_TRUE(writeFileAtomically(old, "new", sync));
            EXPECT_EQ(modeOf(old), 0666 & ~mask);
            EXPECT_EQ(readAll(old), QByteArray("new"));
        }
    }
    EXPECT_EQ(strayFiles(dir.path(), { "fresh.jpg", "old.txt" }), QStringList());
}

// The temporary's name does not grow with the target's: a name at the file system's limit
// is still written.
TEST_F(SafeFile, NameAtTheFileSystemLimitIsWritten)
{
    const QString name = QString(255 - 4, u'n') + QStringLiteral(".txt");
    ASSERT_TRUE(writeFileAtomically(path(name), "x"));
    EXPECT_EQ(readAll(path(name)), QByteArray("x"));
    EXPECT_FALSE(writeFileAtomically(path(QString(256 - 4, u'n') + QStringLiteral(".txt")), "x"));
    EXPECT_EQ(strayFiles(dir.path(), { name }), QStringList());
}

// A failed write keeps the old file and leaves no temporary behind.
TEST_F(SafeFile, FailuresKeepTheOldFileAndLeaveNothingBehind)
{
    const QString target = path(QStringLiteral("state.txt"));
    ASSERT_TRUE(writeFileAtomically(target, "first"));

    if (!test::FileSizeLimit::kWorks)
        GTEST_SKIP() << test::FileSizeLimit::kMissing;
    {
        // Every write past 3 bytes fails (the tests run as root, so permissions would not).
        const test::FileSizeLimit limit(3);
        EXPECT_FALSE(writeFileAtomically(target, "second, longer"));
        EXPECT_FALSE(writeFileAtomically(target, "second, longer", FileSync::Cached));
    }
    EXPECT_EQ(readAll(target), QByteArray("first"));

    // A folder where the file belongs, and a folder that does not exist.
    const QString folder = path(QStringLiteral("taken.txt"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    EXPECT_FALSE(writeFileAtomically(folder, "x"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_FALSE(writeFileAtomically(path(QStringLiteral("missing/file.txt")), "x"));

    EXPECT_EQ(strayFiles(dir.path(), { "state.txt" }), QStringList());
}

// A data folder deep enough that the file's full path passes the 260 characters of old
// Windows programs: written, and replaced.
TEST_F(SafeFile, PathPastTheOldWindowsLimitIsWrittenAndReplaced)
{
    QString folder = dir.path();
    while (folder.size() < 280)
        folder = QDir(folder).filePath(QStringLiteral("Task_") + QString(40, u'd'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name
        = QStringLiteral("20261215_101500_") + QString(60, u'c') + QStringLiteral("_A-1.txt");
    const QString target = QDir(folder).filePath(name);
    ASSERT_GT(QDir::toNativeSeparators(target).size(), 300);
    ASSERT_TRUE(writeFileAtomically(target, "first"));
    ASSERT_TRUE(writeFileAtomically(target, "second"));
    EXPECT_EQ(readAll(target), QByteArray("second"));
    EXPECT_EQ(strayFiles(folder, { name }), QStringList());
}

// Another program reading the file while it is replaced (the export program reading a task
// file, the history page a customer file) reads the old contents whole, and the new contents
// arrive all the same: Windows refuses the replacement while the reader holds the file, which
// the writer waits out.
TEST_F(SafeFile, FileHeldOpenByAReaderIsReplacedWhenItLetsGo)
{
    const QString target = path(QStringLiteral("state.txt"));
    ASSERT_TRUE(writeFileAtomically(target, "old contents"));
    std::atomic<bool> opened { false };
    QByteArray seen;
    std::thread reader([&] {
        QFile f(target);
        const bool ok = f.open(QIODevice::ReadOnly);
        opened = true;
        if (!ok)
            return;
        // Holds the file until the writer's new contents lie ready beside it, or have already
        // replaced it where the system allows that at once.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && strayFiles(dir.path(), { "state.txt" }).isEmpty()
            && readAll(target) != "new contents")
            std::this_thread::yield();
        seen = f.readAll();
    });
    while (!opened)
        std::this_thread::yield();
    const bool written = writeFileAtomically(target, "new contents");
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(seen, QByteArray("old contents"));
    EXPECT_EQ(readAll(target), QByteArray("new contents"));
    EXPECT_EQ(strayFiles(dir.path(), { "state.txt" }), QStringList());
}

} // namespace
} // namespace k6
