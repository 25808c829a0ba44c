/*
 * Runs a simulated unit against a loopback TCP server inside the test and checks what the unit
 * puts on the wire. The fixture's startUnit() creates the unit and accepts its connection, send()
 * writes commands to it, and the frame readers run the event loop while WireReader cuts the
 * arriving bytes into frames. Each wait for a frame has a deadline, so a silent unit fails a test
 * and does not hang it. Tests call startUnit() first and assert m_peer before they send.
 */
#include "sim/sheet_picture.h"
#include "sim/sim_unit.h"
#include "wire_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

using namespace k6::sim;
using k6::simtest::textFrameBytes;
using k6::simtest::WireFrame;

namespace {

constexpr int kStation = 9;
constexpr int kWaitMs = 5000;

// A loopback server standing in for K6_Server; it sees the unit's source address.
class UnitFixture : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which startUnit() then reads back from the server.
    void SetUp() override { ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost, 0)); }

    // Overwrites the address, port, stations, reconnectDelayMs and longOperationMs whatever the
    // caller set; the other options, such as parts or dropPart, pass through.
    void startUnit(SimOptions options = {})
    {
        options.serverHost = QStringLiteral("127.0.0.1");
        options.serverPort = m_server.serverPort();
        options.stations = { kStation };
        options.reconnectDelayMs = 50;
        options.longOperationMs = 20;
        m_unit = std::make_unique<SimUnit>(kStation, options);
        m_unit->start();
        m_peer = accept();
    }

    // Returns null when nothing connects in time. A new connection gets a fresh reader, since half
    // a frame left from the old one would garble the first frame of the new.
    QTcpSocket* accept()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!m_server.hasPendingConnections() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTcpSocket* peer = m_server.nextPendingConnection();
        if (peer)
            m_reader = {};
        return peer;
    }

    void send(const QByteArray& payload) { m_peer->write(textFrameBytes(payload)); }

    // Frames already buffered are handed out before the deadline is looked at, so one read that
    // brings several frames serves several calls. Empty on timeout or once the peer object is
    // gone.
    std::optional<WireFrame> nextFrame()
    {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            if (auto f = m_reader.next())
                return f;
            if (deadline.hasExpired() || !m_peer)
                return std::nullopt;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_reader.add(m_peer->readAll());
        }
    }

    // Each skipped picture part starts a new deadline in nextFrame(), so a steady picture stream
    // can stretch the wait beyond kWaitMs.
    std::optional<WireFrame> nextText()
    {
        for (auto f = nextFrame(); f; f = nextFrame()) {
            if (!f->image)
                return f;
        }
        return std::nullopt;
    }

    // The parts of one picture, beginning at the next part 1.
    QList<WireFrame> nextPicture()
    {
        QList<WireFrame> parts;
        for (auto f = nextFrame(); f; f = nextFrame()) {
            if (!f->image)
                continue;
            // Reading may start in mid-picture. With parts 3, 4, 1, 2, 3, 4 of 4, the first two
            // are collected, but the front is not part 1, so that part 4 ends nothing; part 1
            // clears them and the next part 4 returns four frames. A part lost in the middle gives
            // a shorter list, so callers check the size.
            if (f->part == 1)
                parts.clear();
            parts.append(*f);
            if (!parts.isEmpty() && parts.front().part == 1 && f->part == f->parts)
                return parts;
        }
        return {};
    }

    QTcpServer m_server;
    std::unique_ptr<SimUnit> m_unit;
    // Sockets from nextPendingConnection() belong to m_server; the QPointer turns null when a test
    // deletes one earlier.
    QPointer<QTcpSocket> m_peer;
    k6::simtest::WireReader m_reader;
};

} // namespace

TEST_F(UnitFixture, ConnectsFromTheStationAddress)
{
    startUnit();
    ASSERT_TRUE(m_peer);
    EXPECT_EQ(m_peer->peerAddress(), QHostAddress(QStringLiteral("127.0.0.9")));
}

TEST_F(UnitFixture, RepliesToCommandsByteExact)
{
    startUnit();
    ASSERT_TRUE(m_peer);
    // Commands without a reply (TG, PB 0, PB 2, MD) sit before the next asking command, so a
    // stray reply would show up out of order.
    const struct {
        QByteArray command;
        QByteArray reply; // empty: no reply expected
    } steps[] = {
        { "PG", QByteArray::fromHex("0140535411002117") + "PM,80,1,2,5,0,1,0" },
        { "MG", QByteArray::fromHex("0140535404002117") + "MG,0" },
        { "TG", {} },
        { "PB,2", {} },
        { "PB,0", {} },
        { "MD,3", {} },
        { "MG", QByteArray::fromHex("0140535404002117") + "MG,3" },
        { "PM,120,3,1,45,2,6,30",
            QByteArray::fromHex("0140535414002117") + "PM,120,3,1,45,2,6,30" },
        { "PG", QByteArray::fromHex("0140535414002117") + "PM,120,3,1,45,2,6,30" },
        { "PM,1,2,3", QByteArray::fromHex("0140535414002117") + "PM,120,3,1,45,2,6,30" },
        { "MD,8", {} }, // out of range: mode stays 3
        { "MG", QByteArray::fromHex("0140535404002117") + "MG,3" },
    };
    for (const auto& step : steps) {
        send(step.command);
        if (step.reply.isEmpty())
            continue;
        const auto f = nextText();
        ASSERT_TRUE(f) << step.command.constData();
        // The reader strips the header, so it is rebuilt around the payload. In the table, 1100 is
        // 17, the length of PM,80,1,2,5,0,1,0, low byte first.
        EXPECT_EQ(textFrameBytes(f->payload), step.reply) << step.command.constData();
    }
    // PM,1,2,3 has too few values and must change nothing, so these are still the seven from the
    // full PM command.
    EXPECT_EQ(m_unit->parameters(), (std::array<int, 7> { 120, 3, 1, 45, 2, 6, 30 }));
}

TEST_F(UnitFixture, RemoteModeStreamsPicturesWhosePartsTileTheSheet)
{
    const struct {
        int parts;
        double ngRate;
        int dropPart;
        bool garbage;
    } cases[] = {
        { 4, 0.0, 0, false },
        { 3, 1.0, 0, false },
        { 5, 0.0, 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.parts << " parts, ng " << c.ngRate << ", drop " << c.dropPart);
        SimOptions options;
        options.rate = 200;
        options.parts = c.parts;
        options.ngRate = c.ngRate;
        options.dropPart = c.dropPart;
        options.garbage = c.garbage;
        startUnit(options);
        ASSERT_TRUE(m_peer);
        send("MD,5");

        // A sheet follows from station and serial, so the test can draw the same pixels as the
        // unit.
        const SheetPicture expected(kStation);
        int previousId = -1;
        for (uint32_t serial = 1; serial <= 3; ++serial) {
            QList<int> expectedParts;
            for (int k = 1; k <= c.parts; ++k) {
                // A dropPart of 0 matches no part and so drops none; 5 parts with dropPart 2 leave
                // 1, 3, 4, 5.
                if (k != c.dropPart)
                    expectedParts.append(k);
            }
            QList<WireFrame> frames;
            QList<int> partNumbers;
            QByteArray joined;
            while (frames.size() < expectedParts.size()) {
                const auto f = nextFrame();
                ASSERT_TRUE(f && f->image);
                frames.append(*f);
                partNumbers.append(f->part);
                EXPECT_EQ(f->parts, c.parts);
                EXPECT_EQ(f->pictureId, frames.front().pictureId);
                EXPECT_EQ(f->serial, serial);
                EXPECT_EQ(f->result, frames.front().result);
                // Neighbouring parts compute their shared edge with the same division, so they
                // meet without gap or overlap, and the last part takes any remainder. Part 3 of 5
                // covers bytes 30720 to 46080.
                const int from = (f->part - 1) * 76800 / c.parts;
                const int to = f->part == c.parts ? 76800 : f->part * 76800 / c.parts;
                EXPECT_EQ(f->data.size(), to - from);
                joined += f->data;
            }
            EXPECT_EQ(partNumbers, expectedParts);
            // The cast makes the expected id wrap as the 16-bit field does: 65535 is followed by
            // 0. The first picture has no predecessor to compare with.
            if (previousId >= 0)
                EXPECT_EQ(frames.front().pictureId, uint16_t(previousId + 1));
            previousId = frames.front().pictureId;
            if (c.ngRate == 0) {
                EXPECT_EQ(frames.front().result, 0);
                if (c.dropPart == 0)
                    EXPECT_EQ(joined, expected.sheet(serial));
            } else {
                EXPECT_TRUE(QList<int>({ 1, 2, 3, -1 }).contains(frames.front().result));
                // The full size shows that the mismatch below comes from changed pixels and not
                // from missing ones.
                EXPECT_EQ(joined.size(), 76800);
                EXPECT_NE(joined, expected.sheet(serial)); // the defect is in the picture
            }
        }
        if (c.garbage)
            EXPECT_GT(m_reader.skipped(), 0);
        // The unit's own count: sheets sent whole, or with the part left out; never both.
        const int whole = m_unit->sheetsSent();
        const int partial = m_unit->partialSheetsSent();
        // At least 3, not exactly 3: the unit may have sent more sheets than the loop has read.
        EXPECT_GE(c.dropPart == 0 ? whole : partial, 3);
        EXPECT_EQ(c.dropPart == 0 ? partial : whole, 0);
        EXPECT_EQ(
            m_unit->ngSent() + m_unit->partialNgSent(), c.ngRate == 1.0 ? whole + partial : 0);

        // PB 0 restarts the sheet count.
        send("PB,0");
        QDeadlineTimer deadline(kWaitMs);
        uint32_t serial = 0;
        // Pictures sent before PB,0 took effect may still arrive. The loop above read up to serial
        // 3, so those carry 4 or more, and a 1 can come only from the restarted count.
        while (serial != 1 && !deadline.hasExpired()) {
            const auto f = nextFrame();
            ASSERT_TRUE(f);
            serial = f->image ? f->serial : serial;
        }
        EXPECT_EQ(serial, 1u);
        // The unit goes first: if the peer closed under a live unit, the unit would reconnect, and
        // the next case's accept() could pick up that connection.
        m_unit.reset();
        delete m_peer;
    }
}

TEST_F(UnitFixture, RegisterSendsTsThenARegistrationPicture)
{
    SimOptions options;
    options.parts = 4;
    startUnit(options);
    ASSERT_TRUE(m_peer);
    send("PB,1");
    // Read with nextFrame() and not nextText(), so that a picture ahead of TS fails the comparison
    // through its empty payload.
    const auto ts = nextFrame();
    ASSERT_TRUE(ts);
    EXPECT_EQ(textFrameBytes(ts->payload), QByteArray::fromHex("0140535402002117") + "TS");
    const QList<WireFrame> picture = nextPicture();
    ASSERT_EQ(picture.size(), 4);
    QByteArray joined;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(picture[k].part, k + 1);
        EXPECT_EQ(picture[k].result, -8);
        EXPECT_EQ(picture[k].serial, 0u);
        joined += picture[k].data;
    }
    EXPECT_EQ(joined, SheetPicture(kStation).sheet(0));
}

TEST_F(UnitFixture, ReconnectsAfterTheServerCloses)
{
    startUnit();
    ASSERT_TRUE(m_peer);
    bool closed = false;
    QObject::connect(
        m_unit.get(), &SimUnit::closedByServer, [&closed](int s) { closed = s == kStation; });
    send("MD,6");
    send("MG");
    // The reply to MG proves that MD,6 has been handled before the connection is cut.
    const auto before = nextText();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->payload, "MG,6");
    m_peer->close();
    delete m_peer;

    // The event loop run inside accept() is also where the close is noticed and reported, so
    // closed is checked only afterwards.
    m_peer = accept();
    ASSERT_TRUE(m_peer);
    EXPECT_TRUE(closed);
    EXPECT_EQ(m_peer->peerAddress(), QHostAddress(QStringLiteral("127.0.0.9")));
    // The unit keeps its state across connections and answers on the new one.
    send("MG");
    const auto f = nextText();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload, "MG,6");
}
