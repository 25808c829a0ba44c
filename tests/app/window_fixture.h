#pragma once
// The real main window on the offscreen platform with loopback sensor units: each unit binds
// 127.0.0.n (station n), records the command frames it receives with their arrival time, and
// answers every read with TS, as a unit in use that talks all the time. The answer keeps it
// responding, and it acknowledges at once: a silent peer acknowledges late (delayed ACK), and
// until then the server's next small command waits in its socket (Nagle), which would blur
// the spacing the units are to see.
#include "server/app/ck6_serverdlg.h"
#include "server/link/commands.h"
#include "server/screen/live_view.h"
#include "server/screen/main_controls.h"
#include "server/shell/control_ids.h"
#include "server/work/selection_file.h"
#include "support/data_home.h"
#include "support/poll.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace k6::test {

inline QByteArray md(int v)
{
    return buildCommandFrame(wire::Command::MD, { v, {} });
}
inline QByteArray pb(int v)
{
    return buildCommandFrame(wire::Command::PB, { v, {} });
}
inline QByteArray tg()
{
    return buildCommandFrame(wire::Command::TG, {});
}
inline QByteArray pm(std::array<int, 7> values)
{
    CommandValues v;
    v.pm = values;
    return buildCommandFrame(wire::Command::PM, v);
}

class LoopbackUnit {
public:
    struct Frame {
        QByteArray bytes; // the whole frame as received
        qint64 atMs = 0; // arrival, on the fixture's timer
        QByteArray payload() const { return bytes.mid(wire::kTextHeaderSize); }
    };

    LoopbackUnit(int station, quint16 port, const QElapsedTimer& since)
        : m_station(station)
        , m_since(since)
    {
        m_socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(station)), 0);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { onData(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    int station() const { return m_station; }
    // Command frames received so far; the server's silence polls (MG) are not kept.
    const std::vector<Frame>& frames() const { return m_frames; }
    void clear() { m_frames.clear(); }
    QByteArray bytes() const
    {
        QByteArray all;
        for (const Frame& f : m_frames)
            all += f.bytes;
        return all;
    }
    // The payloads, for readable failure output.
    std::string payloads() const
    {
        QStringList list;
        for (const Frame& f : m_frames)
            list << QString::fromLatin1(f.payload());
        return list.join(QLatin1Char(' ')).toStdString();
    }
    // Arrival of the first frame whose bytes equal frame, or -1.
    qint64 arrival(const QByteArray& frame) const
    {
        for (const Frame& f : m_frames) {
            if (f.bytes == frame)
                return f.atMs;
        }
        return -1;
    }
    void send(const QByteArray& frame) { m_socket.write(frame); }
    // Called with every command frame kept, as it arrives (the unit may answer from it).
    std::function<void(const Frame&)> onCommand;
    void sendText(const char* payload) { send(buildTextFrame(QByteArray(payload))); }

private:
    void onData()
    {
        m_pending += m_socket.readAll();
        const qint64 now = m_since.elapsed();
        sendText("TS");
        while (m_pending.size() >= wire::kTextHeaderSize) {
            const auto* p = reinterpret_cast<const uint8_t*>(m_pending.constData());
            if (!wire::isTextSignature(p)) {
                // Not a command frame: kept whole so that a comparison shows it.
                m_frames.push_back({ m_pending, now });
                m_pending.clear();
                return;
            }
            const int size = wire::kTextHeaderSize + wire::readU16(p + wire::kTextLengthOffset);
            if (m_pending.size() < size)
                return;
            Frame f { m_pending.left(size), now };
            m_pending.remove(0, size);
            if (f.payload() != "MG") {
                m_frames.push_back(std::move(f));
                if (onCommand)
                    onCommand(m_frames.back());
            }
        }
    }

    int m_station;
    const QElapsedTimer& m_since;
    QTcpSocket m_socket;
    QByteArray m_pending;
    std::vector<Frame> m_frames;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        base = home.filePath(QStringLiteral("data"));
        k6::test::setDataHome(base);
        since.start();
    }

    void TearDown() override
    {
        units.clear();
        if (answerer)
            answerer->stop();
        dlg.reset();
    }

    QString setting(const QString& name) const
    {
        return base + QStringLiteral("/ORVEL/TM35K6/Setting/") + name;
    }

    void writeJob(std::initializer_list<int> stations)
    {
        StationSelection sel;
        for (int s : stations)
            sel.used[s] = 1;
        sel.AllSelectedMarker = 1;
        QDir().mkpath(setting(QString()));
        ASSERT_TRUE(WriteSelectionFile(setting(QStringLiteral("koma_wari_setting.txt")), sel));
    }

    // The window; message boxes are answered from `answers`
    // (true = left button) and their texts kept in `asked`.
    // Shown, it paints after every button, which delays the units' reading of what came just
    // before; tests of timing keep it hidden.
    void start(bool shown = false, ScreenMetrics metrics = { 1050, 1920, 23 })
    {
        ServerOptions options;
        options.sensorNet = QStringLiteral("127.0.0");
        options.port = 0;
        options.metrics = metrics;
        options.systemMessage = [this](const QString& t) { systemMessages << t; };
        options.startPlantFeeder = startPlantFeeder;
        dlg = std::make_unique<CK6_ServerDlg>(options, SystemClock::instance());
        dlg->initialize();
        if (shown) {
            dlg->setGeometry(0, 0, metrics.W, metrics.H);
            dlg->show();
        }
        answerer = std::make_unique<QTimer>();
        answerer->setInterval(5);
        QObject::connect(answerer.get(), &QTimer::timeout, [this] {
            if (!dlg->messageBox().pending() || answers.empty())
                return;
            asked << messageText();
            const bool left = answers.front();
            answers.pop_front();
            left ? dlg->messageBox().pressLeft() : dlg->messageBox().pressRight();
        });
        answerer->start();
    }

    QString messageText() const
    {
        CDialog1* box = dlg->messageBox().box();
        QWidget* text = box ? box->findChild<QWidget*>(QStringLiteral("1171")) : nullptr;
        return text ? text->property("text").toString() : QString();
    }

    // A unit at 127.0.0.n, connected, greeted and its first data read; its record starts empty.
    LoopbackUnit& connectUnit(int n)
    {
        units.push_back(std::make_unique<LoopbackUnit>(n, dlg->link().listeningPort(), since));
        LoopbackUnit& u = *units.back();
        EXPECT_TRUE(pollUntil([&] { return dlg->link().isConnected(n) && u.frames().size() >= 2; }))
            << "station " << n;
        EXPECT_TRUE(pollUntil([&] { return dlg->table()[n].firstReadPending == 0; }));
        u.clear();
        return u;
    }

    static bool waitFrames(const LoopbackUnit& u, size_t count, int timeoutMs = 5000)
    {
        return pollUntil([&] { return u.frames().size() >= count; }, timeoutMs);
    }

    void click(MainControl m) { dlg->controls().button(m)->click(); }

    // 作成する with a whole job typed on the work page, every question answered yes.
    void registerJob(const char* customer = "顧客A", const char* copies = "1,200")
    {
        click(MainControl::WorkPage);
        ASSERT_EQ(dlg->table().screenMode, Page::WorkRegistration);
        const std::pair<MainControl, const char*> fields[] = {
            { MainControl::CustomerEdit, customer },
            { MainControl::OrderEdit, "ORD-1" },
            { MainControl::ProductEdit, "品名B" },
            { MainControl::OperatorEdit, "担当C" },
            { MainControl::CopiesEdit, copies },
        };
        for (const auto& [field, text] : fields)
            dlg->controls().edit(field)->setText(QString::fromUtf8(text));
        answers.assign(4, true);
        click(MainControl::Create);
        answers.clear();
        ASSERT_EQ(dlg->table().screenMode, Page::Operation) << asked.join(' ').toStdString();
    }

    // A sheet of one part of 16 bytes, picture id and serial alike, as a unit sends it;
    // result code 1 is NG, 0 good.
    static QByteArray sheetFrame(int serial, int resultCode)
    {
        wire::ImageHeader h;
        h.pictureId = serial;
        h.parts = 1;
        h.part = 1;
        h.sheetSerial = serial;
        h.resultCode = resultCode;
        h.dataLength = 16;
        const uint8_t data[16] = {};
        return buildImageFrame(h, data, 1);
    }

    // One NG sheet (result code 1) of the unit, waited for until it is counted.
    void sendNgSheet(LoopbackUnit& unit, int serial)
    {
        const int before = dlg->table()[unit.station()].ngCount;
        unit.send(sheetFrame(serial, 1));
        ASSERT_TRUE(pollUntil([&] { return dlg->table()[unit.station()].ngCount == before + 1; }));
    }

    // A left click at a point of the live view, as the pointer gives it.
    void clickView(QPoint p) { QTest::mouseClick(dlg->liveView(), Qt::LeftButton, {}, p); }
    void clickTile(int t) { clickView(dlg->liveView()->tileRect(t).center()); }

    QString stationLabel() const
    {
        return dlg->controls().label(MainControl::StationLabel)->text();
    }

    QTemporaryDir home;
    QString base;
    QElapsedTimer since;
    QStringList systemMessages;
    std::deque<bool> answers;
    QStringList asked;
    std::unique_ptr<CK6_ServerDlg> dlg;
    // Empty: a line with a plant database starts the real k6_sync.
    std::function<void()> startPlantFeeder;
    std::unique_ptr<QTimer> answerer;
    std::vector<std::unique_ptr<LoopbackUnit>> units;
};

} // namespace k6::test
