// Connections, closes, silent units and stop alarms as operation-log entries.
#include "server/link/command_sink.h"
#include "server/link/commands.h"
#include "server/link/sensor_link.h"
#include "server/link/sensor_messages.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"
#include "support/poll.h"
#include "support/recording_log.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace k6;
using namespace k6::test;

namespace {

QString t(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(LinkLogEntries, ConnectSilenceAndCloseOfAUnit)
{
    FakeClock clock;
    StationTable table;
    table.reset(clock.tick());
    FakeMessageHost host;
    SensorLink link(table, clock, host);
    RecordingLog log;
    link.operationLog = &log;
    link.setSensorNet(QStringLiteral("127.0.0"));
    link.setPort(0);
    link.setInJob([](int s) { return s == 6; });
    link.setPump([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        clock.advance(5);
    });
    ASSERT_TRUE(link.start());
    ASSERT_TRUE(link.allocateBuffers());

    // A peer outside the job is refused and leaves no entry.
    QTcpSocket stranger;
    stranger.bind(QHostAddress(QStringLiteral("127.0.0.8")), 0);
    stranger.connectToHost(QHostAddress::LocalHost, link.listeningPort());
    ASSERT_TRUE(pollUntil([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }));

    QTcpSocket unit;
    unit.bind(QHostAddress(QStringLiteral("127.0.0.6")), 0);
    unit.connectToHost(QHostAddress::LocalHost, link.listeningPort());
    ASSERT_TRUE(pollUntil([&] { return table[6].connection.connected; }));
    EXPECT_EQ(log.entries, (std::vector<LoggedEntry> { { 6, t("接続") } }));

    clock.now = table[6].responseDeadline + 3001;
    link.supervise();
    link.supervise(); // still silent: one entry only
    EXPECT_EQ(log.entries.back(), (LoggedEntry { 6, t("応答なし") }));

    // An orderly close: the unit takes what it was sent (the poll after the silence) first.
    // Closing with unread bytes resets the connection, which Wine's sockets report only at the
    // next read or write.
    QByteArray received;
    ASSERT_TRUE(pollUntil([&] {
        received += unit.readAll();
        return received.contains(buildCommandFrame(wire::Command::MG, {}));
    }));
    unit.disconnectFromHost();
    ASSERT_TRUE(pollUntil([&] { return !table[6].connection.connected; }));
    const std::vector<LoggedEntry> expected { { 6, t("接続") }, { 6, t("応答なし") },
        { 6, t("切断") } };
    EXPECT_EQ(log.entries, expected);
}

class NullSink final : public CommandSink {
public:
    void sendCommand(int, wire::Command, const CommandValues&) override { }
};

// One whole NG picture of station s in one part.
std::vector<uint8_t> ngPicture(int id, int serial)
{
    std::vector<uint8_t> f(22, 0);
    const uint8_t head[4] = { 0x01, 0x40, 0x56, 0x44 };
    std::copy(head, head + 4, f.begin());
    f[6] = uint8_t(id);
    f[8] = 1; // parts
    f[10] = 1; // part
    f[12] = uint8_t(serial);
    f[20] = 3; // result code: NG
    const uint32_t d = wire::kPicturePixels;
    for (int i = 0; i < 3; ++i)
        f.push_back(uint8_t(d >> (8 * i)));
    f.push_back(0x21);
    f.push_back(0x17);
    f.resize(f.size() + wire::kPicturePixels, 0x80);
    return f;
}

TEST(LinkLogEntries, AStopAlarmIsWrittenWhenItIsRaised)
{
    FakeClock clock;
    StationTable table;
    SlotBufferSet buffers;
    ASSERT_TRUE(buffers.allocate(8192));
    NullSink sink;
    RunInfo run;
    const int s = 5;
    table.addToActiveList(s);
    table.runActive = 1;
    table[s].modeBit1 = 2;
    table[s].params.stopCount = 2;
    SensorMessages messages(table, buffers, clock, sink, run, QString());
    RecordingLog log;
    messages.operationLog = &log;
    auto send = [&](int id) {
        const auto bytes = ngPicture(id, 100 + id);
        messages.HandleFrame(s, table.slotOf(s),
            SensorFrame { wire::FrameKind::Image, bytes.data(), int(bytes.size()) });
    };

    send(1);
    EXPECT_TRUE(log.entries.empty());
    send(2);
    send(3); // the alarm stands: no second entry
    EXPECT_EQ(table[s].stopAlarm, 1);
    EXPECT_EQ(log.entries, (std::vector<LoggedEntry> { { s, t("停止アラーム") } }));
    table[s].stopAlarm = 0; // アラームリセット
    send(4);
    EXPECT_EQ(log.entries.size(), 2u);
}

} // namespace
