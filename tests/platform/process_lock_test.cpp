// The lock a running program holds, and what K6_Server reads from K6_cmd_proc's: a request
// file is in hand only while a K6_cmd_proc holds the lock; one that nobody holds is an orphan
// and goes.
#include "common/core/data_location.h"
#include "common/core/export_request.h"
#include "common/platform/process_lock.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6::platform {
namespace {

class ProcessLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        base = m_dir.filePath(QStringLiteral("data"));
        ASSERT_TRUE(QDir().mkpath(dataRootUnder(base) + QStringLiteral("/Setting")));
    }
    QTemporaryDir m_dir;
    QString base;
};

TEST_F(ProcessLockTest, OneHolderAtATimeUntilItLetsGo)
{
    const QString path = serverLockPath(base);
    EXPECT_EQ(path, dataRootUnder(base) + QStringLiteral("/server.lock"));
    ProcessLock first;
    ASSERT_EQ(first.take(path), LockResult::Taken);
    EXPECT_TRUE(first.locked());
    ProcessLock second;
    EXPECT_EQ(second.take(path), LockResult::Busy);
    EXPECT_FALSE(second.locked());
    // A short wait does not outlast a holder that stays.
    EXPECT_EQ(second.takeWithin(path, 50), LockResult::Busy);
    first.unlock();
    EXPECT_EQ(second.take(path), LockResult::Taken);
}

TEST_F(ProcessLockTest, WhatTheHolderNotesIsReadableWhileItHoldsTheLock)
{
    const QString path = m_dir.filePath(QStringLiteral("k6_sync.lock"));
    ASSERT_TRUE(k6::test::writeRaw(path, "an older holder's much longer note\n"));
    ProcessLock holder;
    ASSERT_EQ(holder.take(path), LockResult::Taken);
    ASSERT_TRUE(holder.note("4242\n"));
    // Another program reads it whole (on Windows a locked range would refuse the read)...
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    EXPECT_EQ(reader.readAll(), QByteArray("4242\n"));
    reader.close();
    // ...and still cannot take the lock.
    ProcessLock other;
    EXPECT_EQ(other.take(path), LockResult::Busy);
    EXPECT_FALSE(other.note("x"));
    holder.unlock();
    EXPECT_EQ(other.take(path), LockResult::Taken);
}

TEST_F(ProcessLockTest, ALockFileThatCannotBeOpenedIsHeldByNobody)
{
    ProcessLock lock;
    // No such folder, and a folder in the lock file's place.
    EXPECT_EQ(lock.take(m_dir.filePath(QStringLiteral("missing/x.lock"))), LockResult::Unavailable);
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("folder.lock"))));
    EXPECT_EQ(lock.take(m_dir.filePath(QStringLiteral("folder.lock"))), LockResult::Unavailable);
    EXPECT_FALSE(lock.locked());
    EXPECT_FALSE(cmdProcRunning(m_dir.filePath(QStringLiteral("nowhere"))));
}

TEST_F(ProcessLockTest, ARequestIsInHandOnlyWhileAK6CmdProcHoldsItsLock)
{
    const QString request = requestFilePath(base);
    EXPECT_FALSE(requestInHand(base)); // no request at all

    ASSERT_TRUE(test::writeRaw(request, "CMD6\x03"));
    {
        ProcessLock cmdProc;
        ASSERT_TRUE(cmdProc.tryLock(cmdProcLockPath(base)));
        EXPECT_TRUE(cmdProcRunning(base));
        EXPECT_TRUE(requestInHand(base));
        EXPECT_TRUE(QFile::exists(request));
    }
    // The holder died: its request is an orphan and is removed.
    EXPECT_FALSE(cmdProcRunning(base));
    EXPECT_FALSE(requestInHand(base));
    EXPECT_FALSE(QFile::exists(request));
}

} // namespace
} // namespace k6::platform
