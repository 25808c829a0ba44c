// The sensor server on real loopback sockets: units connect from 127.0.0.N, which the server
// is told is its sensor network. Time is driven by a fake clock; the wait step advances it.
#include "server/link/commands.h"
#include "server/link/sensor_link.h"
#include "server/link/sensor_messages.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"
#include "support/poll.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace k6;
using k6::test::pollUntil;

namespace {

QByteArray textFrame(const char* payload)
{
    return buildTextFrame(QByteArray(payload));
}
QByteArray md(int v)
{
    return buildCommandFrame(wire::Command::MD, { v, {} });
}
QByteArray plain(wire::Command c)
{
    return buildCommandFrame(c, {});
}

// A unit on the loopback network: a socket bound to 127.0.0.<station>.
struct Unit {
    explicit Unit(int station, const QString& net = QStringLiteral("127.0.0"))
        : station(station)
    {
        socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(net + QStringLiteral(".%1").arg(station)), 0);
        QObject::connect(
            socket.get(), &QTcpSocket::readyRead, [this] { received += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::readChannelFinished, [this] {
            eof = true;
            if (closeOnEof)
                socket->disconnectFromHost();
        });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [this] { closed = true; });
    }
    void connectTo(quint16 port) { socket->connectToHost(QHostAddress::LocalHost, port); }
    int station;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
    bool eof = false;
    bool closed = false;
    bool closeOnEof = true;
};

class SensorLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.reset(clock.tick());
        for (int s = 1; s <= 96; ++s)
            table[s].modeBit0 = 1;
        link = std::make_unique<SensorLink>(table, clock, host);
        link->setSensorNet(QStringLiteral("127.0.0"));
        link->setPort(0);
        link->setInJob([this](int s) { return job.count(s) > 0; });
        link->setPump([this] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            clock.advance(5);
        });
        link->setFrameHandler([this](int s, int slot, const SensorFrame& f) {
            frames.push_back(
                { s, slot, QByteArray(reinterpret_cast<const char*>(f.data), f.size) });
        });
        ASSERT_TRUE(link->start());
        ASSERT_TRUE(link->allocateBuffers());
    }

    std::unique_ptr<Unit> connectUnit(int station, bool expectRegistered = true)
    {
        auto unit = std::make_unique<Unit>(station);
        unit->connectTo(link->listeningPort());
        if (expectRegistered)
            EXPECT_TRUE(pollUntil([&] { return table[station].connection.connected; })) << station;
        return unit;
    }

    struct Frame {
        int station, slot;
        QByteArray bytes;
    };

    test::FakeClock clock;
    StationTable table;
    test::FakeMessageHost host;
    std::set<int> job;
    std::unique_ptr<SensorLink> link;
    std::vector<Frame> frames;
};

TEST_F(SensorLinkTest, RefusesPeersOutsideTheNetworkTheRangeOrTheJob)
{
    job = { 7, 100 };
    struct Case {
        QString net;
        int station;
    } cases[] = {
        { QStringLiteral("127.0.0"), 8 }, // not in the job
        { QStringLiteral("127.0.1"), 7 }, // other network
        { QStringLiteral("127.0.0"), 100 }, // above 96
    };
    for (const auto& c : cases) {
        Unit unit(c.station, c.net);
        unit.connectTo(link->listeningPort());
        EXPECT_TRUE(pollUntil([&] { return unit.closed; }))
            << c.net.toStdString() << "." << c.station;
        EXPECT_TRUE(unit.received.isEmpty());
    }
    for (int s = 0; s < kConnectionRecords; ++s)
        EXPECT_FALSE(table[s].connection.connected);
    EXPECT_EQ(table.activeList().count, 0);
}

TEST_F(SensorLinkTest, SlotsFollowArrivalAndTheListIsSorted)
{
    job = { 26, 28, 30 };
    auto u30 = connectUnit(30);
    auto u26 = connectUnit(26);
    auto u28 = connectUnit(28);
    EXPECT_EQ(table[30].slot, 1);
    EXPECT_EQ(table[26].slot, 2);
    EXPECT_EQ(table[28].slot, 3);
    const ActiveList& list = table.activeList();
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.stations[0], 26);
    EXPECT_EQ(list.stations[1], 28);
    EXPECT_EQ(list.stations[2], 30);

    // A reconnection keeps the Slot and does not grow the list.
    table[26].inspectedCount = 12;
    u26->socket->disconnectFromHost();
    ASSERT_TRUE(pollUntil([&] { return !table[26].connection.connected; }));
    u26 = connectUnit(26);
    EXPECT_EQ(table[26].slot, 2);
    EXPECT_EQ(table.activeList().count, 3);
    EXPECT_EQ(table[26].inspectedCount, 12);
}

TEST_F(SensorLinkTest, GreetingIsPgThenTheModeWord)
{
    job = { 5 };
    struct Case {
        int inspectionOn, screenMode;
        QByteArray expected;
    } cases[] = {
        { 0, 1, plain(wire::Command::PG) + md(1) },
        { 1, 1, plain(wire::Command::PG) + md(5) },
        { 0, 3, plain(wire::Command::PG) + md(4) },
        { 1, 4, plain(wire::Command::PG) + md(4) },
    };
    for (const auto& c : cases) {
        table.inspectionOn = c.inspectionOn;
        table.screenMode = Page(c.screenMode);
        auto unit = connectUnit(5);
        EXPECT_TRUE(pollUntil([&] { return unit->received.size() >= c.expected.size(); }));
        EXPECT_EQ(unit->received.toHex(' '), c.expected.toHex(' '));
        unit->socket->disconnectFromHost();
        ASSERT_TRUE(pollUntil([&] { return !table[5].connection.connected; }));
    }
}

TEST_F(SensorLinkTest, RunActiveGreetingTellsTheRunBeforeTheMode)
{
    job = { 9 };
    table.runActive = 1;
    table[9].modeBit0 = 1;
    table[9].modeBit1 = 2;
    table[9].modeBit2 = 4;
    std::vector<std::pair<Tick, int>> arrivals; // fake time at which the bytes had grown
    auto unit = std::make_unique<Unit>(9);
    QObject::connect(unit->socket.get(), &QTcpSocket::readyRead, [&] {
        arrivals.push_back({ clock.tick(), int(unit->received.size()) });
    });
    const Tick start = clock.tick();
    unit->connectTo(link->listeningPort());
    const QByteArray expected
        = plain(wire::Command::PG) + md(4) + plain(wire::Command::TG) + md(4) + md(7);
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= expected.size(); }));
    EXPECT_EQ(unit->received.toHex(' '), expected.toHex(' '));
    // Two waits of 100 ms lie between the first MD and the last.
    EXPECT_GE(tickDiff(clock.tick(), start), 200);
}

TEST_F(SensorLinkTest, TwentyFifthStationIsServedWithoutSlot)
{
    for (int s = 1; s <= 25; ++s)
        job.insert(s);
    std::vector<std::unique_ptr<Unit>> units;
    for (int s = 1; s <= 25; ++s)
        units.push_back(connectUnit(s));
    EXPECT_EQ(table.activeList().count, 24);
    EXPECT_EQ(table[25].slot, 0);
    EXPECT_TRUE(table[25].connection.connected);
    const QByteArray greeting = plain(wire::Command::PG) + md(1);
    ASSERT_TRUE(pollUntil([&] { return units[24]->received.size() >= greeting.size(); }));
    EXPECT_EQ(units[24]->received, greeting);

    units[24]->socket->write(textFrame("TS"));
    units[0]->socket->write(textFrame("TS"));
    ASSERT_TRUE(pollUntil([&] { return !frames.empty(); }));
    ASSERT_TRUE(pollUntil([&] { return units[24]->socket->bytesToWrite() == 0; }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].station, 1);
    EXPECT_EQ(frames[0].slot, 1);
    EXPECT_EQ(frames[0].bytes, textFrame("TS"));
}

TEST_F(SensorLinkTest, FramesSplitAcrossSegmentsArriveWhole)
{
    job = { 3 };
    auto unit = connectUnit(3);
    const QByteArray pm = textFrame("PM,80,1,2,5,0,1,0");
    unit->socket->write(pm.left(5));
    unit->socket->flush();
    ASSERT_TRUE(pollUntil([&] { return table[3].firstReadPending == 0; }));
    unit->socket->write(pm.mid(5) + textFrame("TS"));
    ASSERT_TRUE(pollUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames[0].bytes, pm);
    EXPECT_EQ(frames[1].bytes, textFrame("TS"));
}

// Reads share one buffer, but a wait inside the handling of a frame may read another unit's
// bytes: the frames still to be handled from the first read arrive as they were sent.
TEST_F(SensorLinkTest, AReadDuringTheHandlingOfAnotherKeepsTheRestOfTheFirst)
{
    job = { 3, 4 };
    auto u3 = connectUnit(3);
    auto u4 = connectUnit(4);
    const QByteArray first = textFrame("PM,80,1,2,5,0,1,0");
    const QByteArray second = textFrame("TS");
    const QByteArray other = textFrame(std::string(300, 'M').c_str());
    bool waited = false;
    link->setFrameHandler([&](int s, int slot, const SensorFrame& f) {
        frames.push_back({ s, slot, QByteArray(reinterpret_cast<const char*>(f.data), f.size) });
        if (s == 3 && !waited) {
            waited = true;
            // A wait in the middle of the handling, while station 4 sends.
            u4->socket->write(other);
            u4->socket->flush();
            pollUntil([&] {
                return std::any_of(
                    frames.begin(), frames.end(), [](const Frame& fr) { return fr.station == 4; });
            });
        }
    });
    u3->socket->write(first + second);
    u3->socket->flush();
    ASSERT_TRUE(pollUntil([&] { return frames.size() == 3; }));
    ASSERT_EQ(frames[0].station, 3);
    EXPECT_EQ(frames[0].bytes, first);
    EXPECT_EQ(frames[1].station, 4);
    EXPECT_EQ(frames[1].bytes, other);
    EXPECT_EQ(frames[2].station, 3);
    EXPECT_EQ(frames[2].bytes, second);
}

TEST_F(SensorLinkTest, DuplicateAddressNoticeOnlyRightAfterAClose)
{
    job = { 12 };
    // The last gap is more than half the tick range: long ago, not "just before".
    for (Tick gap : { Tick(50), Tick(150), Tick(0x80000000u + 50) }) {
        host.shown.clear();
        auto first = connectUnit(12);
        first->socket->disconnectFromHost();
        ASSERT_TRUE(pollUntil([&] { return !table[12].connection.connected; }));
        auto again = connectUnit(12); // the unit is back
        clock.now += gap;
        Unit second(12); // and another one claims the same address
        second.connectTo(link->listeningPort());
        ASSERT_TRUE(
            pollUntil([&] { return second.socket->state() == QAbstractSocket::ConnectedState; }));
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (gap < 100) {
            ASSERT_EQ(host.shown.size(), 1);
            EXPECT_EQ(host.shown[0],
                QStringLiteral("駒12と同じIPアドレスからアクセス要求がありました。重複した駒がない"
                               "か調べて下さい。"));
        } else {
            EXPECT_TRUE(host.shown.isEmpty());
        }
        EXPECT_FALSE(second.closed); // neither registered nor closed
        again->socket->disconnectFromHost();
        ASSERT_TRUE(pollUntil([&] { return !table[12].connection.connected; }));
    }
}

TEST_F(SensorLinkTest, CloseNotesItsTimeOnlyWhileTheUnitWasNotSilent)
{
    job = { 14 };
    struct Case {
        int sinceDeadline; // now - responseDeadline at the close
        bool noted;
    } cases[] = { { 599, true }, { 600, false }, { 2000, false }, { -4000, true } };
    for (const auto& c : cases) {
        auto unit = connectUnit(14);
        table[14].lastCloseTime = 7;
        table[14].registrationPending = 1;
        table[14].registrationUntil = clock.tick() + 100000;
        clock.now = table[14].responseDeadline + Tick(c.sinceDeadline);
        const Tick closedAt = clock.tick();
        unit->socket->disconnectFromHost();
        ASSERT_TRUE(pollUntil([&] { return !table[14].connection.connected; }));
        EXPECT_EQ(table[14].lastCloseTime, c.noted ? closedAt : Tick(7)) << c.sinceDeadline;
        EXPECT_EQ(table[14].registrationPending, 0) << c.sinceDeadline;
        EXPECT_EQ(table[14].slot, 1);
    }
}

TEST_F(SensorLinkTest, NoConnectionIsTakenWhileShuttingDown)
{
    job = { 5, 6 };
    table.shuttingDown = 1;
    Unit late(5);
    late.connectTo(link->listeningPort());
    ASSERT_TRUE(pollUntil([&] { return late.socket->state() == QAbstractSocket::ConnectedState; }));
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_FALSE(table[5].connection.connected);
    EXPECT_EQ(table.activeList().count, 0);
    EXPECT_TRUE(late.received.isEmpty());
}

TEST_F(SensorLinkTest, SilenceIsPolledThenMarkedAndAnyByteClearsIt)
{
    job = { 4 };
    auto unit = connectUnit(4);
    const QByteArray greeting = plain(wire::Command::PG) + md(1);
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= greeting.size(); }));
    unit->received.clear();
    const Tick deadline = table[4].responseDeadline;

    clock.now = deadline + 600; // not yet past
    link->supervise();
    clock.now = deadline + 601;
    link->supervise();
    link->supervise();
    const QByteArray mg = plain(wire::Command::MG);
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= 2 * mg.size(); }));
    EXPECT_EQ(unit->received, mg + mg);
    EXPECT_EQ(table[4].noResponse, 0);

    table[4].registrationPending = 1;
    table[4].registrationUntil = deadline + 100000;
    clock.now = deadline + 3001;
    link->supervise();
    EXPECT_EQ(table[4].noResponse, 1);
    EXPECT_EQ(table[4].registrationPending, 0);
    // The tick that marks it still polls once.
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= 3 * mg.size(); }));
    unit->received.clear();
    link->supervise(); // polling stops once marked
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_TRUE(unit->received.isEmpty());

    unit->socket->write("x", 1);
    ASSERT_TRUE(pollUntil([&] { return table[4].noResponse == 0; }));
}

// A slow unit answers the silence polls only after the operator's リモート went out: those
// answers tell the mode it had before and must not switch the station back to local. A poll
// sent after the command is answered and applied as always.
TEST_F(SensorLinkTest, ASlowAnswerToAnEarlierModePollNeverUndoesTheLatestMd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RunInfo run;
    SensorMessages messages(table, link->buffers(), clock, *link, run, dir.path());
    link->setFrameHandler(
        [&](int s, int slot, const SensorFrame& f) { messages.HandleFrame(s, slot, f); });
    job = { 23 };
    auto unit = connectUnit(23);
    const QByteArray greeting = plain(wire::Command::PG) + md(1);
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= greeting.size(); }));
    unit->received.clear();

    // Two ticks of silence supervision: two polls, not yet answered.
    const QByteArray mg = plain(wire::Command::MG);
    clock.now = table[23].responseDeadline + 601;
    link->supervise();
    link->supervise();
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= 2 * mg.size(); }));
    unit->received.clear();

    // リモート: the station is made remote and told so.
    table[23].modeBit0 = 1;
    table[23].modeBit1 = 1;
    table[23].modeBit2 = 4;
    link->sendMD(23, 5);
    ASSERT_TRUE(pollUntil([&] { return unit->received == md(5); }));
    unit->received.clear();

    // Now the answers to both polls arrive, still reporting local, then a TS as a marker.
    unit->socket->write(textFrame("MG,1") + textFrame("MG,1") + textFrame("TS"));
    const Tick marked = clock.now + SensorMessages::kPatienceMs;
    ASSERT_TRUE(pollUntil([&] { return table[23].responseDeadline == marked; }));
    EXPECT_EQ(table[23].modeBit2, 4);
    EXPECT_EQ(table[23].modeWord(), 5);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    EXPECT_TRUE(unit->received.isEmpty()) << unit->received.toHex().toStdString();

    // A poll after the command: its answer is the unit's mode now, and it is applied.
    clock.now = table[23].responseDeadline + 601;
    link->supervise();
    ASSERT_TRUE(pollUntil([&] { return unit->received == mg; }));
    unit->received.clear();
    unit->socket->write(textFrame("MG,1"));
    ASSERT_TRUE(pollUntil([&] { return unit->received == md(1); }))
        << unit->received.toHex().toStdString();
    EXPECT_EQ(table[23].modeBit2, 0);
}

TEST_F(SensorLinkTest, NoResponseNoticeIsRefreshedOnConnect)
{
    job = { 2, 6 };
    auto u2 = connectUnit(2);
    table[2].noResponse = 1;
    host.showMessage(QStringLiteral("駒02 の応答がありません。電源を入れ直して下さい。"), kNotice);
    auto u6 = connectUnit(6);
    EXPECT_EQ(
        host.shown.last(), QStringLiteral("駒02 の応答がありません。電源を入れ直して下さい。"));
    EXPECT_TRUE(host.pending);

    table[2].noResponse = 0;
    u6->socket->disconnectFromHost();
    ASSERT_TRUE(pollUntil([&] { return !table[6].connection.connected; }));
    auto again = connectUnit(6);
    EXPECT_FALSE(host.pending); // nobody silent: the notice is closed
    EXPECT_EQ(host.rightPresses, 1);
}

TEST_F(SensorLinkTest, AQuestionPendingAtConnectIsNeitherReplacedNorAnswered)
{
    job = { 2, 6 };
    auto u2 = connectUnit(2);
    table[2].noResponse = 1;
    host.showMessage(QStringLiteral("終了しますか？"), kYesNo);
    auto u6 = connectUnit(6);
    EXPECT_TRUE(host.pending);
    EXPECT_EQ(host.shown.last(), QStringLiteral("終了しますか？"));
    EXPECT_EQ(host.rightPresses, 0);

    table[2].noResponse = 0; // nobody silent any more: still not answered for the operator
    u6->socket->disconnectFromHost();
    ASSERT_TRUE(pollUntil([&] { return !table[6].connection.connected; }));
    auto again = connectUnit(6);
    EXPECT_TRUE(host.pending);
    EXPECT_EQ(host.rightPresses, 0);
}

TEST_F(SensorLinkTest, PartingSendsModeTwiceThenHalfCloses)
{
    job = { 8, 9 };
    auto unit = connectUnit(8);
    auto silent = connectUnit(9);
    silent->closeOnEof = false;
    const QByteArray greeting = plain(wire::Command::PG) + md(1);
    ASSERT_TRUE(pollUntil([&] { return unit->received.size() >= greeting.size(); }));
    unit->received.clear();
    table[8].modeBit1 = 2;
    table[9].noResponse = 1; // a connected unit that has gone silent gets nothing
    const Tick start = clock.tick();
    link->partFromUnits();
    EXPECT_EQ(unit->received, md(2) + md(2));
    EXPECT_TRUE(unit->eof);
    EXPECT_TRUE(silent->received.size() == (plain(wire::Command::PG) + md(1)).size());
    EXPECT_FALSE(link->running());
    // The silent unit holds the exit for at most 5 s.
    EXPECT_GE(tickDiff(clock.tick(), start), 5000);
    EXPECT_LT(tickDiff(clock.tick(), start), 5300);
}

TEST_F(SensorLinkTest, PartingWithoutUnitsEndsAfterTheSettleWait)
{
    const Tick start = clock.tick();
    link->partFromUnits();
    EXPECT_GE(tickDiff(clock.tick(), start), 200);
    EXPECT_LT(tickDiff(clock.tick(), start), 300);
}

#ifndef Q_OS_WIN
// POSIX sockets and descriptor limits (labelled posix_only in this folder's CMakeLists.txt).
// A unit that never reads its socket and keeps asking for its mode: every MG is answered with
// MD, and what we hold unsent for it must stay within a few commands.
TEST_F(SensorLinkTest, NeverReadingUnitCannotGrowWhatWeHoldUnsent)
{
    job = { 8 };
    link->setFrameHandler([this](int s, int, const SensorFrame& f) {
        if (f.kind == wire::FrameKind::Text)
            link->sendCommand(s, wire::Command::MD, { 1, {} });
    });
    // A raw socket, so that its receive buffer is tiny before the connection is made.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int tiny = 1024;
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny), 0);
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7f000008); // 127.0.0.8
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(link->listeningPort());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ASSERT_TRUE(pollUntil([&] { return table[8].connection.connected; }));

    QByteArray burst;
    for (int i = 0; i < 256; ++i)
        burst += textFrame("MG,0");
    qint64 most = 0;
    qint64 sentFrames = 0;
    // Until the system's buffers are full and commands start to be dropped, and well beyond.
    for (int round = 0; round < 200000 && link->droppedCommands() < 20000; ++round) {
        const ssize_t n = ::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL);
        if (n > 0)
            sentFrames += n / 12;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        most = std::max(most, link->unsentBytes(8));
    }
    ::close(fd);
    EXPECT_GE(link->droppedCommands(), 20000u) << sentFrames << " frames sent";
    EXPECT_GT(most, 0); // the limit was reached, not just never tested
    EXPECT_LE(most, SensorLink::kUnsentLimit);
}
#endif

TEST_F(SensorLinkTest, ExtraConnectionsFromALiveAddressAreBounded)
{
    job = { 12, 13 };
    auto live = connectUnit(12);
    std::vector<std::unique_ptr<Unit>> extra;
    for (int i = 0; i < 12; ++i) {
        extra.push_back(std::make_unique<Unit>(12));
        extra.back()->connectTo(link->listeningPort());
        ASSERT_TRUE(pollUntil([&] { return link->strayCount() == std::min(i + 1, 4); })) << i;
    }
    // The first stays open and so do the three newest; the others were closed oldest first.
    for (int i = 0; i < 12; ++i) {
        const bool open = i == 0 || i >= 9;
        if (open) {
            for (int k = 0; k < 20; ++k)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            EXPECT_FALSE(extra[i]->closed) << i;
        } else {
            EXPECT_TRUE(pollUntil([&] { return extra[i]->closed; })) << i;
        }
    }
    EXPECT_TRUE(table[12].connection.connected);
    // Their data still count as the station's.
    extra[0]->socket->write(textFrame("TS"));
    ASSERT_TRUE(pollUntil([&] { return frames.size() == 1; }));
    EXPECT_EQ(frames[0].station, 12);
    // A unit of the job is still taken.
    auto other = connectUnit(13);
    EXPECT_EQ(table[13].slot, 2);
}

TEST_F(SensorLinkTest, ExtraConnectionsAreBoundedInAll)
{
    const int stations = 40; // 40 × 4 extra connections is more than the bound in all
    for (int s = 1; s <= stations; ++s)
        job.insert(s);
    std::vector<std::unique_ptr<Unit>> live, extra;
    for (int s = 1; s <= stations; ++s)
        live.push_back(connectUnit(s));
    for (int s = 1; s <= stations; ++s) {
        for (int i = 0; i < SensorLink::kStraysPerAddress; ++i) {
            extra.push_back(std::make_unique<Unit>(s));
            extra.back()->connectTo(link->listeningPort());
        }
    }
    ASSERT_TRUE(pollUntil([&] {
        int settled = 0;
        for (const auto& u : extra)
            settled += u->closed || u->socket->state() == QAbstractSocket::ConnectedState;
        return settled == int(extra.size()) && link->strayCount() == SensorLink::kStraysInAll;
    }));
    for (int k = 0; k < 20; ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    EXPECT_EQ(link->strayCount(), SensorLink::kStraysInAll);
    // The first extra connection of every address is still open.
    for (int s = 1; s <= stations; ++s)
        EXPECT_FALSE(extra[std::size_t(s - 1) * SensorLink::kStraysPerAddress]->closed) << s;
    for (int s = 1; s <= stations; ++s)
        EXPECT_TRUE(table[s].connection.connected) << s;
}

#ifndef Q_OS_WIN
// POSIX sockets and descriptor limits (labelled posix_only in this folder's CMakeLists.txt).
// Descriptors used up: the failed accept rests instead of spinning, and a unit of the job gets
// in once descriptors are free again.
TEST_F(SensorLinkTest, AcceptFailureRestsAndAcceptsAgain)
{
    job = { 3 };
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The unit's socket exists (bound) before the descriptors run out; only the server's
    // accept then finds none.
    Unit unit(3);
    ASSERT_EQ(unit.socket->state(), QAbstractSocket::BoundState);
    std::vector<int> filler;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        filler.push_back(fd);
    }
    ASSERT_FALSE(filler.empty());
    unit.connectTo(link->listeningPort());
    ASSERT_TRUE(pollUntil([&] { return link->acceptFailures() > 0; }));
    EXPECT_TRUE(link->acceptPaused());
    QElapsedTimer watch;
    watch.start();
    while (watch.elapsed() < 3 * SensorLink::kAcceptPauseMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One retry per rest at most, not thousands.
    EXPECT_LE(link->acceptFailures(), 5u);
    EXPECT_FALSE(table[3].connection.connected);

    for (int fd : filler)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(pollUntil([&] { return table[3].connection.connected; }));
}
#endif

// A unit announced a long frame and went away; on its new connection the first frame counts.
TEST_F(SensorLinkTest, ReconnectingUnitStartsWithACleanFrame)
{
    job = { 6 };
    auto unit = connectUnit(6);
    QByteArray header = textFrame("TS").left(8);
    header[4] = char(0xff);
    header[5] = char(0x7f); // 32767 bytes announced, 3 sent
    unit->socket->write(header + "abc");
    unit->socket->flush();
    ASSERT_TRUE(pollUntil([&] { return table[6].firstReadPending == 0; }));
    unit->socket->disconnectFromHost();
    ASSERT_TRUE(pollUntil([&] { return !table[6].connection.connected; }));
    unit = connectUnit(6);
    unit->socket->write(textFrame("PM,80,1,2,5,0,1,0"));
    ASSERT_TRUE(pollUntil([&] { return frames.size() == 1; }));
    EXPECT_EQ(frames[0].bytes, textFrame("PM,80,1,2,5,0,1,0"));
}

TEST(SensorLinkStart, PortInUseShowsTheBindText)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv4, 0));
    test::FakeClock clock;
    StationTable table;
    test::FakeMessageHost host;
    SensorLink link(table, clock, host);
    link.setPort(blocker.serverPort());
    EXPECT_FALSE(link.start());
    EXPECT_FALSE(link.running());
    ASSERT_EQ(host.shown.size(), 1);
    EXPECT_EQ(host.shown[0], QStringLiteral("sever/bind アドレスは既に使用中です。"));
}

} // namespace
