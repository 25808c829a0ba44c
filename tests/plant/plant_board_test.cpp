// The board (ライン状況) in headless Chromium over k6_plantd and a private plant database whose
// lines write their live states as their own roles: what a tile shows, that it follows a
// change within 3 s, a silent line greyed after live_silent_seconds, and the page coming back
// by itself after k6_plantd was restarted.
#include "board_page.h"
#include "common/core/safe_file.h"
#include "live_fixture.h"
#include "source_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

using test::BoardPage;
using test::liveStation;

const QString kXss = QStringLiteral("<img src=x onerror=alert(1)>");

QDateTime now()
{
    return QDateTime::currentDateTime();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

LiveState running(const QString& customer, const QString& order, std::vector<LiveStation> st)
{
    LiveState s;
    s.lineClock = now();
    s.run = LiveRun { customer, order, QStringLiteral("カタログ"), QStringLiteral("山田"),
        QStringLiteral("1,500"), now().addSecs(-3725) };
    s.stations = std::move(st);
    return s;
}

// The board's way of writing a moment.
QString boardMoment(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODate).toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"));
}

class PlantBoardTest : public test::LiveTest {
protected:
    void startPlantd()
    {
        m_plantd = std::make_unique<QProcess>();
        m_plantd->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_plantd->start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_plantd"),
            { QStringLiteral("--config"), m_config });
        ASSERT_TRUE(m_plantd->waitForStarted());
        ASSERT_TRUE(test::pollUntil(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, m_port);
                return s.waitForConnected(200);
            },
            10000));
    }
    void stopPlantd()
    {
        m_plantd->terminate();
        ASSERT_TRUE(m_plantd->waitForFinished(10000));
    }
    void writeConfig(int silentSeconds)
    {
        m_port = freePort();
        m_config = m_dir.filePath(QStringLiteral("plantd.conf"));
        QFile f(m_config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("listen = 127.0.0.1:%1\nconninfo = %2\nlive_silent_seconds = %3\n")
                    .arg(m_port)
                    .arg(reader())
                    .arg(silentSeconds)
                    .toUtf8());
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_port); }
    void TearDown() override
    {
        if (m_plantd && m_plantd->state() != QProcess::NotRunning) {
            m_plantd->kill();
            m_plantd->waitForFinished();
        }
    }
    static QString outDir()
    {
        return qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/../test-output/plant-board");
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_config;
    std::unique_ptr<QProcess> m_plantd;
};

TEST_F(PlantBoardTest, TheBoardFollowsTheLines)
{
    // A picture of L01's station 1 that k6_sync has sent.
    test::PlantLine l01(m_dir.filePath(QStringLiteral("L01")));
    ASSERT_TRUE(l01.writePlantConf(
        QStringLiteral("L01"), conninfo() + QStringLiteral(" user=") + role("L01")));
    const QDateTime taken = now().addSecs(-600);
    const QString picture = l01.writePicture(1, PictureKind::Ng, 1, taken, taken.addSecs(-60));
    ASSERT_FALSE(picture.isEmpty());
    QProcess sync;
    sync.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync"),
        { QStringLiteral("--once"), QStringLiteral("--data-root"), l01.root() });
    ASSERT_TRUE(sync.waitForFinished(60000));
    ASSERT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();

    // Twenty lines, written out of order: the board sorts them.
    for (int i = 20; i >= 1; --i) {
        const QString name = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        std::vector<LiveStation> st;
        for (int s = 1; s <= 20; ++s)
            st.push_back(liveStation(s, 1000 + s, s % 3));
        LiveState state
            = running(QStringLiteral("顧客%1").arg(i), QStringLiteral("A-%1").arg(i), st);
        if (i == 1) {
            state.stations[0].sheets = 1234567;
            state.stations[0].ng = 89;
            state.stations[0].newestNgPicture = QFileInfo(picture).fileName();
        } else if (i == 3) {
            state.stations[4].alarm = true; // station 5 stops the machine
            state.stations[4].consecutiveNg = 3;
        } else if (i == 4) {
            state.stations[1].responding = false;
            state.stations[2].remote = false;
            state.stations[3].inspecting = false;
        } else if (i == 5) {
            state.run.reset();
        } else if (i == 7) {
            state.run->customer = kXss;
        }
        ASSERT_GT(put(name, state), 0);
    }
    // Long enough that nothing turns silent before the test asks for it.
    writeConfig(3600);
    startPlantd();

    BoardPage page(outDir());
    ASSERT_TRUE(page.started()) << "node is missing; ./k6 setup installs it";
    QJsonObject a = page.ask({ { "do", "open" }, { "url", url() } });
    ASSERT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);

    a = page.ask({ { "do", "tile" }, { "line", "L20" },
        { "until", QJsonObject { { "state", "検査中" } } } });
    ASSERT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    a = page.ask({ { "do", "layout" } });
    QStringList names;
    for (const QJsonValue& v : a.value("names").toArray())
        names << v.toString();
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names.size(), 20);
    EXPECT_EQ(names, sorted);
    // Twenty lines on an office screen, without scrolling; no value became markup.
    EXPECT_TRUE(a.value("fits").toBool()) << BoardPage::text(a);
    EXPECT_EQ(a.value("foreign").toInt(), 0) << BoardPage::text(a);
    page.ask({ { "do", "shot" }, { "name", "board-20-lines.png" } });

    const struct {
        const char* line;
        QJsonObject until;
    } tiles[] = {
        { "L01",
            { { "name", "L01" }, { "job", "顧客1 ・ A-1" }, { "sheets", "1,253,776" },
                { "ng", "109" }, { "time", "1時間02分" },
                { "cells", QJsonObject { { "1", "green" } } } } },
        { "L03",
            { { "alarms", "停止アラーム 駒05" },
                { "cells", QJsonObject { { "5", "red" }, { "4", "green" } } } } },
        // Not responding red, local and not inspecting yellow, the bank's stations beyond the
        // job grey.
        { "L04",
            { { "cells",
                QJsonObject { { "2", "red" }, { "3", "yellow" }, { "4", "yellow" },
                    { "21", "grey" }, { "24", "grey" } } } } },
        { "L05", { { "state", "待機中" }, { "job", "検査していません" } } },
        { "L07", { { "job", kXss } } },
    };
    for (const auto& t : tiles) {
        a = page.ask({ { "do", "tile" }, { "line", t.line }, { "until", t.until } });
        EXPECT_TRUE(a.value("ok").toBool()) << t.line << ' ' << BoardPage::text(a);
    }
    // The newest NG picture as a thumbnail that loads and enlarges.
    a = page.ask({ { "do", "thumb" }, { "line", "L01" } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);

    // A change is on the board within 3 s; so is a stop alarm, named.
    std::vector<LiveStation> st { liveStation(1, 2000001, 7), liveStation(2, 5, 1) };
    st[1].alarm = true;
    ASSERT_GT(
        put(QStringLiteral("L02"), running(QStringLiteral("顧客2"), QStringLiteral("A-2"), st)), 0);
    a = page.ask({ { "do", "tile" }, { "line", "L02" },
        { "until",
            QJsonObject { { "sheets", "2,000,006" }, { "alarms", "停止アラーム 駒02" },
                { "cells", QJsonObject { { "2", "red" } } } } },
        { "timeout", 3000 } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);

    // The runs view is one click away, and back.
    EXPECT_TRUE(page.ask({ { "do", "runs" } }).value("ok").toBool());
    EXPECT_TRUE(page.ask({ { "do", "board" } }).value("ok").toBool());

    // k6_plantd restarted while a line changes: the page reconnects by itself and catches up.
    stopPlantd();
    std::vector<LiveStation> more { liveStation(1, 777777, 7) };
    ASSERT_GT(
        put(QStringLiteral("L06"), running(QStringLiteral("顧客6"), QStringLiteral("A-6"), more)),
        0);
    startPlantd();
    a = page.ask({ { "do", "tile" }, { "line", "L06" },
        { "until", QJsonObject { { "sheets", "777,777" } } }, { "timeout", 20000 } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    a = page.ask({ { "do", "status" } });
    EXPECT_GE(a.value("opened").toInt(), 2) << BoardPage::text(a);
    EXPECT_TRUE(a.value("problems").toArray().isEmpty()) << BoardPage::text(a);
}

TEST_F(PlantBoardTest, ALineThatFallsQuietIsGreyedWithItsLastWord)
{
    writeConfig(3);
    startPlantd();
    std::vector<LiveStation> st { liveStation(1, 10, 1) };
    ASSERT_GT(
        put(QStringLiteral("L09"), running(QStringLiteral("顧客9"), QStringLiteral("A-9"), st)), 0);
    BoardPage page(outDir());
    ASSERT_TRUE(page.started());
    QJsonObject a = page.ask({ { "do", "open" }, { "url", url() } });
    ASSERT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    // Heard from now: running. Nothing more arrives: silent after 3 s by the database's clock,
    // greyed, with the time the database last received it.
    a = page.ask({ { "do", "tile" }, { "line", "L09" },
        { "until", QJsonObject { { "silent", false }, { "state", "検査中" } } } });
    ASSERT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    a = page.ask({ { "do", "tile" }, { "line", "L09" },
        { "until",
            QJsonObject { { "silent", true }, { "state", "受信なし" },
                { "heard", "最終受信 " + boardMoment(receivedAt(QStringLiteral("L09"))) } } },
        { "timeout", 8000 } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    EXPECT_NE(a.value("tile").toObject().value("greyed").toString(), "rgb(255, 255, 255)");
    page.ask({ { "do", "shot" }, { "name", "board-silent.png" } });
    // Heard from again: no longer silent.
    ASSERT_GT(
        put(QStringLiteral("L09"), running(QStringLiteral("顧客9"), QStringLiteral("A-9"), st)), 0);
    a = page.ask(
        { { "do", "tile" }, { "line", "L09" }, { "until", QJsonObject { { "silent", false } } } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
}

TEST_F(PlantBoardTest, ALineSentByItsOwnK6SyncIsFollowedOnTheBoard)
{
    // The line's DataRoot as K6_Server keeps it, with its plant.conf, and its k6_sync watching.
    test::PlantLine line(m_dir.filePath(QStringLiteral("L01")));
    ASSERT_TRUE(line.writePlantConf(
        QStringLiteral("L01"), conninfo() + QStringLiteral(" user=") + role("L01")));
    const QString file = QDir(line.root()).filePath(QStringLiteral("Setting/live_state.json"));
    LiveState state = running(QStringLiteral("同期顧客"), QStringLiteral("S-1"),
        { liveStation(1, 10, 0), liveStation(2, 10, 0), liveStation(3, 10, 0) });
    ASSERT_TRUE(writeFileAtomically(file, liveStateJson(state)));
    writeConfig(4);
    startPlantd();
    QProcess sync;
    sync.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sync.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync"),
        { QStringLiteral("--data-root"), line.root() });
    ASSERT_TRUE(sync.waitForStarted());

    BoardPage page(outDir());
    ASSERT_TRUE(page.started());
    QJsonObject a = page.ask({ { "do", "open" }, { "url", url() } });
    ASSERT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    a = page.ask({ { "do", "tile" }, { "line", "L01" },
        { "until", QJsonObject { { "state", "検査中" }, { "job", "同期顧客 ・ S-1" } } },
        { "timeout", 15000 } });
    ASSERT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);

    // An NG streak at station 2: its picture saved whole, the state naming it rewritten. The
    // station is red and named within 3 s; its picture follows as soon as k6_sync has sent it.
    const QDateTime taken = now();
    const QString picture
        = line.writePicture(2, PictureKind::Ng, 1, taken, state.run->startedAt, 7);
    ASSERT_FALSE(picture.isEmpty());
    state.lineClock = now();
    state.stations[1].sheets = 13;
    state.stations[1].ng = 3;
    state.stations[1].consecutiveNg = 3;
    state.stations[1].alarm = true;
    state.stations[1].newestNgPicture = QFileInfo(picture).fileName();
    ASSERT_TRUE(writeFileAtomically(file, liveStateJson(state)));
    a = page.ask({ { "do", "tile" }, { "line", "L01" },
        { "until",
            QJsonObject { { "alarms", "停止アラーム 駒02" }, { "ng", "3" },
                { "cells", QJsonObject { { "2", "red" }, { "1", "green" } } } } },
        { "timeout", 3000 } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
    a = page.ask({ { "do", "thumb" }, { "line", "L01" }, { "timeout", 15000 } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);

    // The line's k6_sync gone: the line turns silent after live_silent_seconds.
    sync.terminate();
    ASSERT_TRUE(sync.waitForFinished(10000));
    a = page.ask({ { "do", "tile" }, { "line", "L01" },
        { "until", QJsonObject { { "silent", true }, { "state", "受信なし" } } },
        { "timeout", 12000 } });
    EXPECT_TRUE(a.value("ok").toBool()) << BoardPage::text(a);
}

} // namespace
} // namespace k6::plant
