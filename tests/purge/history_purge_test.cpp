// The purge walk on a generated data root with a private trash: what goes, what stays, the
// count, progress and cancel, the trash emptied of the data root's entries only, links never
// followed, and folders that cannot be deleted.
#include "history_tree.h"
#include "support/file_helpers.h"
#include "support/private_home.h"
#include "tools/purge/history_purge.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace k6::purge;
using k6::test::HistoryTree;

namespace {

// Names in a trash folder ("files" or "info").
QStringList trashEntries(const k6::test::PrivateHome& home, const char* part)
{
    return QDir(QDir(home.trash()).filePath(QString::fromLatin1(part)))
        .entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class PurgeWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        tree.root = home.dataRoot();
        ASSERT_TRUE(QDir().mkpath(tree.root + QStringLiteral("/Task/Corporation")));
        ASSERT_TRUE(QDir().mkpath(tree.root + QStringLiteral("/Setting")));
    }

    HistoryPurge::Hooks recordingHooks()
    {
        HistoryPurge::Hooks hooks;
        hooks.pumpOne = [this] { ++pumps; };
        hooks.setProgress = [this](int v) { progress.push_back(v); };
        return hooks;
    }

    k6::test::PrivateHome home;
    HistoryTree tree;
    int pumps = 0;
    std::vector<int> progress;
};

TEST_F(PurgeWalk, DeletesEveryMonthUpToTheLastAndKeepsTheRest)
{
    // Stations 1 and 100 (three digits in the name) with images and logs from 2014 to 2015;
    // task months alone for 2014-07 (no station that month) and 2015-02.
    int expected = 0;
    for (int y = 2014; y <= 2015; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const bool old = y < 2015 || (y == 2015 && m <= 2);
            for (int k : { 1, 100 }) {
                if ((y == 2014 && m == 7) || (y == 2015 && m == 2))
                    continue;
                ASSERT_TRUE(tree.addImage(k, y, m));
                ASSERT_TRUE(tree.addLog(k, y, m));
                expected += old ? 2 : 0;
            }
            ASSERT_TRUE(tree.addTask(y, m));
            expected += old ? 1 : 0;
        }
    }
    // The walk begins in January 2013.
    ASSERT_TRUE(tree.addLog(50, 2013, 1));
    ++expected;
    // The operation log's months go with the period, the later ones stay.
    const QString master = tree.root + QStringLiteral("/Log/Master/");
    ASSERT_TRUE(HistoryTree::fill(master + QStringLiteral("2014/03"), "a.log"));
    ASSERT_TRUE(HistoryTree::fill(master + QStringLiteral("2015/02"), "a.log"));
    ASSERT_TRUE(HistoryTree::fill(master + QStringLiteral("2015/03"), "a.log"));
    expected += 2;
    // Outside the walk: before 2013, the customers, station 101.
    ASSERT_TRUE(tree.addImage(3, 2012, 12));
    ASSERT_TRUE(HistoryTree::fill(tree.root + QStringLiteral("/Image/101/2014/03"), "e.jpg"));

    HistoryPurge purge(tree.root, recordingHooks());
    // 15 March 2016, one year: everything up to February 2015.
    const YearMonth last = lastMonthToDelete(QDate(2016, 3, 15), 1);
    EXPECT_EQ(purge.run(last), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(purge.deletions(), expected);

    for (int y = 2014; y <= 2015; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const bool old = y < 2015 || (y == 2015 && m <= 2);
            SCOPED_TRACE(QString::asprintf("%04d-%02d", y, m).toStdString());
            EXPECT_EQ(HistoryTree::exists(tree.task(y, m)), !old);
            EXPECT_EQ(HistoryTree::exists(tree.image(100, y, m)), !old);
            EXPECT_EQ(HistoryTree::exists(tree.log(1, y, m)), !old);
        }
    }
    EXPECT_TRUE(HistoryTree::exists(tree.image(1, 2015, 3)));
    EXPECT_FALSE(HistoryTree::exists(tree.log(50, 2013, 1)));
    EXPECT_TRUE(HistoryTree::exists(tree.image(3, 2012, 12)));
    EXPECT_FALSE(HistoryTree::exists(master + QStringLiteral("2014/03")));
    EXPECT_FALSE(HistoryTree::exists(master + QStringLiteral("2015/02")));
    EXPECT_TRUE(HistoryTree::exists(master + QStringLiteral("2015/03/a.log")));
    EXPECT_TRUE(HistoryTree::exists(tree.root + QStringLiteral("/Image/101/2014/03/e.jpg")));
    EXPECT_TRUE(HistoryTree::exists(tree.root + QStringLiteral("/Task/Corporation")));

    // One event-loop pass at each year, month and station step: 3 years, 26 months.
    EXPECT_EQ(pumps, 3 + 26 + 26 * 100);
    // 100 at the start, then each month begun of m = 3 x 38 / 2 = 57, then 100.
    std::vector<int> expectedProgress { 100 };
    for (int i = 1; i <= 26; ++i)
        expectedProgress.push_back(i * 100 / 57);
    expectedProgress.push_back(100);
    EXPECT_EQ(progress, expectedProgress);

    // The deleted folders went through the trash and the trash was emptied of them.
    EXPECT_TRUE(trashEntries(home, "files").isEmpty());
    EXPECT_TRUE(trashEntries(home, "info").isEmpty());
}

TEST_F(PurgeWalk, CountsTheBytesOfWhatItDeleted)
{
    ASSERT_TRUE(tree.addImage(1, 2014, 1)); // 64 bytes
    ASSERT_TRUE(tree.addTask(2014, 1)); // 64 bytes
    ASSERT_TRUE(HistoryTree::fill(tree.image(1, 2014, 1) + QStringLiteral("/sub"), "b.jpg"));
    ASSERT_TRUE(tree.addTask(2016, 1)); // kept
    HistoryPurge purge(tree.root, recordingHooks());
    EXPECT_EQ(purge.run({ 2015, 12 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(purge.deletions(), 2);
    EXPECT_EQ(purge.freedBytes(), 3 * 64);

    const std::pair<qint64, const char*> sizes[] = { { 0, "0 KB" }, { 1, "1 KB" }, { 1024, "1 KB" },
        { 1025, "2 KB" }, { 1024 * 1024, "1.0 MB" }, { 1536LL * 1024 * 1024, "1.5 GB" } };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(HistoryPurge::sizeText(bytes), QString::fromLatin1(text)) << bytes;
}

TEST_F(PurgeWalk, ProgressDivisor)
{
    struct Case {
        YearMonth last;
        int m;
    } cases[] = {
        { { 2015, 2 }, 57 }, { { 2013, 1 }, 19 }, // N = 13
        { { 2012, 10 }, 15 }, // before 2013 only the month counts
        { { 2012, 1 }, 2 }, // at least 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryPurge::progressDivisor(c.last), c.m) << c.last.year << "-" << c.last.month;
}

// A run ended (killed) after its walk but before it emptied the trash leaves the data root's
// entries there; the next run finds nothing left to delete and must still remove them for
// good, a record whose item is gone included. Entries from elsewhere stay.
TEST_F(PurgeWalk, ARunThatDeletesNothingStillEmptiesTheDataRootsEntriesFromTheTrash)
{
    for (int m = 1; m <= 3; ++m)
        ASSERT_TRUE(tree.addImage(5, 2015, m));
    ASSERT_TRUE(tree.addTask(2016, 2));
    const QString foreign = home.path(QStringLiteral("mine/notes"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_TRUE(QFile::moveToTrash(foreign));

    HistoryPurge::Hooks killed = recordingHooks();
    killed.emptyTrash = [](const QString&) {}; // the process died before this step
    HistoryPurge first(tree.root, killed);
    EXPECT_EQ(first.run({ 2015, 12 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(first.deletions(), 3);
    ASSERT_EQ(trashEntries(home, "files").size(), 4);
    // One item lost its record's partner (the emptying had begun).
    const QString lone = trashEntries(home, "files").filter(QStringLiteral("03")).value(0);
    ASSERT_FALSE(lone.isEmpty());
    ASSERT_TRUE(QDir(home.trash() + QStringLiteral("/files/") + lone).removeRecursively());

    HistoryPurge::Hooks hooks = recordingHooks();
    HistoryPurge second(tree.root, hooks);
    EXPECT_EQ(second.run({ 2015, 12 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(second.deletions(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(trashEntries(home, "files"), QStringList { QStringLiteral("notes") });
    EXPECT_EQ(trashEntries(home, "info"), QStringList { QStringLiteral("notes.trashinfo") });
    EXPECT_TRUE(HistoryTree::exists(tree.task(2016, 2)));

    // An empty data root, and none at all, end the same way.
    HistoryPurge nothing(home.path(QStringLiteral("nowhere/ORVEL/TM35K6")), hooks);
    EXPECT_EQ(nothing.run({ 2026, 11 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(nothing.deletions(), 0);
    EXPECT_EQ(trashEntries(home, "files"), QStringList { QStringLiteral("notes") });
}

TEST_F(PurgeWalk, CancelStopsAtTheNextStepAndKeepsTheRest)
{
    for (int y = 2013; y <= 2014; ++y)
        for (int m = 1; m <= 12; ++m) {
            ASSERT_TRUE(tree.addImage(2, y, m));
            ASSERT_TRUE(tree.addTask(y, m));
        }
    HistoryPurge* running = nullptr;
    HistoryPurge::Hooks hooks = recordingHooks();
    // キャンセル arrives while February 2014 begins (the 14th month).
    hooks.setProgress = [&](int v) {
        progress.push_back(v);
        if (progress.size() == 15)
            running->cancel();
    };
    HistoryPurge purge(tree.root, hooks);
    running = &purge;
    EXPECT_EQ(purge.run({ 2014, 12 }), HistoryPurge::Outcome::Cancelled);
    EXPECT_FALSE(purge.running());
    EXPECT_EQ(progress.back(), 0);
    EXPECT_EQ(purge.deletions(), 13 * 2);
    EXPECT_FALSE(HistoryTree::exists(tree.image(2, 2014, 1)));
    EXPECT_TRUE(HistoryTree::exists(tree.image(2, 2014, 2)));
    EXPECT_TRUE(HistoryTree::exists(tree.task(2014, 2)));
    // A cancelled run does not empty the trash; what it moved can still be restored.
    EXPECT_EQ(trashEntries(home, "files").size(), 26);

    // The next run starts afresh: the flag and the count are cleared.
    progress.clear();
    hooks.setProgress = [&](int v) { progress.push_back(v); };
    HistoryPurge again(tree.root, hooks);
    EXPECT_EQ(again.run({ 2014, 12 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(again.deletions(), 11 * 2);
    EXPECT_FALSE(HistoryTree::exists(tree.task(2014, 12)));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(trashEntries(home, "files").isEmpty());
}

TEST_F(PurgeWalk, ARunStartedFromInsideARunningWalkIsIgnored)
{
    ASSERT_TRUE(tree.addTask(2013, 5));
    HistoryPurge* self = nullptr;
    std::vector<HistoryPurge::Outcome> nested;
    HistoryPurge::Hooks hooks = recordingHooks();
    hooks.pumpOne = [&] {
        if (nested.empty())
            nested.push_back(self->run({ 2013, 12 }));
    };
    HistoryPurge purge(tree.root, hooks);
    self = &purge;
    EXPECT_EQ(purge.run({ 2013, 12 }), HistoryPurge::Outcome::Completed);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], HistoryPurge::Outcome::Ignored);
    EXPECT_EQ(purge.deletions(), 1);
}

TEST_F(PurgeWalk, TheTrashKeepsWhatDidNotComeFromTheDataRoot)
{
    // The user's own file, and a folder whose path only begins like the data root.
    const QString mine = home.path(QStringLiteral("letter.txt"));
    ASSERT_TRUE(k6::test::writeRaw(mine, "mine"));
    ASSERT_TRUE(QFile::moveToTrash(mine));
    const QString lookalike = tree.root + QStringLiteral("_old/Image");
    ASSERT_TRUE(HistoryTree::fill(lookalike, "x.jpg"));
    ASSERT_TRUE(QFile::moveToTrash(lookalike));
    // An earlier deletion of the whole image folder (the server's hidden deletion) is ours.
    ASSERT_TRUE(tree.addImage(9, 2016, 6));
    ASSERT_TRUE(QFile::moveToTrash(tree.root + QStringLiteral("/Image")));
    ASSERT_TRUE(tree.addImage(1, 2013, 4));
    ASSERT_TRUE(tree.addLog(1, 2013, 4));
    ASSERT_EQ(trashEntries(home, "files").size(), 3);

    HistoryPurge purge(tree.root, recordingHooks());
    EXPECT_EQ(purge.run({ 2013, 4 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(purge.deletions(), 2);
    // "Image" is the look-alike; the data root's image folder was "Image-0001".
    EXPECT_EQ(trashEntries(home, "files").join(u',').toStdString(), "Image,letter.txt");
    EXPECT_EQ(trashEntries(home, "info").join(u',').toStdString(),
        "Image.trashinfo,letter.txt.trashinfo");
    EXPECT_EQ(k6::test::readAll(QDir(home.trash()).filePath(QStringLiteral("files/letter.txt"))),
        QByteArray("mine"));
}

TEST_F(PurgeWalk, LinksAreRemovedAsLinksAndNeverFollowed)
{
    // Targets outside the data root that links inside it point at.
    const QString outside = home.path(QStringLiteral("outside"));
    ASSERT_TRUE(HistoryTree::fill(outside + QStringLiteral("/station/2013/03"), "keep.jpg"));
    ASSERT_TRUE(HistoryTree::fill(outside + QStringLiteral("/month"), "keep.jpg"));
    ASSERT_TRUE(HistoryTree::fill(outside + QStringLiteral("/tasks/03"), "keep.txt"));
    ASSERT_TRUE(k6::test::writeRaw(outside + QStringLiteral("/precious.txt"), "precious"));

    // A station folder that is a link: its months lie outside and stay.
    ASSERT_TRUE(QDir().mkpath(tree.root + QStringLiteral("/Image")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/station"), tree.root + QStringLiteral("/Image/04")));
    // A task year that is a link: the same.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/tasks"), tree.root + QStringLiteral("/Task/2013")));
    // A month folder that is a link: the link goes, its target stays.
    ASSERT_TRUE(QDir().mkpath(tree.root + QStringLiteral("/Log/06/2013")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/month"), tree.log(6, 2013, 3)));
    // A month folder holding a link to a file outside: the folder goes, the file stays.
    ASSERT_TRUE(tree.addImage(7, 2013, 3));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.txt"),
        tree.image(7, 2013, 3) + QStringLiteral("/link.txt")));
    // A link to a file where a month folder would be is no folder.
    ASSERT_TRUE(QDir().mkpath(tree.root + QStringLiteral("/Image/08/2013")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/precious.txt"), tree.image(8, 2013, 3)));

    HistoryPurge purge(tree.root, recordingHooks());
    EXPECT_EQ(purge.run({ 2013, 3 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(purge.deletions(), 2);

    EXPECT_TRUE(QFileInfo(tree.root + QStringLiteral("/Image/04")).isSymLink());
    EXPECT_TRUE(HistoryTree::exists(outside + QStringLiteral("/station/2013/03/keep.jpg")));
    EXPECT_TRUE(QFileInfo(tree.root + QStringLiteral("/Task/2013")).isSymLink());
    EXPECT_TRUE(HistoryTree::exists(outside + QStringLiteral("/tasks/03/keep.txt")));
    EXPECT_FALSE(QFileInfo(tree.log(6, 2013, 3)).isSymLink());
    EXPECT_TRUE(HistoryTree::exists(outside + QStringLiteral("/month/keep.jpg")));
    EXPECT_FALSE(HistoryTree::exists(tree.image(7, 2013, 3)));
    EXPECT_EQ(k6::test::readAll(outside + QStringLiteral("/precious.txt")), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(tree.image(8, 2013, 3)).isSymLink());
    EXPECT_TRUE(trashEntries(home, "files").isEmpty());
}

TEST_F(PurgeWalk, AFolderThatCannotBeDeletedStaysAndIsNotCounted)
{
    ASSERT_TRUE(tree.addImage(1, 2013, 1));
    ASSERT_TRUE(tree.addImage(2, 2013, 1));
    ASSERT_TRUE(tree.addTask(2013, 1));
    HistoryPurge::Hooks hooks = recordingHooks();
    hooks.moveToTrash = [&](const QString& path) {
        // The shell refuses this one (open elsewhere, no rights).
        return path != tree.image(2, 2013, 1) && QFile::moveToTrash(path);
    };
    HistoryPurge purge(tree.root, hooks);
    EXPECT_EQ(purge.run({ 2013, 1 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(purge.deletions(), 2);
    EXPECT_TRUE(HistoryTree::exists(tree.image(2, 2013, 1) + QStringLiteral("/error_1.jpg")));
    EXPECT_FALSE(HistoryTree::exists(tree.image(1, 2013, 1)));
}

TEST_F(PurgeWalk, NoTrashToMoveIntoDeletesNothing)
{
    // The trash cannot be made: a plain file stands where it would be. Nothing may land in
    // the current directory instead.
    ASSERT_TRUE(k6::test::writeRaw(home.trash(), "not a folder"));
    const QString here = QDir::currentPath();
    const QString cwd = home.path(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(cwd));
    ASSERT_TRUE(QDir::setCurrent(cwd));
    ASSERT_TRUE(tree.addImage(1, 2013, 1));
    ASSERT_TRUE(tree.addTask(2013, 1));
    HistoryPurge purge(tree.root, recordingHooks());
    EXPECT_EQ(purge.run({ 2013, 12 }), HistoryPurge::Outcome::Completed);
    EXPECT_EQ(purge.deletions(), 0);
    EXPECT_TRUE(HistoryTree::exists(tree.image(1, 2013, 1) + QStringLiteral("/error_1.jpg")));
    EXPECT_TRUE(HistoryTree::exists(tree.task(2013, 1)));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QDir::setCurrent(here);
}

} // namespace
