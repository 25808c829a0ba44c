#pragma once
// Applies the frames a unit sends to the station table: its parameters (PM), its mode (MG),
// a request for patience (TS) and the parts of its pictures with the inspection results.
// Counting, picture assembly, the stop alarm and the saving of NG and registration pictures
// happen here; drawing and the settings panel are reached through hooks.
#include "common/core/clock.h"
#include "common/wire/frame_assembler.h"
#include "server/link/command_sink.h"
#include "server/link/gray_palette.h"
#include "server/link/picture_files.h"
#include "server/link/slot_buffers.h"
#include "server/shell/operation_log.h"
#include "server/shell/run_state.h"
#include "server/shell/station_table.h"

#include <QObject>
#include <QString>

#include <array>

namespace k6 {

class SensorMessages : public QObject {
    Q_OBJECT
public:
    SensorMessages(StationTable& table, SlotBufferSet& slotBuffers, const Clock& clock,
        CommandSink& sink, const RunInfo& run, QString imageRoot);

    // One complete frame of station s, whose Slot is slot. Frames are untrusted: any length,
    // any header values; nothing outside the frame or the picture buffer is ever touched.
    void HandleFrame(int station, int slot, const SensorFrame& frame);

    // A raised stop alarm is written here.
    OperationRecorder* operationLog = nullptr;

    const GrayPalette& palette() const { return GrayPalette::units(); }

    static constexpr int kPatienceMs = wire::kPatienceMs; // TS: silence supervision waits this long

signals:
    // A picture was completed and the operation or settings screen shows tiles.
    void tileCompleted(int station);
    // New parameters arrived from a unit; the settings panel shows them when it shows s.
    void parametersReceived(int station);
    // At every stop alarm, so that the run's counts are kept at that moment.
    void stopAlarmRaised();
    // A picture was due to be saved but could not be written.
    void pictureNotSaved(int station, PictureKind kind);
    // An NG picture was written under this file name (in its month folder).
    void ngPictureSaved(int station, const QString& fileName);

private:
    void handleText(int station, const uint8_t* payload, int length);
    void handleParameters(int station, const uint8_t* fields, int length);
    void handleMode(int station, const uint8_t* payload, int length);
    void handleImage(int station, int slot, const SensorFrame& frame);
    void completePicture(
        int station, SlotBuffers& buffers, const wire::ImageHeader& header, Tick now);
    bool countsResults(const StationState& state, Tick now) const;
    void save(int station, const QImage& tile, PictureKind kind, int resultCode,
        const QDateTime& localTime);

    StationTable& m_table;
    SlotBufferSet& m_slots;
    const Clock& m_clock;
    CommandSink& m_sink;
    const RunInfo& m_run;
    QString m_imageRoot;
};

} // namespace k6
