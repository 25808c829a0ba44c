#include "server/link/sensor_link.h"

#include "common/platform/platform.h"
#include "server/link/commands.h"
#include "server/link/winsock_texts.h"
#include "server/shell/texts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace k6 {

namespace {
constexpr int kPollAfterSilence = 600; // ms past the deadline: poll with MG
constexpr int kNoResponseAfter = 3000; // ms past the deadline: mark as not responding
constexpr int kConnectGrace = 5000; // deadline lead at connect and first data
constexpr int kDuplicateWindow = 100; // ms after a close in which a second connection is odd
constexpr int kCommandSpacing = 100;
constexpr int kPartingLimit = 5000;
constexpr int kPartingSettle = 200;
constexpr int kRunActiveMode = 4;
constexpr int kUnreadLimitFactor = 4; // bytes Qt may hold unread per socket, in units of R
constexpr const char* kPeerProperty = "k6PeerAddress";
} // namespace

SensorLink::SensorLink(
    StationTable& table, const Clock& clock, MessageHost& messages, QObject* parent)
    : QObject(parent)
    , m_table(table)
    , m_clock(clock)
    , m_messages(messages)
{
    setPump({});
}

SensorLink::~SensorLink()
{
    closeAll();
}

void SensorLink::setSensorNet(const QString& net)
{
    m_prefix = net.endsWith(QLatin1Char('.')) ? net : net + QLatin1Char('.');
}

quint16 SensorLink::listeningPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

bool SensorLink::start()
{
    for (auto& st : m_sockets)
        st = nullptr;
    for (int s = 0; s < kConnectionRecords; ++s) {
        m_table[s].connection.hasSocket = false;
        m_table[s].connection.connected = false;
    }
    m_server = new QTcpServer(this);
    m_server->setListenBacklogSize(kListenBacklog);
    if (!m_server->listen(QHostAddress::AnyIPv4, m_port)) {
        QAbstractSocket::SocketError err = m_server->serverError();
        const bool bindStage = err == QAbstractSocket::AddressInUseError
            || err == QAbstractSocket::SocketAccessError
            || err == QAbstractSocket::SocketAddressNotAvailableError;
        const QString label
            = bindStage ? QStringLiteral("sever/bind") : QStringLiteral("sever/listen");
        m_messages.showMessage(winsockErrorText(winsockCodeFor(err), label), kNotice);
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_receiveSize = platform::receiveBufferSize(m_server->socketDescriptor(), kDefaultReceiveSize);
    connect(m_server, &QTcpServer::newConnection, this, &SensorLink::onNewConnection);
    connect(m_server, &QTcpServer::acceptError, this, &SensorLink::onAcceptError);
    m_running = true;
    return true;
}

bool SensorLink::allocateBuffers()
{
    if (m_buffersAllocated)
        return true;
    m_buffersAllocated = true;
    return m_buffers.allocate(m_receiveSize);
}

int SensorLink::stationFromAddress(const QString& address) const
{
    if (!address.startsWith(m_prefix))
        return 0;
    // Leading digits after the prefix; no digits gives 0.
    int value = 0;
    for (int i = m_prefix.size(); i < address.size(); ++i) {
        QChar c = address.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > 100000)
            break;
    }
    return value;
}

void SensorLink::setPump(std::function<void()> pump)
{
    // Without a window's pump the link still waits, on plain passes of the event loop.
    m_pump = pump ? std::move(pump) : [] { QCoreApplication::processEvents(); };
}

void SensorLink::waitMs(int ms)
{
    wait().forMs(ms);
}

void SensorLink::onNewConnection()
{
    // While shutting down the pending connections are not taken.
    while (!m_table.shuttingDown && m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        acceptOne(socket);
    }
}

static void refuse(QTcpSocket* socket)
{
    socket->abort();
    socket->deleteLater();
}

void SensorLink::acceptOne(QTcpSocket* socket)
{
    const QString address = socket->peerAddress().toString();
    socket->setProperty(kPeerProperty, address);
    if (!address.startsWith(m_prefix)) {
        refuse(socket);
        return;
    }
    const int s = stationFromAddress(address);
    if (!isStationNumber(s) || !m_inJob || !m_inJob(s)) {
        refuse(socket);
        return;
    }
    StationState& st = m_table[s];
    st.noResponse = 0;
    const QDate today = m_clock.localNow().date();
    const Tick now = m_clock.tick();
    if (tickAfter(now, st.registrationUntil))
        st.registrationPending = 0;

    if (st.connection.connected) {
        // A second unit claims the address of a live station: leave it unregistered (its data
        // still count as the station's, found by address) and warn when it came right after
        // an orderly close.
        connect(
            socket, &QTcpSocket::readyRead, this, [this, socket, s] { onReadyRead(socket, s); });
        connect(
            socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        keepStray(s, socket);
        // Elapsed time as the unsigned tick difference: a close long ago must not look recent.
        // A burst of such connections shares the one notice instead of nesting a wait each.
        if (Tick(now - st.lastCloseTime) < Tick(kDuplicateWindow) && !m_duplicateNoticeOpen) {
            m_duplicateNoticeOpen = true;
            m_messages.showMessage(texts::duplicateAddress(s), kNotice);
            m_messages.waitForAnswer();
            m_duplicateNoticeOpen = false;
        }
        return;
    }

    // Register.
    const bool firstConnection = !st.connection.hasSocket;
    if (m_sockets[s] && m_sockets[s] != socket)
        m_sockets[s]->deleteLater();
    m_sockets[s] = socket;
    m_modePolls.reset(s);
    st.connection.hasSocket = true;
    st.connection.connected = true;
    st.connection.peerAddress = socket->peerAddress().toIPv4Address();
    st.connection.peerPort = socket->peerPort();
    if (firstConnection)
        m_table.addToActiveList(s);
    // A frame the unit had begun on its old connection ends with it; the new connection starts
    // clean, or its first frames would be taken as the rest of the old one.
    if (SlotBuffers* slotBuffers = st.slot ? m_buffers.slot(st.slot) : nullptr)
        slotBuffers->assembler.clear();
    recordOperation(operationLog, s, oplog::entry(texts::kLogConnected));
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, s] { onReadyRead(socket, s); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
    // Commands are tiny and spaced on purpose; coalescing would hold one back until the unit
    // acknowledges the previous one, shrinking the 100 ms gaps the units rely on.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What waits for the next read stays bounded, like the per-slot buffers: a unit that sends
    // faster than we read is held back by TCP instead of filling memory.
    socket->setReadBufferSize(qint64(kUnreadLimitFactor) * m_receiveSize);

    if (m_imageRootReady && m_prepareFolders)
        m_prepareFolders(s, today);

    StationTable::raiseDeadline(st.responseDeadline, now + kConnectGrace);
    st.noResponse = 0;
    st.firstReadPending = 1;

    refreshNoResponseNotice();
    if (st.slot)
        emit stationListChanged();

    sendPlain(s, wire::Command::PG);
    if (!m_table.runActive) {
        st.modeBit0 = 1;
        st.modeBit1 = 0;
        st.modeBit2 = m_table.inspectionOn ? 4 : 0;
    }
    if (!showsLiveView(m_table.screenMode)) {
        sendMD(s, kRunActiveMode);
    } else if (m_table.runActive) {
        // A unit joining a running job is told the run is on before it gets its own mode.
        sendMD(s, kRunActiveMode);
        waitMs(kCommandSpacing);
        sendPlain(s, wire::Command::TG);
        sendMD(s, m_table[s].modeBit2);
        waitMs(kCommandSpacing);
        sendMD(s, m_table[s].modeWord());
    } else {
        sendMD(s, st.modeWord());
    }
}

void SensorLink::refreshNoResponseNotice()
{
    // Only a notice is refreshed: a question the operator has not answered yet (the exit, a
    // registration) must neither be replaced nor answered by a unit that happens to connect.
    if (!m_messages.messagePending() || m_messages.messageButtons() != kNotice)
        return;
    QList<int> silent;
    const ActiveList& list = m_table.activeList();
    for (int i = 0; i < list.count; ++i) {
        int s = list.stations[i];
        if (isStationNumber(s) && m_inJob && m_inJob(s) && m_table[s].noResponse)
            silent.append(s);
    }
    if (silent.isEmpty())
        m_messages.pressMessageRight();
    else
        m_messages.showMessage(texts::noResponse(silent), kNotice);
}

int SensorLink::findStation(QTcpSocket* socket) const
{
    // The peer address is kept from the accept: Qt forgets it once the socket has closed.
    int s = stationFromAddress(socket->property(kPeerProperty).toString());
    if (s != 0)
        return s;
    for (int i = 1; i < kConnectionRecords; ++i) {
        if (m_table[i].connection.connected && m_sockets[i] == socket)
            return i;
    }
    return 0;
}

void SensorLink::onReadyRead(QTcpSocket* socket, int station)
{
    // The station follows from the peer address, fixed at the accept; looking it up again on
    // every read cost more than the read.
    readAvailable(socket, station);
}

void SensorLink::readAvailable(QTcpSocket* socket)
{
    readAvailable(socket, findStation(socket));
}

void SensorLink::readAvailable(QTcpSocket* socket, int s)
{
    const int slot = isStationNumber(s) ? m_table[s].slot : 0;
    SlotBuffers* buffers = slot ? m_buffers.slot(slot) : nullptr;
    const int R = m_receiveSize;
    if (!buffers) {
        // No Slot (or no buffers): the data are read and dropped.
        uint8_t* discard = m_buffers.discard();
        QByteArray scratch;
        while (socket->bytesAvailable() > 0) {
            qint64 n = discard ? socket->read(reinterpret_cast<char*>(discard), R) : 0;
            if (!discard) {
                scratch = socket->read(R);
                n = scratch.size();
            }
            if (n <= 0)
                break;
        }
        return;
    }
    // Qt signals new data once; the units' protocol expects every byte to be taken, so read
    // everything available, one receive buffer at a time.
    // The frames of a read are handled before the next read, so reads may share one buffer;
    // a read nested in the handling of another (a wait inside a handler) takes the slot's own.
    uint8_t* const target = m_readDepth == 0 && m_buffers.sharedReceive()
        ? m_buffers.sharedReceive()
        : buffers->receive.get();
    struct Depth {
        int& depth;
        explicit Depth(int& d)
            : depth(d)
        {
            ++depth;
        }
        ~Depth() { --depth; }
    } depth(m_readDepth);
    while (socket->bytesAvailable() > 0) {
        const qint64 n = socket->read(reinterpret_cast<char*>(target), R);
        buffers->lastReadCount = static_cast<int>(n);
        if (n <= 0)
            return;
        StationState& st = m_table[s];
        const Tick now = m_clock.tick();
        if (m_sockets[s] == socket && st.connection.connected) {
            if (st.firstReadPending) {
                StationTable::raiseDeadline(st.responseDeadline, now + kConnectGrace);
                st.firstReadPending = 0;
            } else {
                StationTable::raiseDeadline(st.responseDeadline, now);
            }
        }
        if (tickAfter(now, st.registrationUntil))
            st.registrationPending = 0;
        st.noResponse = 0;
        buffers->assembler.feed(
            target, static_cast<int>(n), [this, s, slot](const SensorFrame& frame) {
                if (m_frameHandler)
                    m_frameHandler(s, slot, frame);
            });
    }
}

void SensorLink::onDisconnected(QTcpSocket* socket)
{
    // Bytes that arrived before the close are still the unit's.
    if (socket->bytesAvailable() > 0)
        readAvailable(socket);
    const int s = findStation(socket);
    if (!isStationNumber(s) || m_sockets[s] != socket || !m_table[s].connection.connected) {
        if (!isStationNumber(s) || m_sockets[s] != socket) {
            // An unregistered second connection.
            for (std::size_t i = 0; i < m_strays.size(); ++i) {
                if (m_strays[i].socket == socket) {
                    m_strays.erase(m_strays.begin() + std::ptrdiff_t(i));
                    break;
                }
            }
            socket->deleteLater();
        }
        return;
    }
    StationState& st = m_table[s];
    st.connection.connected = false;
    recordOperation(operationLog, s, oplog::entry(texts::kLogDisconnected));
    const Tick now = m_clock.tick();
    if (tickBefore(now, st.responseDeadline + kPollAfterSilence))
        st.lastCloseTime = now;
    st.registrationPending = 0;
    if (st.slot)
        emit stationListChanged();
    socket->close();
}

void SensorLink::supervise()
{
    for (int s = 1; s < kConnectionRecords; ++s) {
        StationState& st = m_table[s];
        if (!st.connection.connected || st.noResponse)
            continue;
        if (!tickAfter(m_clock.tick(), st.responseDeadline + kPollAfterSilence))
            continue;
        // Replay: take whatever the socket holds, as a read would.
        if (st.slot && m_sockets[s])
            readAvailable(m_sockets[s]);
        const Tick now = m_clock.tick();
        if (tickAfter(now, st.responseDeadline + kNoResponseAfter)) {
            st.noResponse = 1;
            st.registrationPending = 0;
            recordOperation(operationLog, s, oplog::entry(texts::kLogNoResponse));
            emit unitStoppedResponding(s);
        }
        if (tickAfter(m_clock.tick(), st.responseDeadline + kPollAfterSilence))
            sendPlain(s, wire::Command::MG);
    }
}

void SensorLink::sendCommand(int station, wire::Command code, const CommandValues& values)
{
    if (station < 0 || station >= kConnectionRecords)
        return;
    QTcpSocket* socket = m_sockets[station];
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray frame = buildCommandFrame(code, values);
    if (frame.isEmpty())
        return;
    // Qt would keep every byte the unit does not take; a unit that never reads must not grow
    // our memory, so a command that does not fit behind the unsent ones is lost, as a short
    // send loses it.
    if (socket->bytesToWrite() + frame.size() > kUnsentLimit) {
        ++m_droppedCommands;
        return;
    }
    socket->write(frame);
    socket->flush();
    if (code == wire::Command::MG)
        m_modePolls.pollSent(station);
    else if (code == wire::Command::MD)
        m_modePolls.modeCommandSent(station);
}

qint64 SensorLink::unsentBytes(int station) const
{
    if (station < 0 || station >= kConnectionRecords || !m_sockets[station])
        return 0;
    return m_sockets[station]->bytesToWrite();
}

void SensorLink::keepStray(int station, QTcpSocket* socket)
{
    // The first of a station's extra connections stays open as always; beyond a few, the
    // oldest of the others is closed, so that no peer can use up our descriptors.
    m_strays.push_back({ station, socket });
    shedStrays(station);
    if (int(m_strays.size()) > kStraysInAll) {
        std::array<bool, kConnectionRecords> seen {};
        for (std::size_t i = 0; i < m_strays.size(); ++i) {
            const int s = m_strays[i].station;
            if (seen[std::size_t(s)]) {
                closeStray(i);
                break;
            }
            seen[std::size_t(s)] = true;
        }
    }
}

void SensorLink::shedStrays(int station)
{
    int count = 0;
    for (const Stray& stray : m_strays)
        count += stray.station == station;
    bool first = true;
    for (std::size_t i = 0; i < m_strays.size() && count > kStraysPerAddress;) {
        if (m_strays[i].station != station) {
            ++i;
        } else if (first) {
            first = false;
            ++i;
        } else {
            closeStray(i);
            --count;
        }
    }
}

void SensorLink::closeStray(std::size_t index)
{
    QPointer<QTcpSocket> socket = m_strays[index].socket;
    m_strays.erase(m_strays.begin() + std::ptrdiff_t(index));
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void SensorLink::onAcceptError()
{
    // The system refused the connection (descriptors or memory used up). Qt stops accepting;
    // rest briefly, drop the extra connections beyond the first of each address, and try
    // again, so that the server neither spins nor stays deaf to its units.
    ++m_acceptFailures;
    if (!m_server)
        return;
    m_server->pauseAccepting();
    for (std::size_t i = m_strays.size(); i-- > 0;) {
        bool earlier = false;
        for (std::size_t j = 0; j < i && !earlier; ++j)
            earlier = m_strays[j].station == m_strays[i].station;
        if (earlier)
            closeStray(i);
    }
    if (m_acceptPaused)
        return;
    m_acceptPaused = true;
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        m_acceptPaused = false;
        if (m_server)
            m_server->resumeAccepting();
    });
}

void SensorLink::partFromUnits()
{
    if (!m_running)
        return;
    enum Phase { Done = 0, WaitClose = 1, HalfClose = 2, SecondMode = 3, FirstMode = 4 };
    std::array<int, kConnectionRecords> phase {};
    std::array<Tick, kConnectionRecords> noted {};
    for (int s = 0; s < kConnectionRecords; ++s)
        phase[s] = m_table[s].connection.connected ? FirstMode : Done;

    const Tick begin = m_clock.tick();
    auto allDone = [&] {
        for (int p : phase)
            if (p != Done)
                return false;
        return true;
    };
    bool timedOut = false;
    while (!allDone()) {
        if (tickDiff(m_clock.tick(), begin) >= kPartingLimit) {
            timedOut = true;
            break;
        }
        for (int s = 0; s < kConnectionRecords; ++s) {
            const bool wasConnected = m_table[s].connection.connected;
            if (wasConnected)
                wait().step();
            StationState& st = m_table[s];
            switch (phase[s]) {
            case FirstMode:
                st.modeBit0 = 0;
                if (!st.noResponse) {
                    sendMD(s, st.modeBit0 | st.modeBit1);
                    phase[s] = SecondMode;
                }
                break;
            case SecondMode:
                if (!st.noResponse) {
                    sendMD(s, st.modeBit0 | st.modeBit1);
                    noted[s] = m_clock.tick() + kCommandSpacing;
                    phase[s] = HalfClose;
                }
                break;
            case HalfClose:
                if (tickAfter(m_clock.tick(), noted[s])) {
                    QTcpSocket* socket = m_sockets[s];
                    if (socket) {
                        socket->flush();
                        if (platform::shutdownSend(socket->socketDescriptor()))
                            phase[s] = WaitClose;
                    }
                    if (!socket || !st.connection.connected)
                        phase[s] = st.connection.connected ? WaitClose : Done;
                } else {
                    wait().step();
                }
                break;
            case WaitClose:
                if (!st.connection.connected)
                    phase[s] = Done;
                break;
            default:
                break;
            }
            if (wasConnected)
                wait().step();
        }
        if (allDone())
            break;
    }
    if (!timedOut)
        waitMs(kPartingSettle);
    closeAll();
}

void SensorLink::closeAll()
{
    while (!m_strays.empty())
        closeStray(m_strays.size() - 1);
    for (auto& socket : m_sockets) {
        if (socket) {
            socket->abort();
            delete socket;
        }
        socket = nullptr;
    }
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_running = false;
}

} // namespace k6
