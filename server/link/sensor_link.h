#pragma once
// The TCP server the camera units connect to: accepts the units of the job, gives them Slots,
// feeds their bytes to the frame assembler, supervises their silence, sends their commands
// and parts from them at exit. Runs on the main thread; waits run the nested wait step.
#include "common/core/clock.h"
#include "common/core/nested_wait.h"
#include "common/wire/frame_assembler.h"
#include "server/link/command_sink.h"
#include "server/link/mode_polls.h"
#include "server/link/slot_buffers.h"
#include "server/shell/message_host.h"
#include "server/shell/operation_log.h"
#include "server/shell/station_table.h"

#include <QDate>
#include <QObject>
#include <QPointer>

#include <array>
#include <deque>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace k6 {

class SensorLink final : public QObject, public CommandSink {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 3000;
    static constexpr int kListenBacklog = 100;
    static constexpr int kDefaultReceiveSize = 8192;
    static inline const char* kDefaultSensorNet = "192.168.255";

    SensorLink(
        StationTable& table, const Clock& clock, MessageHost& messages, QObject* parent = nullptr);
    ~SensorLink() override;

    // Configuration, before start(). The address prefix is "A.B.C" (units are A.B.C.N).
    void setSensorNet(const QString& net);
    void setPort(quint16 port) { m_port = port; }
    // Whether a station belongs to the current job.
    void setInJob(std::function<bool(int)> inJob) { m_inJob = std::move(inJob); }
    // One nested wait step (one pass of the event loop).
    void setPump(std::function<void()> pump);
    // Receives every complete frame of a station with a Slot.
    void setFrameHandler(std::function<void(int, int, const SensorFrame&)> handler)
    {
        m_frameHandler = std::move(handler);
    }
    const std::function<void(int, int, const SensorFrame&)>& frameHandler() const
    {
        return m_frameHandler;
    }
    // Image root (DataRoot/Image) and whether it is ready; station folders are made at connect.
    void setImageRoot(const QString& root, bool ready)
    {
        m_imageRoot = root;
        m_imageRootReady = ready;
    }
    // Folder preparation at connection; defaults to nothing until set.
    void setFolderPreparer(std::function<void(int station, const QDate& today)> prepare)
    {
        m_prepareFolders = std::move(prepare);
    }
    // Connections, closes and silent units are written here.
    OperationRecorder* operationLog = nullptr;

    // Creates, binds and listens. On failure shows the error text and returns false; the
    // program then runs on without sensors.
    bool start();
    bool running() const { return m_running; }
    quint16 listeningPort() const;
    // R: the listening socket's receive-buffer size.
    int receiveSize() const { return m_receiveSize; }

    // Allocates the Slot buffers (once). False when an allocation fell short.
    bool allocateBuffers();
    SlotBufferSet& buffers() { return m_buffers; }

    // Silence supervision (timer 1).
    void supervise();

    // CommandSink: the command to the station's registered socket.
    void sendCommand(int station, wire::Command code, const CommandValues& values) override;
    bool takeModeReply(int station) override { return m_modePolls.takeReply(station); }

    // Exit: parts from every connected unit (MD twice, half-close, wait for the unit's close),
    // at most 5 s, then closes everything.
    void partFromUnits();

    // Runs the wait step until ms have passed.
    void waitMs(int ms);

    bool isConnected(int s) const { return isStationNumber(s) && m_table[s].connection.connected; }

    // Station number from a peer address text, 0 when it is not one of ours.
    int stationFromAddress(const QString& address) const;

    // What a unit's socket may hold unsent: a few commands. A command that does not fit is
    // dropped, as a short send would lose it.
    static constexpr qint64 kUnsentLimit = 4 * wire::kLongestCommandFrame;
    // Connections from a live station's address that are neither registered nor closed.
    static constexpr int kStraysPerAddress = 4;
    static constexpr int kStraysInAll = 128;
    // How long accepting rests after the system refused a new connection.
    static constexpr int kAcceptPauseMs = 200;

    // The mode polls of each station, for telling a stale mode reply from a current one.
    ModePolls& modePolls() { return m_modePolls; }

    qint64 unsentBytes(int station) const;
    quint64 droppedCommands() const { return m_droppedCommands; }
    int strayCount() const { return int(m_strays.size()); }
    quint64 acceptFailures() const { return m_acceptFailures; }
    bool acceptPaused() const { return m_acceptPaused; }

signals:
    // A station holding a Slot connected or closed: the settings panel's station list changes.
    void stationListChanged();
    // A unit was marked not responding: the operation screen shows it.
    void unitStoppedResponding(int station);

private:
    void onNewConnection();
    void acceptOne(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket, int station);
    void onDisconnected(QTcpSocket* socket);
    int findStation(QTcpSocket* socket) const;
    void readAvailable(QTcpSocket* socket);
    void readAvailable(QTcpSocket* socket, int station);
    void refreshNoResponseNotice();
    void closeAll();
    NestedWait wait() const { return { m_clock, m_pump }; }
    void keepStray(int station, QTcpSocket* socket);
    void closeStray(std::size_t index);
    void shedStrays(int station);
    void onAcceptError();

    StationTable& m_table;
    const Clock& m_clock;
    MessageHost& m_messages;
    std::function<bool(int)> m_inJob;
    std::function<void()> m_pump;
    std::function<void(int, int, const SensorFrame&)> m_frameHandler;
    std::function<void(int, const QDate&)> m_prepareFolders;
    QString m_prefix = QStringLiteral("192.168.255.");
    quint16 m_port = kDefaultPort;
    QString m_imageRoot;
    bool m_imageRootReady = false;

    QTcpServer* m_server = nullptr;
    bool m_running = false;
    int m_receiveSize = kDefaultReceiveSize;
    int m_readDepth = 0; // reads under way, nested ones included
    SlotBufferSet m_buffers;
    bool m_buffersAllocated = false;
    // Registered socket per station (kept after a close until the station reconnects).
    std::array<QPointer<QTcpSocket>, kConnectionRecords> m_sockets {};
    struct Stray {
        int station;
        QPointer<QTcpSocket> socket;
    };
    std::deque<Stray> m_strays; // oldest first
    ModePolls m_modePolls;
    quint64 m_droppedCommands = 0;
    quint64 m_acceptFailures = 0;
    bool m_acceptPaused = false;
    bool m_duplicateNoticeOpen = false;
};

} // namespace k6
