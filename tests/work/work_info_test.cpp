/*
 * Runs CommitWorkRegistration against a temporary data folder, a fixed clock and a message host
 * with prepared answers, then checks the outcome, the messages shown, the stored job and the files
 * on disk. The Commit fixture keeps the job, the station selection and the folder between the
 * commits of one test, so a later commit is judged against the job an earlier one stored. Answers
 * must be set before the commit that asks for them. The tests outside the fixture pass texts,
 * dates and raw bytes straight to the copies, date-list and latest-work helpers.
 */
#include "server/work/work_info.h"

#include "common/core/safe_file.h"
#include "server/shell/data_root.h"
#include "server/shell/texts.h"
#include "server/work/customer_file.h"
#include "server/work/latest_work_file.h"
#include "server/work/selection_file.h"
#include "server/work/station_selection.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "support/file_helpers.h"
#include <gtest/gtest.h>

namespace k6 {
namespace {

using namespace k6::test;

// The customer file as it must be: the name without control characters, then U+0003.
QByteArray customerFileBytes(QString name)
{
    // This also drops any U+0003 inside the name, so the one appended below is the only end mark:
    // "x", U+0001, "y" gives "xy" and then U+0003.
    name.removeIf([](QChar c) { return c.unicode() < 0x20; });
    return kBom
        + le(std::u16string_view(reinterpret_cast<const char16_t*>(name.utf16()), name.size()))
        + le(u"\u0003");
}

WorkForm sampleForm()
{
    // Seven digits make the grouped copies text differ from the stored one, so the tests can tell
    // which form went where.
    return { u(u"山田印刷"), u(u"A-123"), u(u"会報"), u(u"佐藤"), u(u"1234567"), 2016, 7, 25 };
}

// GoogleTest builds a new fixture for each test, so no job, file or answer carries over. The
// temporary folder is declared first and therefore removed last, after the members that refer to
// it.
class Commit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on a folder that does not
        // exist.
        ASSERT_TRUE(dir.isValid());
        root.setBase(dir.path());
        root.prepare(QDate(2016, 7, 25), {});
        ASSERT_TRUE(root.taskRootReady && root.customerFolderReady && root.settingFolderReady);
        // Two stations close together let the registration get as far as its question; with none
        // used it stops at a notice.
        selection.used[3] = selection.used[5] = 1;
        // These parts come back as the registration time, the last six fields of the latest-work
        // file.
        clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
    }
    CommitOutcome commit(const WorkForm& form, int leavingFlag = 0, bool runActive = false)
    {
        return CommitWorkRegistration(
            work, form, leavingFlag, runActive, selection, root, clock, host);
    }
    QStringList customerFiles() const
    {
        return QDir(root.customer).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    DataRoot root;
    StationSelection selection;
    WorkInfo work;
    test::FakeClock clock;
    test::FakeMessageHost host;
};

TEST_F(Commit, AllFiveEmptyDoesNothing)
{
    // The date is filled in and the leaving flag is set, yet neither counts as input: only the
    // five texts decide that the form is empty.
    const CommitOutcome out = commit({ {}, {}, {}, {}, {}, 2016, 7, 25 }, 1);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(host.shown.isEmpty());
    EXPECT_FALSE(out.editsToShow || out.copiesToShow);
    EXPECT_TRUE(customerFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(latestWorkFilePath(root.task)));
    // The selection is stored on every commit that is not refused by a run.
    EXPECT_EQ(readAll(root.selectionFile()), encodeSelectionFile(selection));
}

TEST_F(Commit, IsRefusedWholeDuringARun)
{
    EXPECT_EQ(commit(sampleForm(), 0, true).result, 0);
    EXPECT_TRUE(host.shown.isEmpty());
    // The refusal comes before the selection is stored, unlike the empty form above, which still
    // writes it.
    EXPECT_FALSE(QFile::exists(root.selectionFile()));
}

TEST_F(Commit, RegistersAfterYesAndShowsSevenDigitCopiesGrouped)
{
    host.answers = { kAnswerYes };
    const CommitOutcome out = commit(sampleForm());
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(host.shown, QStringList { t(texts::kAskRegisterWork) });
    // The outcome carries the text for the edit with commas, while the job itself keeps bare
    // digits.
    EXPECT_EQ(out.copiesToShow, QStringLiteral("1,234,567"));
    EXPECT_EQ(work.copies, QStringLiteral("1234567"));
    EXPECT_EQ(work.RegistrationTime, (TimeParts { 2016, 7, 25, 10, 30, 15 }));

    // The file holds plain digits in field 4.
    EXPECT_EQ(readAll(latestWorkFilePath(root.task)),
        kBom
            + le(u"山田印刷\u0003A-123\u0003会報\u0003佐藤\u00031234567\u0003"
                 u"2016\u00037\u000325\u0003"
                 u"2016\u00037\u000325\u000310\u000330\u000315\u0003"));
    EXPECT_EQ(customerFiles(), QStringList { u(u"山田印刷.txt") });
    EXPECT_EQ(
        readAll(customerFilePath(root.customer, work.customer)), kBom + le(u"山田印刷\u0003"));
}

TEST_F(Commit, OnlyTheDateChangedReturnsZeroWithoutAsking)
{
    host.answers = { kAnswerYes };
    ASSERT_EQ(commit(sampleForm()).result, 1);
    // The host collects messages over all commits, so the first question must go before the second
    // commit is checked for silence.
    host.shown.clear();
    WorkForm later = sampleForm();
    later.day = 26;
    // The copies edit shows the grouped text after the registration: still the same job.
    later.copies = QStringLiteral("1234567");
    EXPECT_EQ(commit(later).result, 0);
    EXPECT_TRUE(host.shown.isEmpty());
    // The new day is not taken over: the job keeps 25 although the form said 26.
    EXPECT_EQ(work.workDay, 25);
}

TEST_F(Commit, AnswerOtherThanYesStoresNothing)
{
    host.answers = { kAnswerNo };
    const CommitOutcome out = commit(sampleForm());
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(work.customer.isEmpty());
    EXPECT_FALSE(QFile::exists(latestWorkFilePath(root.task)));
}

TEST_F(Commit, EmptyCustomerIsRefusedWithNoticeOrQuestion)
{
    host.answers = { kAnswerYes };
    ASSERT_EQ(commit(sampleForm()).result, 1);
    // A copy, because the commits below work on the same object and must leave it as it was.
    const WorkInfo stored = work;
    WorkForm half = sampleForm();
    half.customer.clear();
    // A product unlike the stored one shows whether the edits get back the stored job or merely
    // what was typed.
    half.product = QStringLiteral("other");

    struct Case {
        int leavingFlag;
        int answer;
        int result;
        const char* text;
        int buttons;
    };
    // Staying on the page gives a notice and 0. Leaving it asks, and the answer itself becomes the
    // result; the stored job comes back to the edits for yes and no alike.
    const Case cases[] = {
        { 0, 0, 0, texts::kUnfilledNotice, kNotice },
        { 1, kAnswerYes, kAnswerYes, texts::kAskCorrectUnfilled, kYesNo },
        { 1, kAnswerNo, kAnswerNo, texts::kAskCorrectUnfilled, kYesNo },
    };
    for (const Case& c : cases) {
        host.shown.clear();
        host.pending = false;
        host.answers = { c.answer };
        const CommitOutcome out = commit(half, c.leavingFlag);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(host.shown, QStringList { t(c.text) });
        EXPECT_EQ(host.lastButtons, c.buttons);
        if (c.leavingFlag == 1) {
            // The edits get the stored job back, copies grouped.
            ASSERT_TRUE(out.editsToShow);
            EXPECT_EQ(out.editsToShow->customer, stored.customer);
            EXPECT_EQ(out.editsToShow->product, stored.product);
            EXPECT_EQ(out.editsToShow->copies, QStringLiteral("1,234,567"));
        } else {
            EXPECT_FALSE(out.editsToShow);
        }
        EXPECT_EQ(work.customer, stored.customer);
        EXPECT_EQ(work.product, stored.product);
    }
}

TEST_F(Commit, RefusesWithoutStationsOrWithTooWideASpan)
{
    struct Case {
        std::vector<int> used;
        QString notice;
    };
    // Stations 10 and 34 lie 24 apart, which is refused, and the notice names both ends.
    const Case cases[] = {
        { {}, t(texts::kSetStationsFirst) },
        { { 10, 34 }, selectionSpanNotice(10, 34) },
    };
    for (const Case& c : cases) {
        // SetUp marked stations 3 and 5; left in place, they would turn the case without stations
        // into an acceptable selection.
        selection = {};
        for (int s : c.used)
            selection.used[s] = 1;
        host.shown.clear();
        EXPECT_EQ(commit(sampleForm()).result, 0);
        EXPECT_EQ(host.shown, QStringList { c.notice });
        EXPECT_TRUE(work.customer.isEmpty());
    }
}

TEST_F(Commit, RestartRestoresTheJobWithAnEmptyOperator)
{
    host.answers = { kAnswerYes };
    ASSERT_EQ(commit(sampleForm()).result, 1);

    // A fresh object stands for the restarted program, so whatever it holds afterwards came from
    // the file.
    WorkInfo restarted;
    restoreWorkInfo(restarted, root);
    EXPECT_EQ(restarted.customer, u(u"山田印刷"));
    EXPECT_EQ(restarted.order, QStringLiteral("A-123"));
    EXPECT_EQ(restarted.product, u(u"会報"));
    EXPECT_EQ(restarted.copies, QStringLiteral("1234567"));
    EXPECT_TRUE(restarted.operatorName.isEmpty());
    EXPECT_EQ(restarted.workYear, 0);
    EXPECT_EQ(restarted.RegistrationTime, TimeParts {});
    // The page shows the copies grouped.
    EXPECT_EQ(formOf(restarted, 2016, 7, 25).copies, QStringLiteral("1,234,567"));

    // Without the file, or without the Task folder, everything is empty.
    QFile::remove(latestWorkFilePath(root.task));
    // The object still holds the job at this point, so the empty result shows that a restore
    // clears old values when there is nothing to read.
    restoreWorkInfo(restarted, root);
    EXPECT_TRUE(restarted.customer.isEmpty() && restarted.copies.isEmpty());
}

// Customer names that try to leave the folder stay file names inside Task/Corporation.
TEST_F(Commit, HostileCustomerNamesStayInTheCustomerFolder)
{
    // Covers both path separators, a drive path, the parent folder, a control character, a Windows
    // device name, and the trailing dot and space that Windows strips from file names.
    const char16_t* names[]
        = { u"../evil", u"..\\..\\evil", u"a/b", u"C:\\x", u"..", u"x\u0001y", u"con", u"trail. " };
    for (const char16_t* name : names) {
        ASSERT_TRUE(writeCustomerFile(root.customer, u(name)));
        // The content keeps the name as typed, apart from control characters, even where the file
        // name cannot.
        EXPECT_EQ(readAll(customerFilePath(root.customer, u(name))), customerFileBytes(u(name)));
    }
    // The walk starts at the base folder rather than the customer folder, so a file that landed
    // elsewhere below it is found too.
    QDirIterator it(dir.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.fileName() == QLatin1String("koma_wari_setting.txt"))
            continue;
        EXPECT_EQ(info.absolutePath(), QDir(root.customer).absolutePath())
            << info.filePath().toStdString();
        ++files;
    }
    // Eight names must give eight files, which also proves that no two of them share one.
    EXPECT_EQ(files, int(std::size(names)));
}

TEST(CopiesText, GroupsByThreeUpToNineDigits)
{
    // Ten digits stay ungrouped. Commas already present are removed before grouping, so "1,2,3,4"
    // becomes 1234 and then "1,234".
    const std::pair<const char*, const char*> cases[] = { { "", "" }, { "123", "123" },
        { "1234", "1,234" }, { "123456", "123,456" }, { "1234567", "1,234,567" },
        { "123456789", "123,456,789" }, { "1234567890", "1234567890" }, { "1,2,3,4", "1,234" } };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(groupCopies(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    EXPECT_EQ(copiesNumber(QStringLiteral("1,234,567")), 1234567);
    // Reading stops at the first character that is not a digit.
    EXPECT_EQ(copiesNumber(QStringLiteral("12x")), 12);
    EXPECT_EQ(copiesNumber(QString()), 0);
}

TEST(WorkDate, ListsHoldTenYearsAndTheDayIsHeldToTheMonth)
{
    const WorkDateLists lists { 2016 };
    EXPECT_EQ(lists.yearItems().first(), QStringLiteral("2016"));
    EXPECT_EQ(lists.yearItems().last(), QStringLiteral("2025"));
    EXPECT_EQ(WorkDateLists::monthItems().size(), 12);
    EXPECT_EQ(WorkDateLists::dayItems().last(), QStringLiteral("31"));
    // Indexes count from 0: 2017 - 2016 = 1, March is 2 and the 9th is 8.
    EXPECT_EQ(lists.indexesOf(QDate(2017, 3, 9)), (WorkDateLists::Indexes { 1, 2, 8 }));

    struct Case {
        int year, month, day, clamped;
    };
    const Case cases[] = { { 2016, 4, 31, 30 }, { 2016, 2, 31, 29 }, { 2016, 2, 29, 29 },
        { 2017, 2, 29, 28 }, { 2017, 2, 31, 28 }, { 2017, 11, 31, 30 }, { 2017, 12, 31, 31 },
        { 2017, 1, 31, 31 } };
    for (const Case& c : cases) {
        // For 2016-4-31 the indexes are 0, 3 and 30; April ends at day index 29, which is the
        // 30th. February stops at 29 in 2016, a leap year, and at 28 in 2017.
        const WorkDateLists::Indexes i = lists.clamped({ c.year - 2016, c.month - 1, c.day - 1 });
        EXPECT_EQ(i.day + 1, c.clamped) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(LatestWorkFile, ReadsOnlyTheFieldsTheStartUpRestores)
{
    WorkInfo work;
    // Set beforehand to show that the operator is cleared, not just left unread.
    work.operatorName = QStringLiteral("was here");
    applyLatestWorkFile(
        work, kBom + le(u"C\u0003O\u0003P\u0003Op\u00031,234\u00032016\u00037\u00038\u0003"));
    EXPECT_EQ(work.customer, QStringLiteral("C"));
    EXPECT_EQ(work.order, QStringLiteral("O"));
    EXPECT_EQ(work.product, QStringLiteral("P"));
    EXPECT_EQ(work.copies, QStringLiteral("1234"));
    EXPECT_TRUE(work.operatorName.isEmpty());
    EXPECT_EQ(work.workYear, 0);

    // Empty fields keep what was there; an unended field is no field.
    applyLatestWorkFile(work, kBom + le(u"\u0003X\u0003\u0003\u0003\u0003Y"));
    EXPECT_EQ(work.customer, QStringLiteral("C"));
    EXPECT_EQ(work.order, QStringLiteral("X"));
    EXPECT_EQ(work.product, QStringLiteral("P"));
    EXPECT_EQ(work.copies, QStringLiteral("1234"));
}

// Whatever the file holds (truncated, no mark, odd length, huge, binary), the restore takes
// at most what it allows and never fails.
TEST(LatestWorkFile, AnyContentIsSafe)
{
    const QByteArray good = encodeLatestWorkFile(
        { u(u"山田"), "A1", "P", "Op", "99", 2016, 7, 25, { 2016, 7, 25, 1, 2, 3 } });
    // The fixed seed repeats the same bytes on every run, so a failing round can be reproduced.
    QRandomGenerator rng(42);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        // A quarter of the rounds cut the file short, a quarter drop its two-byte mark and up to
        // two bytes more, which can shift the characters by one byte, and half are random bytes of
        // length 0 to 399.
        switch (round % 4) {
        case 0:
            bytes = good.left(rng.bounded(good.size() + 1));
            break;
        case 1:
            bytes = good.mid(2 + rng.bounded(3));
            break;
        default:
            bytes.resize(rng.bounded(0, 400));
            for (char& b : bytes)
                b = char(rng.bounded(256));
        }
        // A new object each round ties the length limit below to this input alone.
        WorkInfo work;
        applyLatestWorkFile(work, bytes);
        ASSERT_TRUE(work.operatorName.isEmpty());
        ASSERT_LE(work.customer.size(), bytes.size());
        ASSERT_FALSE(work.copies.contains(u','));
    }
    // A full prefix restores the fields it holds completely.
    WorkInfo work;
    // Two bytes of mark and six characters of two bytes make 14 bytes: the two-character customer,
    // "A1" and an end mark after each.
    applyLatestWorkFile(work, good.left(2 + 2 * 6));
    EXPECT_EQ(work.customer, u(u"山田"));
    EXPECT_EQ(work.order, QStringLiteral("A1"));
    EXPECT_TRUE(work.product.isEmpty());

    // A huge file: only the head is looked at.
    QByteArray huge = good;
    // Adds 4 MiB without a single end mark after the complete fields. The copies were still empty
    // after the short prefix, so "99" must come from this call.
    huge.append(QByteArray(4 << 20, '\x41'));
    applyLatestWorkFile(work, huge);
    EXPECT_EQ(work.copies, QStringLiteral("99"));
}

} // namespace
} // namespace k6
