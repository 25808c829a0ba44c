#pragma once
// The unit's side of the sensor link: it encodes its replies and pictures and cuts the
// server's commands out of the byte stream. The unit is a separate device, so it keeps its
// own small codec instead of borrowing the server's.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>

namespace k6::sim {

// Header fields an ImageFrame carries for one part of a picture.
struct ImagePartFields {
    uint16_t pictureId = 0;
    uint16_t parts = 1;
    uint16_t part = 1;
    uint32_t sheetSerial = 0; // 24 bits on the wire
    int16_t resultCode = 0;
};

// TextFrame with the given ASCII payload (at most 65535 bytes; longer payloads are cut).
QByteArray encodeTextFrame(QByteArrayView payload);

// Smallest width (1..4 bytes) that holds the data length d.
int minLengthWidth(uint32_t d);

// Size of an ImageFrame header whose data length is written with `width` bytes.
constexpr int imageHeaderSize(int width)
{
    return 22 + width + 2;
}

// Appends one ImageFrame. `width` is raised to minLengthWidth(size) and capped at 4.
void appendImageFrame(
    QByteArray& out, const ImagePartFields& fields, const uint8_t* data, uint32_t size, int width);

// Rewrites id, serial and result in an ImageFrame already built (frame points at its first
// byte); used to reuse prebuilt pictures without touching their pixels.
void stampImageFrame(char* frame, uint16_t pictureId, uint32_t sheetSerial, int16_t resultCode);

// First pixel of part k (1-based) of a picture sent in `parts` parts.
int partStart(int part, int parts);

// Cuts TextFrames out of the bytes the server sends. Anything that is not a TextFrame is
// skipped up to the next text signature, and so is a header announcing a payload longer than
// any command; memory stays bounded by one such frame plus the bytes of one feed.
class TextFrameDecoder {
public:
    // Adds bytes and returns the payloads of all frames completed by them, in order.
    QList<QByteArray> feed(QByteArrayView bytes);
    void reset() { m_buffer.clear(); }
    qsizetype pendingBytes() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

} // namespace k6::sim
