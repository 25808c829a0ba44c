/*
 * Serialises text and image frames into byte arrays, writing multi-byte numbers low byte first at
 * the offsets of the shared frame layout. Both builders check their input before allocating and
 * answer a refusal with an empty array. The image builder also runs its finished header through
 * the receiver's parser, so a frame that would be cut at the wrong place is never handed out.
 */
#include "common/wire/frame_builder.h"

#include <climits>
#include <cstring>

namespace k6 {

namespace {

void putU16(char* p, uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}

} // namespace

QByteArray buildTextFrame(const QByteArray& payload)
{
    if (payload.size() > 0xFFFF)
        return {};
    QByteArray frame(wire::kTextHeaderSize + payload.size(), '\0');
    char* p = frame.data();
    for (int i = 0; i < wire::kSignatureSize; ++i)
        p[i] = char(wire::kTextSignature[i]);
    putU16(p + wire::kTextLengthOffset, uint32_t(payload.size()));
    p[wire::kTextMarkerOffset] = char(wire::kMarker0);
    p[wire::kTextMarkerOffset + 1] = char(wire::kMarker1);
    if (!payload.isEmpty())
        std::memcpy(p + wire::kTextHeaderSize, payload.constData(), size_t(payload.size()));
    return frame;
}

QByteArray buildImageFrame(const wire::ImageHeader& h, const uint8_t* data, int lengthWidth)
{
    if (lengthWidth < wire::kImageMinLengthWidth || lengthWidth > wire::kImageMaxLengthWidth)
        return {};
    // Any bits left above the chosen width mean that the length does not fit: 256 with a width of
    // 1 leaves 256 >> 8 = 1 and is refused. Width 4 is kept out of the test because shifting a
    // 32-bit value by 32 is undefined.
    if (lengthWidth < 4 && h.dataLength >> (8 * lengthWidth))
        return {};
    // Keeps the sum of header size and data length within an int.
    if (h.dataLength > uint32_t(INT32_MAX - wire::kImageMaxHeaderSize))
        return {};
    if (h.dataLength > 0 && !data)
        return {};

    const int headerSize = wire::kImageLengthOffset + lengthWidth + 2;
    // The zero fill also supplies the header bytes that no field below writes, such as offsets 4
    // and 5.
    QByteArray frame(headerSize + int(h.dataLength), '\0');
    char* p = frame.data();
    for (int i = 0; i < wire::kSignatureSize; ++i)
        p[i] = char(wire::kImageSignature[i]);
    putU16(p + wire::kImagePictureIdOffset, h.pictureId);
    putU16(p + wire::kImagePartsOffset, h.parts);
    putU16(p + wire::kImagePartOffset, h.part);
    p[wire::kImageSerialOffset] = char(h.sheetSerial & 0xFF);
    p[wire::kImageSerialOffset + 1] = char((h.sheetSerial >> 8) & 0xFF);
    p[wire::kImageSerialOffset + 2] = char((h.sheetSerial >> 16) & 0xFF);
    putU16(p + wire::kImageResultOffset, uint16_t(h.resultCode));
    for (int i = 0; i < lengthWidth; ++i)
        p[wire::kImageLengthOffset + i] = char((h.dataLength >> (8 * i)) & 0xFF);
    p[headerSize - 2] = char(wire::kMarker0);
    p[headerSize - 1] = char(wire::kMarker1);
    if (h.dataLength > 0)
        std::memcpy(p + headerSize, data, h.dataLength);

    // The receiver finds the width by the first marker position that matches; some values of
    // a wide D put a marker there first.
    wire::ImageHeader back;
    // For example, D = 0x172100 at width 4 is stored as 00 21 17 00, so the parser finds the
    // marker at offset 23 and reports a 25-byte header instead of 28.
    if (!wire::parseImageHeader(
            reinterpret_cast<const uint8_t*>(frame.constData()), headerSize, back)
        || back.headerSize != headerSize)
        return {};
    return frame;
}

} // namespace k6
