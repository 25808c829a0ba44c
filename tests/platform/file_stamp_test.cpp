// A file's size and last change as k6_sync compares them: names of any script, a change within
// the same second seen, only regular files of their own name.
#include "common/platform/file_stamp.h"

#include "support/file_helpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6::platform {
namespace {

TEST(FileStamp, NamesOfAnyScriptGiveTheSizeAndTheChangeToBelowASecond)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString names[] = {
        QStringLiteral("plain.txt"),
        QStringLiteral("20260302_080000_顧客A_A-100.txt"),
        QStringLiteral("Ünïcödé ë.jpg"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QDir(dir.path()).filePath(name);
        ASSERT_TRUE(k6::test::writeRaw(path, QByteArray(17, 'x')));
        const qint64 before = fileClockNowNs();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Two changes within one second, the size kept: each is seen.
        const QDateTime whole = QDateTime::fromSecsSinceEpoch(before / 1000000000 - 60);
        ASSERT_TRUE(f.setFileTime(whole.addMSecs(100), QFileDevice::FileModificationTime));
        f.close();
        const std::optional<FileStamp> first = regularFileStamp(path);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->size, 17);
        EXPECT_EQ(first->changedNs, (whole.toSecsSinceEpoch() * 1000 + 100) * 1000000);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(whole.addMSecs(600), QFileDevice::FileModificationTime));
        f.close();
        const std::optional<FileStamp> second = regularFileStamp(path);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->changedNs - first->changedNs, 500 * 1000000LL);
        EXPECT_EQ(changeTimeNs(path), second->changedNs);
        // The present on the same clock.
        EXPECT_GE(fileClockNowNs(), before);
        EXPECT_LT(second->changedNs, before);
    }
    // A folder has a change time but is no file; a missing name has neither.
    EXPECT_FALSE(regularFileStamp(dir.path()));
    EXPECT_GT(changeTimeNs(dir.path()), 0);
    EXPECT_FALSE(regularFileStamp(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(changeTimeNs(dir.filePath(QStringLiteral("missing"))), -1);
}

} // namespace
} // namespace k6::platform
