// Readers and appenders of files in our folders that we did not just write: only a regular
// file reached without a link is opened; a FIFO, a link, a folder are refused at once.
#include "common/core/regular_file.h"
#include "common/core/task_record.h"

#include "support/fifo_watchdog.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        ASSERT_TRUE(test::makeFifo(path("fifo")));
        ASSERT_TRUE(QFile::link(path("outside"), path("link")));
        ASSERT_TRUE(QDir().mkdir(path("folder")));
    }
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_dir;
};

TEST_F(RegularFile, OnlyARegularFileIsReadAndNothingWaits)
{
    struct Case {
        const char* name;
        bool readable;
    };
    for (const Case& c : { Case { "plain", true }, Case { "fifo", false }, Case { "link", false },
             Case { "folder", false }, Case { "missing", false } }) {
        test::FifoWatchdog dog({ path("fifo") }, 5000);
        const std::optional<QByteArray> bytes = readRegularFile(path(c.name), 1024);
        QFile file;
        const bool opened = openRegularForReading(file, path(c.name));
        const TaskRecord record = readTaskFile(path(c.name));
        EXPECT_FALSE(dog.release()) << c.name << ": a reader blocked";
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
    test::FifoWatchdog dog({ path("fifo") }, 5000);
    for (const char* refused : { "link", "fifo", "folder" }) {
        QFile file;
        EXPECT_FALSE(openRegularForAppending(file, path(refused))) << refused;
    }
    EXPECT_FALSE(dog.release()) << "the appender blocked on the FIFO";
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

} // namespace
} // namespace k6
