#include "sim/unit_codec.h"

#include "common/wire/frame_format.h"

#include <algorithm>
#include <cstring>

namespace k6::sim {

namespace {

constexpr int kMaxTextPayload = 0xFFFF;
// The server's commands are at most 20 characters; leave room for longer ones.
constexpr int kMaxCommandPayload = 256;

void putU16(char* p, uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

bool startsWithTextSignature(const char* p)
{
    return std::memcmp(p, wire::kTextSignature, wire::kSignatureSize) == 0;
}

} // namespace

QByteArray encodeTextFrame(QByteArrayView payload)
{
    // The length field has two bytes; cutting here keeps the announced length equal to the bytes
    // copied.
    const int length = int(std::min<qsizetype>(payload.size(), kMaxTextPayload));
    QByteArray frame(wire::kTextHeaderSize + length, Qt::Uninitialized);
    char* p = frame.data();
    std::memcpy(p, wire::kTextSignature, wire::kSignatureSize);
    putU16(p + wire::kTextLengthOffset, uint16_t(length));
    p[wire::kTextMarkerOffset] = char(wire::kMarker0);
    p[wire::kTextMarkerOffset + 1] = char(wire::kMarker1);
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (length > 0)
        std::memcpy(p + wire::kTextHeaderSize, payload.data(), size_t(length));
    return frame;
}

int minLengthWidth(uint32_t d)
{
    if (d <= 0xFF)
        return 1;
    if (d <= 0xFFFF)
        return 2;
    if (d <= 0xFFFFFF)
        return 3;
    return 4;
}

void appendImageFrame(
    QByteArray& out, const ImagePartFields& fields, const uint8_t* data, uint32_t size, int width)
{
    // A size of 300 (0x012C) with width 1 is raised to two bytes, 2C 01; with width 4 it goes out
    // as 2C 01 00 00.
    width = std::clamp(width, minLengthWidth(size), wire::kImageMaxLengthWidth);
    const int header = imageHeaderSize(width);
    const qsizetype at = out.size();
    out.resize(at + header + qsizetype(size));
    // Taken only after the resize, which may move the buffer.
    char* p = out.data() + at;
    // Header bytes that no field below fills must be zero, and the resize does not promise that.
    std::memset(p, 0, size_t(header));
    std::memcpy(p, wire::kImageSignature, wire::kSignatureSize);
    putU16(p + wire::kImagePartsOffset, fields.parts);
    putU16(p + wire::kImagePartOffset, fields.part);
    for (int i = 0; i < width; ++i)
        p[wire::kImageLengthOffset + i] = char((size >> (8 * i)) & 0xFF);
    p[wire::kImageLengthOffset + width] = char(wire::kMarker0);
    p[wire::kImageLengthOffset + width + 1] = char(wire::kMarker1);
    stampImageFrame(p, fields.pictureId, fields.sheetSerial, fields.resultCode);
    if (size > 0)
        std::memcpy(p + header, data, size);
}

void stampImageFrame(char* frame, uint16_t pictureId, uint32_t sheetSerial, int16_t resultCode)
{
    // These offsets do not depend on the length width, so any built frame can be restamped. The
    // serial wraps after 24 bits: 0x1000000 is written as 0.
    putU16(frame + wire::kImagePictureIdOffset, pictureId);
    frame[wire::kImageSerialOffset] = char(sheetSerial & 0xFF);
    frame[wire::kImageSerialOffset + 1] = char((sheetSerial >> 8) & 0xFF);
    frame[wire::kImageSerialOffset + 2] = char((sheetSerial >> 16) & 0xFF);
    putU16(frame + wire::kImageResultOffset, uint16_t(resultCode));
}

int partStart(int part, int parts)
{
    // The product needs 64 bits before the division. Part parts + 1 yields kPicturePixels, so each
    // part can end where the next begins, without gaps.
    return int(int64_t(part - 1) * wire::kPicturePixels / parts);
}

QList<QByteArray> TextFrameDecoder::feed(QByteArrayView bytes)
{
    QList<QByteArray> payloads;
    m_buffer.append(bytes);
    qsizetype pos = 0;
    const char* b = m_buffer.constData();
    const qsizetype n = m_buffer.size();
    while (n - pos >= wire::kSignatureSize) {
        if (!startsWithTextSignature(b + pos)) {
            // Resynchronise: the next frame can only begin at a 0x01.
            const void* next
                = std::memchr(b + pos + 1, wire::kTextSignature[0], size_t(n - pos - 1));
            pos = next ? static_cast<const char*>(next) - b : n;
            continue;
        }
        // Leaving pos at the signature keeps the unfinished frame in the buffer.
        if (n - pos < wire::kTextLengthKnownAt)
            break;
        const int length
            = wire::readU16(reinterpret_cast<const uint8_t*>(b + pos + wire::kTextLengthOffset));
        // Without this limit a false header could hold back real commands until up to 65535 bytes
        // had arrived.
        if (length > kMaxCommandPayload) {
            // No command is that long: a false signature inside noise. Look further on.
            ++pos;
            continue;
        }
        if (n - pos < wire::kTextHeaderSize + length)
            break;
        // This constructor copies the bytes, so the payload outlives the removal from the buffer
        // below.
        payloads.append(QByteArray(b + pos + wire::kTextHeaderSize, length));
        pos += wire::kTextHeaderSize + length;
    }
    // Fewer than four bytes left: keep only a tail that may still grow into a signature.
    while (n - pos > 0 && n - pos < wire::kSignatureSize
        && std::memcmp(b + pos, wire::kTextSignature, size_t(n - pos)) != 0)
        ++pos;
    m_buffer.remove(0, pos);
    return payloads;
}

} // namespace k6::sim
