// The watch of one file through its folder: a writer's rename over the file, a removal, the
// poll when the system's notification is not to be had, a folder that appears later, and a
// wait ended from another thread.
#include "common/core/safe_file.h"
#include "common/platform/file_watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace k6::platform {
namespace {

using Event = FileWatch::Event;

// Long enough that a change seen within a wait of kWaitMs was seen by the notification.
constexpr int kNoPollMs = 600000;
constexpr int kWaitMs = 20000;

// Waits until the watch says the file changed (a wait may end early on the folder's other
// events, which only the caller's look can tell apart); false when the deadline passes first.
bool seesChange(FileWatch& w, int withinMs = kWaitMs)
{
    return w.wait(withinMs) == Event::Changed;
}

class FileWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("live_state.json"));
    }
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(FileWatchTest, ARenameOverTheFileIsSeenWithoutThePoll)
{
    ASSERT_TRUE(writeFileAtomically(m_path, "first"));
    FileWatch w(m_path, kNoPollMs);
    ASSERT_TRUE(w.watching());
    // The writer's way: a temporary file beside it, renamed over it.
    ASSERT_TRUE(writeFileAtomically(m_path, "second state"));
    EXPECT_TRUE(seesChange(w));
    ASSERT_TRUE(writeFileAtomically(m_path, "third"));
    EXPECT_TRUE(seesChange(w));
    EXPECT_TRUE(w.watching());
}

TEST_F(FileWatchTest, TheFileRemovedAndMadeAgainIsSeen)
{
    ASSERT_TRUE(writeFileAtomically(m_path, "state"));
    FileWatch w(m_path, kNoPollMs);
    ASSERT_TRUE(w.watching());
    ASSERT_TRUE(QFile::remove(m_path));
    EXPECT_TRUE(seesChange(w));
    ASSERT_TRUE(writeFileAtomically(m_path, "back"));
    EXPECT_TRUE(seesChange(w));
}

TEST_F(FileWatchTest, ThePollSeesAChangeWhenTheWatchIsNotThere)
{
    ASSERT_TRUE(writeFileAtomically(m_path, "first"));
    FileWatch w(m_path, 50, FileWatch::Use::PollOnly);
    EXPECT_FALSE(w.watching());
    // Nothing changed: the wait runs out.
    EXPECT_EQ(w.wait(200), Event::TimedOut);
    ASSERT_TRUE(writeFileAtomically(m_path, "second state"));
    EXPECT_TRUE(seesChange(w));
    ASSERT_TRUE(QFile::remove(m_path));
    EXPECT_TRUE(seesChange(w));
}

TEST_F(FileWatchTest, AFolderMadeLaterIsPolledAndThenWatched)
{
    const QString folder = m_dir.filePath(QStringLiteral("Setting"));
    const QString path = QDir(folder).filePath(QStringLiteral("live_state.json"));
    FileWatch w(path, 50);
    EXPECT_FALSE(w.watching());
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFileAtomically(path, "state"));
    EXPECT_TRUE(seesChange(w));
    EXPECT_TRUE(w.watching());
}

TEST_F(FileWatchTest, WakeEndsAWaitFromAnotherThread)
{
    FileWatch w(m_path, kNoPollMs);
    std::thread waker([&] { w.wake(); });
    EXPECT_EQ(w.wait(kWaitMs), Event::Woken);
    waker.join();
    // A wake before the wait ends the next one at once; it is used up then.
    w.wake();
    EXPECT_EQ(w.wait(kWaitMs), Event::Woken);
    EXPECT_EQ(w.wait(100), Event::TimedOut);
}

} // namespace
} // namespace k6::platform
