// The real K6_Server killed (kill -9) in the middle of a run while the simulated units send
// sheets: the next start completes the run's task file from the counts it kept beside it, says
// so in the operation log, and the run has its end and its counts, as the history lists it;
// the NG pictures saved after the last checkpoint lie within the recovered run.
#include "common/core/calendar.h"
#include "common/core/picture_stamp.h"
#include "common/core/task_record.h"
#include "e2e_helpers.h"
#include "server/shell/control_ids.h"
#include "server/work/run_checkpoint.h"
#include "support/poll.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using k6::test::filesUnder;
using k6::test::freePort;
using k6::test::operationLogText;
using k6::test::pollUntil;
using k6::test::xdotool;

namespace {

qint64 inspectedOf(const k6::TaskRecord& r)
{
    qint64 most = 0;
    for (const k6::TaskStation& s : r.stations)
        most = std::max<qint64>(most, s.inspected);
    return most;
}

TEST(CrashRecoveryEndToEnd, ARunKilledMidwayIsCompletedAtTheNextStart)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (./k6 test provides one)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    const QString root = data + QStringLiteral("/ORVEL/TM35K6");
    QDir().mkpath(root + QStringLiteral("/Setting"));
    // Stations 1 and 2 in the job.
    QByteArray selection("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("A") + QStringLiteral("11") + QString(94, QLatin1Char('0')))
        selection.append(char(c.unicode())).append('\0');
    QFile sel(root + QStringLiteral("/Setting/koma_wari_setting.txt"));
    ASSERT_TRUE(sel.open(QIODevice::WriteOnly));
    sel.write(selection);
    sel.close();
    const quint16 port = freePort();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The layout of a 1920 x 1080 desktop with a taskbar; the controls are clicked where the
    // program's control map says they are.
    const QString controls = home.filePath(QStringLiteral("controls.txt"));
    const QStringList serverArgs { QStringLiteral("--sensor-net"), QStringLiteral("127.0.0"),
        QStringLiteral("--port"), QString::number(port), QStringLiteral("--metrics"),
        QStringLiteral("1050,1920,23"), QStringLiteral("--control-map"), controls };

    QProcess server;
    ASSERT_NO_FATAL_FAILURE(k6::test::startServer(server, env, serverArgs));
    QProcess sim;
    QString simLog;
    ASSERT_NO_FATAL_FAILURE(k6::test::startUnitsOneAndTwo(sim, env, QString::number(port), simLog));

    QString wid;
    ASSERT_NO_FATAL_FAILURE(k6::test::waitForServerWindow(wid));
    auto click = [&](k6::MainControl control) {
        const std::optional<QPoint> at = k6::test::controlMiddle(controls, k6::id(control));
        ASSERT_TRUE(at) << "control " << k6::id(control) << " is not shown";
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), wid,
            QString::number(at->x()), QString::number(at->y()), QStringLiteral("click"),
            QStringLiteral("1") });
    };
    // The job on the work page, registered with 作成する and the answer はい.
    click(k6::MainControl::WorkPage);
    const std::pair<k6::MainControl, const char*> fields[]
        = { { k6::MainControl::CustomerEdit, "Customer" }, { k6::MainControl::OrderEdit, "A-1" },
              { k6::MainControl::ProductEdit, "Product" },
              { k6::MainControl::OperatorEdit, "Sato" }, { k6::MainControl::CopiesEdit, "5000" } };
    for (const auto& [field, text] : fields) {
        click(field);
        k6::test::retype(text);
    }
    click(k6::MainControl::Create);
    ASSERT_NO_FATAL_FAILURE(k6::test::answerYesUntilTheJobIsRegistered(root));

    // 検査開始 (once: a second click would end the run), then sheets until a checkpoint holds
    // counts.
    click(k6::MainControl::StartInspection);
    QString task;
    ASSERT_TRUE(pollUntil(
        [&] {
            task = filesUnder(root + QStringLiteral("/Task"), QStringLiteral("*_Customer_A-1.txt"))
                       .value(0);
            return !task.isEmpty();
        },
        15000));
    k6::TaskRecord kept;
    ASSERT_TRUE(pollUntil(
        [&] {
            kept = k6::readTaskFile(k6::checkpointPath(task));
            return inspectedOf(kept) > 0;
        },
        3 * k6::kCheckpointPeriodMs));
    // Killed just after an NG picture was saved past the last checkpoint.
    const QString image = root + QStringLiteral("/Image");
    ASSERT_TRUE(pollUntil(
        [&] {
            kept = k6::readTaskFile(k6::checkpointPath(task));
            const qint64 keptEnd = k6::momentKey(kept.end.date(), kept.end.time());
            for (const QString& f : filesUnder(image, QStringLiteral("error_*.jpg"))) {
                const auto stamp = k6::splitPictureName(QFileInfo(f).fileName());
                if (stamp && stamp->moment() > keptEnd && kept.hasEndSection)
                    return true;
            }
            return false;
        },
        20000));

    server.kill(); // SIGKILL: no end, no exit sequence
    ASSERT_TRUE(server.waitForFinished(10000));
    sim.kill();
    sim.waitForFinished(5000);
    ASSERT_FALSE(k6::readTaskFile(task).hasEndSection);

    QProcess again;
    ASSERT_NO_FATAL_FAILURE(k6::test::startServer(again, env, serverArgs));
    const QString master = root + QStringLiteral("/Log/Master");
    const QString entry = QStringLiteral("検査記録を復旧しました ") + QFileInfo(task).fileName();
    const bool logged = pollUntil([&] { return operationLogText(master).contains(entry); }, 20000);
    again.kill();
    again.waitForFinished(10000);
    ASSERT_TRUE(logged) << operationLogText(master).toStdString();

    const k6::TaskRecord recovered = k6::readTaskFile(task);
    ASSERT_TRUE(recovered.hasEndSection);
    ASSERT_EQ(recovered.stations.size(), 2u);
    // The counts of the last checkpoint: at least those seen before the kill.
    EXPECT_GE(inspectedOf(recovered), inspectedOf(kept));
    EXPECT_GT(inspectedOf(recovered), 0);
    EXPECT_FALSE(QFile::exists(k6::checkpointPath(task)));

    // Every picture saved since the start lies in the recovered run's range, and every
    // station has at least as many NG sheets as NG pictures.
    const qint64 from = k6::momentKey(recovered.start.date(), recovered.start.time());
    const qint64 to = k6::momentKey(recovered.end.date(), recovered.end.time());
    std::map<int, int> ngPictures;
    int pictures = 0;
    for (const QString& f : filesUnder(image, QStringLiteral("*.jpg"))) {
        const auto stamp = k6::splitPictureName(QFileInfo(f).fileName());
        if (!stamp || stamp->moment() < from)
            continue;
        ++pictures;
        EXPECT_LE(stamp->moment(), to) << f.toStdString();
        if (!stamp->registration)
            ++ngPictures[stamp->station];
    }
    EXPECT_GT(pictures, 0);
    for (const k6::TaskStation& st : recovered.stations)
        EXPECT_GE(st.ng, ngPictures[st.station]) << st.station;
}

} // namespace
