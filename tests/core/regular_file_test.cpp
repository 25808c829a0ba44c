// Readers and appenders of files in our folders that we did not just write: only a regular
// file reached without a link is opened; a FIFO, a link, a folder, a device are refused at once.
#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/core/task_record.h"

#include "support/fifo_watchdog.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace k6 {
namespace {

using test::readAll;
using test::writeRaw;

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(writeRaw(path("plain"), "bytes"));
        ASSERT_TRUE(writeRaw(path("outside"), "not ours"));
#ifndef _WIN32
        ASSERT_TRUE(test::makeFifo(path("fifo")));
        ASSERT_TRUE(QFile::link(path("outside"), path("link")));
#endif
        ASSERT_TRUE(QDir().mkdir(path("folder")));
    }

    // What stands in our folders and must not be read. Linux has FIFOs and links; on Windows,
    // where a program makes neither, a device name reaches a device from any folder.
    static std::vector<const char*> refused()
    {
#ifdef _WIN32
        return { "folder", "NUL", "CON" };
#else
        return { "folder", "fifo", "link" };
#endif
    }

    // Frees a reader that waits on the FIFO, and says whether one had to be freed.
    struct NothingWaits {
#ifndef _WIN32
        explicit NothingWaits(const QString& fifo)
            : dog({ fifo }, 5000)
        {
        }
        bool release()
        {
            return !dog.release();
        }
        test::FifoWatchdog dog;
#else
        explicit NothingWaits(const QString&) { }
        // No FIFOs: an open of a device fails or returns at once.
        static bool release()
        {
            return true;
        }
#endif
    };
    QString path(const char* name) const
    {
        return m_dir.filePath(QString::fromLatin1(name));
    }

    QTemporaryDir m_dir;
};

TEST_F(RegularFile, OnlyARegularFileIsReadAndNothingWaits)
{
    struct Case {
        const char* name;
        bool readable;
    };
    std::vector<Case> cases { { "plain", true }, { "missing", false } };
    for (const char* name : refused())
        cases.push_back({ name, false });
    for (const Case& c : cases) {
        NothingWaits waits(path("fifo"));
        const std::optional<QByteArray> bytes = readRegularFile(path(c.name), 1024);
        QFile file;
        const bool opened = openRegularForReading(file, path(c.name));
        const TaskRecord record = readTaskFile(path(c.name));
        EXPECT_TRUE(waits.release()) << c.name << ": a reader blocked";
        EXPECT_EQ(bytes.has_value(), c.readable) << c.name;
        EXPECT_EQ(opened, c.readable) << c.name;
        EXPECT_EQ(record.readable, c.readable) << c.name;
        if (c.readable)
            EXPECT_EQ(*bytes, QByteArray("bytes"));
    }
    // At most the asked number of bytes.
    EXPECT_EQ(readRegularFile(path("plain"), 3), QByteArray("byt"));
}

TEST_F(RegularFile, AppendingNeverWritesThroughALinkNorWaitsOnAFifo)
{
    NothingWaits waits(path("fifo"));
    for (const char* name : refused()) {
        QFile file;
        EXPECT_FALSE(openRegularForAppending(file, path(name))) << name;
    }
    EXPECT_TRUE(waits.release()) << "the appender blocked on the FIFO";
    EXPECT_EQ(readAll(path("outside")), QByteArray("not ours"));

    for (const char* name : { "plain", "new" }) {
        QFile file;
        ASSERT_TRUE(openRegularForAppending(file, path(name))) << name;
        EXPECT_EQ(file.write("+"), 1);
        file.close();
    }
    EXPECT_EQ(readAll(path("plain")), QByteArray("bytes+"));
    EXPECT_EQ(readAll(path("new")), QByteArray("+"));
}

// The file's owner renames one whole version after another over it while it is read: every read
// gets one whole version, never a refusal (on Windows the name is refused for a moment during
// each rename) and never a mix.
TEST_F(RegularFile, AFileItsOwnerKeepsReplacingIsReadWholeEveryTime)
{
    const QString file = path("live_state.json");
    ASSERT_TRUE(writeFileAtomically(file, QByteArray(400, 'a'), FileSync::Cached));
    std::atomic<int> written { 0 };
    std::atomic<bool> stop { false }, done { false };
    std::thread owner([&] {
        while (!stop && written < 100000) {
            const int n = written;
            writeFileAtomically(
                file, QByteArray(300 + n % 200, char('a' + n % 26)), FileSync::Cached);
            ++written;
        }
        done = true;
    });
    int refused = 0, mixed = 0;
    for (int i = 0; i < 300; ++i) {
        // Each read begins just after a rename, while the next one is under way.
        const int seen = written;
        while (written == seen && !done)
            std::this_thread::yield();
        const std::optional<QByteArray> bytes = readRegularFile(file, 4096);
        if (!bytes)
            ++refused;
        else if (bytes->isEmpty() || bytes->count(bytes->at(0)) != bytes->size())
            ++mixed;
    }
    stop = true;
    owner.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_GE(written, 300);
}

} // namespace
} // namespace k6
