#pragma once
// One simulated camera sensor unit: its TCP connection to the server (from the station's own
// address), its state (parameters, ModeWord, sheet and picture counters) and its timers.
#include "sim/picture_frames.h"
#include "sim/sheet_picture.h"
#include "sim/sim_options.h"
#include "sim/unit_codec.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <array>

class QTcpSocket;

namespace k6::sim {

constexpr int kRemoteBit = 4;
constexpr std::array<int, 7> kDefaultParameters = { 80, 1, 2, 5, 0, 1, 0 };
constexpr int16_t kRegistrationResult = -8;
constexpr std::array<int16_t, 4> kNgResults = { 1, 2, 3, -1 };

class SimUnit : public QObject {
    Q_OBJECT
public:
    SimUnit(int station, const SimOptions& options, QObject* parent = nullptr);
    ~SimUnit() override;

    void start();
    // Closes the connection for good (no reconnect).
    void stop();

    int station() const { return m_station; }
    bool isConnected() const { return m_connected; }
    int modeWord() const { return m_mode; }
    const std::array<int, 7>& parameters() const { return m_parameters; }
    uint32_t sheetSerial() const { return m_sheetSerial; }
    // Sheets sent in full since start, and how many of them were NG.
    int sheetsSent() const { return m_sheetsSent; }
    int ngSent() const { return m_ngSent; }
    // Sheets sent with the part of --drop-part left out, and how many of them were NG.
    int partialSheetsSent() const { return m_partialSent; }
    int partialNgSent() const { return m_partialNgSent; }
    const SheetPicture& picture() const { return m_picture; }

signals:
    void connectedToServer(int station);
    void closedByServer(int station);
    void commandReceived(int station, const QByteArray& payload);
    void problem(int station, const QString& text);
    void sheetSent(int station, uint32_t serial, int result);

private:
    void connectNow();
    void releaseSocket();
    void flushSocket();
    void onConnected();
    void onLost();
    void onReadyRead();
    void handleCommand(const QByteArray& payload);
    void setMode(int mode);
    void restartStream();
    void streamTick();
    void sendSheet();
    void sendRegistrationPicture();
    void sendText(const QByteArray& payload);
    // False when nothing went out (not connected, or silent).
    bool sendPicture(PreparedPicture& picture, uint32_t serial, int16_t result);
    void countSheet(uint32_t serial, int16_t result);
    void writeFrame(const char* data, qsizetype size);
    bool silent() const;
    QByteArray parameterReply() const;

    const int m_station;
    const SimOptions m_options;
    QRandomGenerator m_rng;
    SheetPicture m_picture;
    QList<PreparedPicture> m_goodSheets; // one per serial mark
    PreparedPicture m_scratch; // NG sheets, prepared per sheet

    QPointer<QTcpSocket> m_socket;
    TextFrameDecoder m_decoder;
    bool m_connected = false;
    bool m_stopped = true;

    std::array<int, 7> m_parameters = kDefaultParameters;
    int m_mode = 0;
    uint32_t m_sheetSerial = 0;
    int m_sheetsSent = 0;
    int m_ngSent = 0;
    int m_partialSent = 0;
    int m_partialNgSent = 0;
    uint16_t m_pictureId = 0;

    QElapsedTimer m_life;
    QElapsedTimer m_streamClock;
    qint64 m_streamSent = 0;
    QTimer m_streamTimer;
    QTimer m_reconnectTimer;
    QTimer m_cycleTimer;
    QTimer m_registrationTimer;
};

} // namespace k6::sim
