#include "sim/sim_unit.h"

#include "common/wire/messages.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <cmath>

namespace k6::sim {

namespace {

// A unit that cannot get its pictures out holds back rather than pile up memory.
constexpr qint64 kMaxBacklogBytes = 8 * 1024 * 1024;
// Pictures sent in one tick at most; a unit that fell further behind skips sheets.
constexpr qint64 kMaxBurst = 64;
// Upper limit of the tick interval. At 5 sheets per second the period is 200 ms, but ticking every
// 50 ms notices a due sheet sooner.
constexpr int kMaxStreamTickMs = 50;
constexpr uint32_t kSerialMask = 0xFFFFFF;

uint32_t unitSeed(uint32_t seed, int station)
{
    // Mixes in the station so that units sharing one seed draw different sequences, each
    // repeatable from run to run.
    return seed * 2654435761u ^ (uint32_t(station) * 0x9E3779B9u);
}

// Digits only, so no sign or blanks. Six digits give at most 999999, which cannot overflow int;
// out is written on success alone.
bool parseNumber(QByteArrayView text, int low, int high, int& out)
{
    if (text.isEmpty() || text.size() > 6)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    out = v;
    return true;
}

} // namespace

SimUnit::SimUnit(int station, const SimOptions& options, QObject* parent)
    : QObject(parent)
    , m_station(station)
    , m_options(options)
    , m_rng(unitSeed(options.seed, station))
    , m_picture(station)
{
    // Good sheets differ only in the last digit of the serial, so ten prepared pictures serve them
    // all. Index v must match the digit drawn, as sendSheet picks by serial modulo
    // kSerialVariants.
    for (int v = 0; v < SheetPicture::kSerialVariants; ++v)
        m_goodSheets.append(preparePicture(m_picture.sheet(uint32_t(v)), options.parts, v));

    m_streamTimer.setTimerType(Qt::PreciseTimer);
    const double periodMs = options.rate > 0 ? 1000.0 / options.rate : kMaxStreamTickMs;
    // A rate of 100 gives 10 ms. At 5000 the period truncates to 0 and is raised to 1 ms, and
    // streamTick then sends several sheets per tick.
    m_streamTimer.setInterval(std::clamp(int(periodMs), 1, kMaxStreamTickMs));
    connect(&m_streamTimer, &QTimer::timeout, this, &SimUnit::streamTick);

    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(options.reconnectDelayMs);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &SimUnit::connectNow);

    if (options.reconnectEveryS > 0) {
        m_cycleTimer.setInterval(int(std::max(1.0, options.reconnectEveryS * 1000)));
        connect(&m_cycleTimer, &QTimer::timeout, this, [this] {
            // Without a connection an attempt or the reconnect timer is already under way, so this
            // round is skipped.
            if (!m_connected)
                return;
            // A unit that reconnects has sent its sheets whole; they count as sent.
            flushSocket();
            releaseSocket();
            m_reconnectTimer.start();
        });
    }

    m_registrationTimer.setSingleShot(true);
    m_registrationTimer.setInterval(options.longOperationMs);
    connect(&m_registrationTimer, &QTimer::timeout, this, &SimUnit::sendRegistrationPicture);
}

SimUnit::~SimUnit()
{
    stop();
}

void SimUnit::start()
{
    m_stopped = false;
    // The silence time counts from here and not from each connection, so a reconnect does not
    // extend it.
    m_life.start();
    if (m_options.reconnectEveryS > 0)
        m_cycleTimer.start();
    connectNow();
}

void SimUnit::stop()
{
    // Set before the flush, because waiting on the socket can report a loss and onLost would
    // otherwise start the reconnect timer.
    m_stopped = true;
    m_reconnectTimer.stop();
    m_cycleTimer.stop();
    flushSocket();
    releaseSocket();
}

void SimUnit::flushSocket()
{
    // What was sent counts as sent: let the queued bytes go out before the close.
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        // Blocks the event loop while data still moves; a wait of one second without progress, or
        // an error, ends it.
        while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(1000)) { }
    }
}

void SimUnit::connectNow()
{
    // Drops any earlier socket first, so a unit holds one connection at most.
    releaseSocket();
    if (m_stopped)
        return;
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &SimUnit::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &SimUnit::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &SimUnit::onLost);
    // A broken connection can raise both this and disconnected. The first to arrive detaches the
    // socket, so onLost runs once.
    connect(socket, &QTcpSocket::errorOccurred, this, &SimUnit::onLost);

    // Binding to the station's own address makes the units distinguishable by peer address. Port 0
    // lets the system choose one.
    const QHostAddress source(m_options.sourceNet + QLatin1Char('.') + QString::number(m_station));
    if (!socket->bind(source, 0)) {
        emit problem(m_station,
            QStringLiteral("cannot bind %1: %2").arg(source.toString(), socket->errorString()));
        releaseSocket();
        m_reconnectTimer.start();
        return;
    }
    socket->connectToHost(m_options.serverHost, m_options.serverPort);
}

// Detaches the current socket and closes it; its late signals no longer reach the unit.
void SimUnit::releaseSocket()
{
    m_connected = false;
    m_streamTimer.stop();
    m_registrationTimer.stop();
    // Half a command from the old connection must not join the first bytes of the next.
    m_decoder.reset();
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    // Comes before the close, which could otherwise call onLost and report a deliberate close as
    // one by the server.
    socket->disconnect(this);
    // Only an idle connection is closed in order. The abort drops queued bytes, so callers that
    // want them delivered call flushSocket first.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0)
        socket->disconnectFromHost();
    else
        socket->abort();
    // Deferred, since this may run inside a signal of the same socket.
    socket->deleteLater();
}

void SimUnit::onConnected()
{
    // Must be set before restartStream, which does nothing without it. The mode is kept from
    // before, so a unit in remote mode resumes by itself.
    m_connected = true;
    if (auto* socket = m_socket.data())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connectedToServer(m_station);
    restartStream();
}

void SimUnit::onLost()
{
    // Read before releaseSocket clears it. A failed attempt is therefore retried without a
    // "closed" report.
    const bool wasConnected = m_connected;
    releaseSocket();
    if (wasConnected)
        emit closedByServer(m_station);
    if (!m_stopped)
        m_reconnectTimer.start();
}

void SimUnit::onReadyRead()
{
    QTcpSocket* socket = m_socket;
    if (!socket)
        return;
    const QByteArray bytes = socket->readAll();
    const QList<QByteArray> commands = m_decoder.feed(bytes);
    for (const QByteArray& payload : commands) {
        // Handling a command can replace or drop the socket; the remaining commands belong to the
        // old connection and are discarded.
        if (m_socket != socket)
            return; // a command closed the connection
        emit commandReceived(m_station, payload);
        handleCommand(payload);
    }
}

namespace {

// The values of a command "NAME,..." or an empty view when p is not that command.
bool isCommandWithValues(const QByteArray& p, wire::Command code, QByteArrayView& values)
{
    const QByteArray name = QByteArray(wire::commandName(code)) + ',';
    if (!p.startsWith(name))
        return false;
    values = QByteArrayView(p).sliced(name.size());
    return true;
}

} // namespace

void SimUnit::handleCommand(const QByteArray& p)
{
    using wire::Command;
    int value = 0;
    QByteArrayView values;
    if (p == wire::commandName(Command::PG)) {
        sendText(parameterReply());
    } else if (p == wire::commandName(Command::MG)) {
        sendText(QByteArray(wire::kModeMessage) + ',' + QByteArray::number(m_mode));
    } else if (p == wire::commandName(Command::TG)) {
        // Trigger acknowledgement: nothing to do for a simulated machine.
    } else if (isCommandWithValues(p, Command::MD, values)
        && parseNumber(values, 0, wire::kMdMax, value)) {
        setMode(value);
    } else if (isCommandWithValues(p, Command::PB, values)
        && parseNumber(values, 0, wire::kPbMax, value)) {
        if (value == 0) {
            m_sheetSerial = 0;
        } else if (value == 1) {
            // Registering takes the unit a while; TS asks the server for patience.
            sendText(wire::kPatienceMessage);
            m_registrationTimer.start();
        }
    } else if (isCommandWithValues(p, Command::PM, values)) {
        const QList<QByteArray> fields = values.toByteArray().split(',');
        std::array<int, wire::kParameterCount> params {};
        bool ok = fields.size() == wire::kParameterCount;
        for (qsizetype i = 0; ok && i < wire::kParameterCount; ++i)
            ok = parseNumber(fields[i], 0, 0xFFFF, params[size_t(i)]);
        if (ok)
            m_parameters = params;
        sendText(parameterReply());
    }
}

QByteArray SimUnit::parameterReply() const
{
    QByteArray reply = wire::kParametersMessage;
    for (int v : m_parameters)
        reply += ',' + QByteArray::number(v);
    return reply;
}

void SimUnit::setMode(int mode)
{
    const bool wasRemote = m_mode & kRemoteBit;
    m_mode = mode;
    // Changes of other bits leave the stream and its clock running. The cast to bool matters,
    // since a masked value such as 4 would not compare equal to true.
    if (bool(mode & kRemoteBit) != wasRemote)
        restartStream();
}

void SimUnit::restartStream()
{
    // Stopping first lets the same method end the stream when the remote bit is cleared.
    m_streamTimer.stop();
    if (!m_connected || !(m_mode & kRemoteBit) || m_options.rate <= 0)
        return;
    // Clock and count start over together, so time spent offline or out of remote mode does not
    // build up overdue sheets.
    m_streamClock.start();
    m_streamSent = 0;
    m_streamTimer.start();
}

void SimUnit::streamTick()
{
    if (!m_connected || silent())
        return;
    // Derived from the total time, so late ticks do not add up: at 5 per second, 1050 ms gives
    // floor(5.25) = 5 sheets due.
    const auto due = qint64(std::floor(double(m_streamClock.elapsed()) * m_options.rate / 1000.0));
    // With 100 sent and 300 due, the count jumps to 236 and 64 sheets go out; the rest are
    // skipped.
    if (due - m_streamSent > kMaxBurst)
        m_streamSent = due - kMaxBurst;
    while (m_streamSent < due) {
        if (!m_socket || m_socket->bytesToWrite() > kMaxBacklogBytes) {
            m_streamSent = due; // the machine waits; those sheets never pass
            return;
        }
        // Counted before sending, so a sheet that cannot be sent is not tried again.
        ++m_streamSent;
        sendSheet();
    }
}

void SimUnit::sendSheet()
{
    // Serials run from 1 to 0xFFFFFF and wrap to 1, leaving 0 to the registration picture.
    m_sheetSerial = (m_sheetSerial + 1) & kSerialMask;
    if (m_sheetSerial == 0)
        m_sheetSerial = 1;
    const bool ng = m_options.ngRate > 0 && m_rng.generateDouble() < m_options.ngRate;
    if (!ng) {
        if (sendPicture(
                m_goodSheets[int(m_sheetSerial % SheetPicture::kSerialVariants)], m_sheetSerial, 0))
            countSheet(m_sheetSerial, 0);
        return;
    }
    // An NG sheet has its own pixels, so it is drawn and framed anew, where good sheets reuse
    // prepared frames.
    QByteArray pixels = m_picture.sheet(m_sheetSerial);
    m_picture.applyDefect(pixels, m_picture.randomDefect(m_rng));
    m_scratch = preparePicture(pixels, m_options.parts, int(m_sheetSerial));
    const int16_t result = kNgResults[m_rng.bounded(int(kNgResults.size()))];
    if (sendPicture(m_scratch, m_sheetSerial, result))
        countSheet(m_sheetSerial, result);
}

void SimUnit::countSheet(uint32_t serial, int16_t result)
{
    // NG is told by a nonzero result, so the entries of kNgResults must not be 0.
    const bool ng = result != 0;
    if (m_options.dropPart != 0) {
        // The server still counts these, from their first part, unless that is the one left out.
        ++m_partialSent;
        m_partialNgSent += ng;
        return;
    }
    ++m_sheetsSent;
    m_ngSent += ng;
    emit sheetSent(m_station, serial, result);
}

void SimUnit::sendRegistrationPicture()
{
    if (!m_connected)
        return;
    // Bypasses countSheet, so registration pictures do not appear in the totals.
    sendPicture(m_goodSheets[0], 0, kRegistrationResult);
}

void SimUnit::sendText(const QByteArray& payload)
{
    const QByteArray frame = encodeTextFrame(payload);
    writeFrame(frame.constData(), frame.size());
}

bool SimUnit::sendPicture(PreparedPicture& picture, uint32_t serial, int16_t result)
{
    // Refusing here, and not just in writeFrame, keeps sheets of a silent unit out of the
    // counters.
    if (!m_connected || silent() || picture.parts() < 1)
        return false;
    // Overwrites the headers of a shared prepared picture. That works because the socket buffers
    // its own copy of the bytes on write.
    picture.stamp(++m_pictureId, serial, result);
    // A whole picture goes out in one write; noise or a missing part needs the frames written one
    // by one.
    if (!m_options.garbage && m_options.dropPart == 0) {
        writeFrame(picture.bytes.constData(), picture.bytes.size());
        return true;
    }
    for (int k = 1; k <= picture.parts(); ++k) {
        if (k == m_options.dropPart)
            continue;
        const qsizetype from = picture.frameStarts[k - 1];
        writeFrame(picture.bytes.constData() + from, picture.frameStarts[k] - from);
    }
    return true;
}

void SimUnit::writeFrame(const char* data, qsizetype size)
{
    QTcpSocket* socket = m_socket;
    // The silence test here covers text replies too, so a silent unit keeps its connection but
    // answers nothing.
    if (!m_connected || !socket || silent())
        return;
    // About one write in four is preceded by 1 to 32 noise bytes. The draws come from the
    // generator that also picks NG sheets, so this option changes which sheets are NG for a given
    // seed.
    if (m_options.garbage && m_rng.bounded(4) == 0) {
        // Never a 0x01, so the noise cannot pass for the start of a frame.
        char noise[32];
        const int n = 1 + int(m_rng.bounded(int(sizeof noise)));
        for (int i = 0; i < n; ++i)
            noise[i] = char(2 + m_rng.bounded(254));
        socket->write(noise, n);
    }
    socket->write(data, size);
}

bool SimUnit::silent() const
{
    // A negative setting disables silence and 0 makes the unit silent from the start. The validity
    // test covers the time before start().
    return m_options.silentAfterS >= 0 && m_life.isValid()
        && double(m_life.elapsed()) >= m_options.silentAfterS * 1000.0;
}

} // namespace k6::sim
