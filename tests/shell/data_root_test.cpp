#include "server/shell/data_root.h"

#include "common/platform/process_lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace k6;

namespace {

// One digit per ready flag, in the order in which the expected rows below list them.
struct Flags {
    int base, root, image, log, task, customer, master, setting;
    bool operator==(const Flags&) const = default;
};
Flags flagsOf(const DataRoot& d)
{
    return { d.baseReady, d.dataRootReady, d.imageRootReady, d.logRootReady, d.taskRootReady,
        d.customerFolderReady, d.masterFolderReady, d.settingFolderReady };
}
// Lets a failed comparison print the flags as a row of digits, such as 00011111 for a blocked
// image folder.
std::ostream& operator<<(std::ostream& os, const Flags& f)
{
    return os << f.base << f.root << f.image << f.log << f.task << f.customer << f.master
              << f.setting;
}

// A plain file where a folder should be makes that folder impossible to create.
void block(const QString& path)
{
    // The parent folders are made first, because opening a file does not create them.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(DataRoot, FailingFoldersClearTheFlagsThatDependOnThem)
{
    // The first two flags stay set only if all folders outside the operation-log area could be
    // made. Blocking Image clears them and its own flag, while the five flags after it remain 1.
    struct Case {
        const char* blocked; // relative to the base; empty: nothing blocked
        Flags expected;
        int notices;
    } cases[] = {
        { "", { 1, 1, 1, 1, 1, 1, 1, 1 }, 0 },
        { "ORVEL", { 0, 0, 0, 0, 0, 0, 0, 0 }, 1 },
        { "ORVEL/TM35K6", { 0, 0, 0, 0, 0, 0, 0, 0 }, 1 },
        { "ORVEL/TM35K6/Image", { 0, 0, 0, 1, 1, 1, 1, 1 }, 1 },
        { "ORVEL/TM35K6/Log", { 0, 0, 0, 0, 1, 1, 0, 1 }, 1 },
        // The task folder takes the log folder down with it, so no operation-log folders.
        { "ORVEL/TM35K6/Task", { 0, 0, 0, 0, 0, 0, 0, 1 }, 1 },
        { "ORVEL/TM35K6/Task/Corporation", { 0, 0, 0, 0, 0, 0, 0, 1 }, 1 },
        // A failing settings folder makes the image folders unavailable as well.
        { "ORVEL/TM35K6/Setting", { 0, 0, 0, 0, 1, 1, 1, 0 }, 1 },
        // The operation-log area fails silently and only clears its own flag.
        { "ORVEL/TM35K6/Log/Master", { 1, 1, 1, 1, 1, 1, 0, 1 }, 0 },
    };
    for (const auto& c : cases) {
        // A new directory for each case, so that no blocking file is left over from the one
        // before.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (*c.blocked)
            block(dir.filePath(QString::fromUtf8(c.blocked)));
        DataRoot root;
        root.setBase(dir.path());
        QStringList notices;
        root.prepare(QDate(2016, 12, 5), [&](const QString& path) { notices << path; });
        EXPECT_EQ(flagsOf(root), c.expected) << c.blocked;
        EXPECT_EQ(notices.size(), c.notices) << c.blocked;
        // Both paths are normalised, so a difference in separators or doubled slashes does not
        // count.
        if (c.notices == 1)
            EXPECT_EQ(QDir::cleanPath(notices[0]),
                QDir::cleanPath(dir.filePath(QString::fromUtf8(c.blocked))));
    }
}

TEST(DataRoot, MakesTheOperationLogMonthAndTheDocumentedPaths)
{
    QTemporaryDir dir;
    DataRoot root;
    root.setBase(dir.path());
    // Nothing fails in this test, so the notice callback can be left empty.
    root.prepare(QDate(2017, 1, 3), {});
    // The month folder has two digits: January is 01.
    EXPECT_TRUE(QFileInfo(dir.filePath("ORVEL/TM35K6/Log/Master/2017/01")).isDir());
    EXPECT_EQ(root.settingsFile(), dir.filePath("ORVEL/TM35K6/Setting/setting.log"));
    EXPECT_EQ(root.selectionFile(), dir.filePath("ORVEL/TM35K6/Setting/koma_wari_setting.txt"));
    EXPECT_EQ(root.customer, dir.filePath("ORVEL/TM35K6/Task/Corporation"));
}

TEST(DataRoot, FallsBackToDataInTheCurrentDirectory)
{
    EXPECT_EQ(
        DataRoot::chooseBase(QStringLiteral("/home/u/.local/share"), QStringLiteral("/opt/k6")),
        QStringLiteral("/home/u/.local/share"));
    // Only the fallback gets a DATA folder added; a given data location above is returned as it
    // is.
    EXPECT_EQ(
        DataRoot::chooseBase(QString(), QStringLiteral("/opt/k6")), QStringLiteral("/opt/k6/DATA"));
}

// One K6_Server per data root: the first claim holds it until its lock goes; the claim makes
// the data root itself and nothing below it; a data root that cannot be made holds no lock.
TEST(DataRoot, OneClaimPerDataRoot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("fresh"));
    platform::ProcessLock first;
    ASSERT_EQ(claimDataRoot(first, base), DataRootClaim::Claimed);
    EXPECT_EQ(QDir(base + QStringLiteral("/ORVEL/TM35K6"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("server.lock") });
    {
        platform::ProcessLock second;
        EXPECT_EQ(claimDataRoot(second, base), DataRootClaim::AlreadyRunning);
        EXPECT_FALSE(second.locked());
    }
    first.unlock();
    platform::ProcessLock next;
    EXPECT_EQ(claimDataRoot(next, base), DataRootClaim::Claimed);

    block(dir.filePath(QStringLiteral("blocked/ORVEL")));
    platform::ProcessLock none;
    EXPECT_EQ(claimDataRoot(none, dir.filePath(QStringLiteral("blocked"))), DataRootClaim::NoLock);
}

TEST(FreeDiskText, UnitsFollowTheSize)
{
    // A unit is kept up to and including 1024 of it and changes only beyond that: 1024 bytes still
    // read as B, 2048 as 2.0 KB. Zero gives an empty text. One decimal is shown, so almost 1 MB on
    // top of 250 GB disappears.
    struct Case {
        quint64 bytes;
        const char* text;
    } cases[] = {
        { 0, "" },
        { 512, "ハードディスク残量　512 B" },
        { 1024, "ハードディスク残量　1024 B" },
        { 2048, "ハードディスク残量　2.0 KB" },
        { 1048576, "ハードディスク残量　1024.0 KB" },
        { 3 * 1048576ull + 524288, "ハードディスク残量　3.5 MB" },
        { 1073741824ull, "ハードディスク残量　1024.0 MB" },
        { 1610612736ull, "ハードディスク残量　1.5 GB" },
        { 250ull * 1073741824ull + 1048575, "ハードディスク残量　250.0 GB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(freeDiskText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

} // namespace

// Before the data folders are made the free space is read where the base will be: on the
// drive of its nearest folder that exists.
TEST(DataRoot, FreeDiskIsReadBeforeTheBaseExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DataRoot existing;
    existing.setBase(dir.path());
    const quint64 there = existing.freeDiskBytes();
    ASSERT_GT(there, 0u);
    DataRoot missing;
    missing.setBase(QDir(dir.path()).filePath(QStringLiteral("not/yet/made")));
    ASSERT_FALSE(QFileInfo::exists(missing.base));
    // The same drive; other programs may write in between, so within a generous margin.
    const quint64 ahead = missing.freeDiskBytes();
    EXPECT_GT(ahead, 0u);
    EXPECT_LT(ahead > there ? ahead - there : there - ahead, 1ull << 30);
}
