#include "server/link/sensor_messages.h"

#include "server/shell/texts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace k6 {

namespace {

constexpr int kParameterFields = StationParameters::kCount;
static_assert(kParameterFields == wire::kParameterCount);
constexpr int kModeDigitOffset = wire::kMessageValuesOffset; // "MG,d"
constexpr int kFirstFieldOffset = wire::kMessageValuesOffset; // "PM,..."

bool isMessage(const uint8_t* payload, const char (&name)[3])
{
    return payload[0] == uint8_t(name[0]) && payload[1] == uint8_t(name[1]);
}

bool isDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Decimal value of the leading digits; no digits gives 0. Overlong numbers wrap instead of
// overflowing; the stored widths cut them anyway.
int leadingNumber(const uint8_t* p, int len)
{
    uint32_t value = 0;
    for (int i = 0; i < len && isDigit(p[i]); ++i)
        value = value * 10u + uint32_t(p[i] - '0');
    return static_cast<int>(value);
}

bool isNg(int resultCode)
{
    return resultCode > 0 || resultCode == -1;
}

} // namespace

SensorMessages::SensorMessages(StationTable& table, SlotBufferSet& slotBuffers, const Clock& clock,
    CommandSink& sink, const RunInfo& run, QString imageRoot)
    : m_table(table)
    , m_slots(slotBuffers)
    , m_clock(clock)
    , m_sink(sink)
    , m_run(run)
    , m_imageRoot(std::move(imageRoot))
{
}

void SensorMessages::HandleFrame(int station, int slot, const SensorFrame& frame)
{
    if (!isStationNumber(station) || frame.data == nullptr || frame.size < wire::kSignatureSize)
        return;
    if (frame.kind == wire::FrameKind::Text) {
        if (frame.size < wire::kTextHeaderSize || !wire::isTextSignature(frame.data))
            return;
        const int declared = wire::readU16(frame.data + wire::kTextLengthOffset);
        const int length = std::min(declared, frame.size - wire::kTextHeaderSize);
        handleText(station, frame.data + wire::kTextHeaderSize, length);
    } else {
        handleImage(station, slot, frame);
    }
}

void SensorMessages::handleText(int station, const uint8_t* payload, int length)
{
    if (length < 2)
        return;
    if (isMessage(payload, wire::kParametersMessage)) {
        if (length >= kFirstFieldOffset && payload[2] == ',')
            handleParameters(station, payload + kFirstFieldOffset, length - kFirstFieldOffset);
    } else if (isMessage(payload, wire::kModeMessage)) {
        handleMode(station, payload, length);
    } else if (isMessage(payload, wire::kPatienceMessage)) {
        m_table[station].responseDeadline = m_clock.tick() + kPatienceMs;
    }
}

// Fields are stored when a comma ends them; the seventh also when the frame ends it, as long as
// it is not empty. A last field cut short by the end of the frame is therefore dropped.
void SensorMessages::handleParameters(int station, const uint8_t* fields, int length)
{
    StationParameters& params = m_table[station].params;
    int pos = 0;
    for (int field = 0; field < kParameterFields; ++field) {
        int end = pos;
        while (end < length && fields[end] != ',')
            ++end;
        const bool closedByComma = end < length;
        const bool isLast = field == kParameterFields - 1;
        const bool store = isLast ? end > pos : closedByComma;
        if (store)
            params.set(field, leadingNumber(fields + pos, end - pos));
        if (!closedByComma)
            break;
        pos = end + 1;
    }
    emit parametersReceived(station);
}

void SensorMessages::handleMode(int station, const uint8_t* payload, int length)
{
    if (!m_sink.takeModeReply(station))
        return;
    if (length <= kModeDigitOffset)
        return;
    const int d = payload[kModeDigitOffset] - '0';
    if (d < 0 || d > 7)
        return;
    StationState& st = m_table[station];
    st.modeBit0 = d & 1;
    st.modeBit1 = d & 2;
    st.modeBit2 = d & 4;
    if ((d & 2) == 0) {
        // A unit that reports itself not inspecting is marked with 1 (neither off nor on) and
        // told to keep its other bits, with bit 0 set.
        st.modeBit1 = 1;
        if (st.noResponse == 0)
            m_sink.sendMD(station, (d & 5) | 1);
    }
}

bool SensorMessages::countsResults(const StationState& st, Tick now) const
{
    return (m_table.runActive == 1 && st.modeBit1 == 2)
        || (m_table.inRunEndGrace(now) && st.modeBit2 > 0);
}

void SensorMessages::handleImage(int station, int slot, const SensorFrame& frame)
{
    if (!wire::isImageSignature(frame.data))
        return;
    wire::ImageHeader h;
    if (!wire::parseImageHeader(frame.data, frame.size, h) || h.dataLength == 0)
        return;
    // Pictures belong to the station's own Slot; anything else would paint another's tile.
    SlotBuffers* buffers = m_slots.slot(slot);
    if (slot != m_table.slotOf(station) || buffers == nullptr || !buffers->image)
        return;

    StationState& st = m_table[station];
    const Tick now = m_clock.tick();

    if (h.part == 1) {
        buffers->currentImageId = h.pictureId;
        st.imagePartCounter = 0;
        if (countsResults(st, now)) {
            if (h.resultCode != -9 && h.sheetSerial > 0)
                ++st.inspectedCount;
            if (isNg(h.resultCode))
                ++st.ngCount;
        }
    }

    if (h.pictureId != buffers->currentImageId)
        return;
    if (int(h.part) == int(st.imagePartCounter) + 1)
        st.imagePartCounter = h.part;

    if (h.parts > 0 && h.part >= 1 && h.part <= h.parts) {
        const int first = int((int64_t(h.part) - 1) * wire::kPicturePixels / h.parts);
        // D comes from the header; never read past the bytes actually handed over.
        const int64_t held = std::max(0, frame.size - h.headerSize);
        const int64_t count = std::min<int64_t>(
            { int64_t(h.dataLength), held, int64_t(wire::kPicturePixels - first) });
        if (count > 0)
            buffers->writeImage(first, frame.data + h.headerSize, int(count));
    }

    if (h.parts > 0 && h.part == h.parts && st.imagePartCounter == h.parts)
        completePicture(station, *buffers, h, now);
}

void SensorMessages::completePicture(
    int station, SlotBuffers& buffers, const wire::ImageHeader& h, Tick now)
{
    StationState& st = m_table[station];
    QImage& tile = buffers.tile;
    if (tile.format() != QImage::Format_RGB32
        || tile.size() != QSize(wire::kPictureWidth, wire::kPictureHeight))
        return;
    buffers.takePicture();
    if (showsLiveView(m_table.screenMode))
        emit tileCompleted(station);

    // The local time names a saved picture only; reading it for every picture cost more than
    // the rest of the bookkeeping.
    QDateTime localTime;
    const auto stamp = [&]() -> const QDateTime& {
        if (!localTime.isValid())
            localTime = m_clock.localNow();
        return localTime;
    };
    const int rc = h.resultCode;
    const bool ng = isNg(rc);
    if (!ng)
        st.consecutiveNg = 0;

    if (h.sheetSerial > 0 && ng && countsResults(st, now)) {
        // The stop alarm guards the machine; it must not depend on whether the picture can be
        // filed, so the run of NG sheets is counted even without an image folder.
        ++st.consecutiveNg;
        if (int64_t(st.consecutiveNg) >= int64_t(st.params.stopCount) && !st.stopAlarm) {
            st.stopAlarm = 1;
            recordOperation(operationLog, station, oplog::entry(texts::kLogStopAlarm));
            emit stopAlarmRaised();
        }
        if (st.imageFolderReady)
            save(station, buffers.picture(), PictureKind::Ng, rc, stamp());
    }
    if (rc <= -7 && st.imageFolderReady)
        save(station, buffers.picture(), PictureKind::Registration, rc, stamp());
    if (rc == -2 && st.minus2Pictures < 2 && st.imageFolderReady) {
        save(station, buffers.picture(), PictureKind::Registration, rc, stamp());
        ++st.minus2Pictures;
    }
}

void SensorMessages::save(
    int station, const QImage& tile, PictureKind kind, int resultCode, const QDateTime& localTime)
{
    QString name;
    const PictureSaved saved = writePicture(
        m_imageRoot, m_table, m_run, station, tile, kind, resultCode, localTime, &name);
    if (saved == PictureSaved::WriteFailed)
        emit pictureNotSaved(station, kind);
    else if (saved == PictureSaved::Written && kind == PictureKind::Ng)
        emit ngPictureSaved(station, name);
}

} // namespace k6
