// A second K6_Server started on a data root that a running one holds: it says so in a message
// box of its own and ends without touching any file. Its start-up used to recover the first
// one's live run (an end section appended to a task file still being counted), and the first
// then appended another at 検査終了.
#include "common/core/task_record.h"
#include "common/core/utf16_fields.h"
#include "common/platform/process_lock.h"
#include "e2e_helpers.h"
#include "server/work/run_checkpoint.h"
#include "support/file_helpers.h"
#include "support/poll.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using k6::test::freePort;
using k6::test::operationLogText;
using k6::test::pollUntil;
using k6::test::xdotool;

namespace {

class SecondStartEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (./k6 test provides one)";
        ASSERT_TRUE(home.isValid());
        data = home.filePath(QStringLiteral("data"));
        root = data + QStringLiteral("/ORVEL/TM35K6");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Setting")));
        // Stations 1 and 2 in the job.
        QByteArray selection("\xFF\xFE", 2);
        for (QChar c : QStringLiteral("A") + QStringLiteral("11") + QString(94, QLatin1Char('0')))
            selection.append(char(c.unicode())).append('\0');
        ASSERT_TRUE(
            k6::test::writeRaw(root + QStringLiteral("/Setting/koma_wari_setting.txt"), selection));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The layout of a 1920 x 1080 desktop (c = 24), for which the clicks below are placed.
        args = { QStringLiteral("--sensor-net"), QStringLiteral("127.0.0"),
            QStringLiteral("--port"), QString::number(freePort()), QStringLiteral("--metrics"),
            QStringLiteral("1050,1920,23") };
    }

    void TearDown() override
    {
        for (QProcess* p : { &second, &first, &sim }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    void startServer(QProcess& p) { k6::test::startServer(p, env, args); }

    // The second K6_Server's message box: found by its process, answered with Enter as an
    // operator would; true when the program has ended after it.
    bool answerItsNoticeAndWaitForTheEnd(QProcess& p)
    {
        const QString pid = QString::number(p.processId());
        bool sawBox = false;
        const bool ended = pollUntil(
            [&] {
                if (p.state() == QProcess::NotRunning)
                    return true;
                QString windows;
                if (xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--pid"), pid },
                        &windows)
                    == 0) {
                    const QString box = windows.split(QLatin1Char('\n')).first();
                    sawBox = true;
                    xdotool({ QStringLiteral("windowfocus"), box });
                    xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
                }
                return p.waitForFinished(200);
            },
            30000);
        EXPECT_TRUE(sawBox) << "the second K6_Server showed no window of its own";
        return ended;
    }

    // Every file under the data root with its bytes' digest and its modification time.
    std::map<QString, QString> tree() const
    {
        std::map<QString, QString> out;
        QDirIterator it(data, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            QString what = info.isDir() ? QStringLiteral("folder")
                                        : QString::fromLatin1(QCryptographicHash::hash(
                                            k6::test::readAll(path), QCryptographicHash::Sha1)
                                                                  .toHex());
            out[path] = what + QLatin1Char(' ')
                + QString::number(info.lastModified().toMSecsSinceEpoch());
        }
        return out;
    }

    QTemporaryDir home;
    QString data, root;
    QProcessEnvironment env;
    QStringList args;
    QProcess first, second, sim;
};

// The marks of the task file's sections: U+0005 opens the end section, U+0002 a station record.
std::pair<int, int> endSectionsAndStationRecords(const QString& path)
{
    const QString text = k6::decodeUnicodeText(k6::test::readAll(path));
    return { int(text.count(QChar(k6::kEndSection))),
        int(text.count(QChar(k6::kStationRecordStart))) };
}

TEST_F(SecondStartEndToEnd, ASecondServerDuringARunLeavesTheRunAlone)
{
    startServer(first);
    QString simLog;
    ASSERT_NO_FATAL_FAILURE(k6::test::startUnitsOneAndTwo(sim, env, args[3], simLog));
    QString wid;
    ASSERT_NO_FATAL_FAILURE(k6::test::waitForServerWindow(wid));
    auto click = [&](int x, int y) {
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), wid, QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1") });
    };
    // The job on the work page, registered with 作成する and the answer はい.
    click(140, 117 + 26);
    const std::pair<int, const char*> fields[] = { { 248, "Customer" }, { 333, "A-1" },
        { 418, "Product" }, { 503, "Sato" }, { 588, "5000" } };
    for (const auto& [y, text] : fields) {
        click(600, y);
        k6::test::retype(text);
    }
    click(447, 718);
    ASSERT_NO_FATAL_FAILURE(k6::test::answerYesUntilTheJobIsRegistered(root));
    // 検査開始, and sheets counted.
    click(140, 351);
    QString task;
    ASSERT_TRUE(pollUntil(
        [&] {
            QDirIterator it(root + QStringLiteral("/Task"),
                { QStringLiteral("*_Customer_A-1.txt") }, QDir::Files,
                QDirIterator::Subdirectories);
            task = it.hasNext() ? it.next() : QString();
            return !task.isEmpty();
        },
        15000));
    // Counting, with a checkpoint that a start-up's recovery would make the run's end.
    ASSERT_TRUE(pollUntil(
        [&] {
            const k6::TaskRecord kept = k6::readTaskFile(k6::checkpointPath(task));
            return !kept.stations.empty() && kept.stations.front().inspected > 0;
        },
        3 * k6::kCheckpointPeriodMs));
    const QByteArray live = k6::test::readAll(task);
    ASSERT_EQ(endSectionsAndStationRecords(task), std::make_pair(0, 0));

    // The second start, on the same data root, while the run goes on.
    startServer(second);
    const bool ended = answerItsNoticeAndWaitForTheEnd(second);
    EXPECT_EQ(k6::test::readAll(task), live) << "the second K6_Server touched the live run";
    ASSERT_TRUE(ended) << "the second K6_Server runs on";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("another K6_Server is running"));
    EXPECT_EQ(
        operationLogText(root + QStringLiteral("/Log/Master")).count(QStringLiteral("起動")), 1)
        << "the second K6_Server wrote to the operation log";
    ASSERT_EQ(first.state(), QProcess::Running);

    // 検査終了 on the first: one end section, one record per station.
    click(140, 351);
    ASSERT_TRUE(pollUntil([&] { return endSectionsAndStationRecords(task).first > 0; }, 15000));
    EXPECT_EQ(endSectionsAndStationRecords(task), std::make_pair(1, 2));
    EXPECT_TRUE(k6::test::readAll(task).startsWith(live));
    const k6::TaskRecord record = k6::readTaskFile(task);
    ASSERT_TRUE(record.readable);
    ASSERT_EQ(record.stations.size(), 2u);
    for (const k6::TaskStation& s : record.stations)
        EXPECT_GT(s.inspected, 0) << "station " << s.station;
}

// With the data root held (as the running K6_Server holds it), a start reads and writes
// nothing under it: a run without its end (which a start would recover), a request no
// K6_cmd_proc holds (which a start would remove) and the folders stay exactly as they were.
TEST_F(SecondStartEndToEnd, ASecondStartChangesNothingUnderTheDataRoot)
{
    const QDate today = QDate::currentDate();
    const QString month = root + QString::asprintf("/Task/%04d/%02d", today.year(), today.month());
    ASSERT_TRUE(QDir().mkpath(month));
    k6::Utf16FieldWriter w;
    w.field(QStringLiteral("Customer")).field(QStringLiteral("A-1")).field(QStringLiteral("P"));
    w.field(QStringLiteral("Sato")).field(QStringLiteral("5000"));
    for (int v : { today.year(), today.month(), today.day() })
        w.field(v);
    // The registration time, then the start section.
    for (int v : { today.year(), today.month(), today.day(), 0, 0, 0 })
        w.field(v);
    w.mark(k6::kStartSection).mark(k6::kFieldEnd);
    for (int v : { today.year(), today.month(), today.day(), 0, 0, 1 })
        w.field(v);
    const QString task = month
        + QString::asprintf(
            "/%04d%02d%02d_000001_Customer_A-1.txt", today.year(), today.month(), today.day());
    ASSERT_TRUE(k6::test::writeRaw(task, w.bytes()));
    ASSERT_TRUE(k6::test::writeRaw(root + QStringLiteral("/Setting/cmd.txt"), "CMD6\x03"));

    k6::platform::ProcessLock running;
    ASSERT_TRUE(running.tryLock(k6::platform::serverLockPath(data)));
    const auto before = tree();
    startServer(second);
    const bool ended = answerItsNoticeAndWaitForTheEnd(second);
    EXPECT_EQ(tree(), before);
    ASSERT_TRUE(ended) << "the second K6_Server runs on";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
}

} // namespace
