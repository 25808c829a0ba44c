/*
 * Recognises the two frame signatures and decodes image headers whose length field varies in
 * width. The width is not stored anywhere: the parser infers it from where the marker first
 * appears after the length. Signature tests take no byte count, so callers must hold four bytes
 * before asking.
 */
#include "common/wire/frame_format.h"

namespace k6::wire {

bool isTextSignature(const uint8_t* p)
{
    return p[0] == kTextSignature[0] && p[1] == kTextSignature[1] && p[2] == kTextSignature[2]
        && p[3] == kTextSignature[3];
}

bool isImageSignature(const uint8_t* p)
{
    return p[0] == kImageSignature[0] && p[1] == kImageSignature[1] && p[2] == kImageSignature[2]
        && p[3] == kImageSignature[3];
}

bool isSignature(const uint8_t* p)
{
    // Both signatures share their first two bytes.
    return p[0] == kTextSignature[0] && p[1] == kTextSignature[1]
        && ((p[2] == kTextSignature[2] && p[3] == kTextSignature[3])
            || (p[2] == kImageSignature[2] && p[3] == kImageSignature[3]));
}

bool parseImageHeader(const uint8_t* frame, int avail, ImageHeader& out)
{
    // The widths are tried in order and each needs only bytes the previous one had, so the
    // answer never changes as more bytes arrive.
    for (int w = kImageMinLengthWidth; w <= kImageMaxLengthWidth; ++w) {
        const int marker = kImageLengthOffset + w;
        // Wider fields put the marker further on, so once this position is out of reach the later
        // ones are too.
        if (marker + 2 > avail)
            return false;
        if (frame[marker] != kMarker0 || frame[marker + 1] != kMarker1)
            continue;
        // Starts at the highest byte, as the field is little-endian: bytes 34 12 at width 2 give
        // 0x12, then 0x1234.
        uint32_t d = 0;
        for (int i = w - 1; i >= 0; --i)
            d = (d << 8) | frame[kImageLengthOffset + i];
        out.pictureId = readU16(frame + kImagePictureIdOffset);
        out.parts = readU16(frame + kImagePartsOffset);
        out.part = readU16(frame + kImagePartOffset);
        out.sheetSerial = uint32_t(frame[kImageSerialOffset])
            | (uint32_t(frame[kImageSerialOffset + 1]) << 8)
            | (uint32_t(frame[kImageSerialOffset + 2]) << 16);
        out.resultCode = int16_t(readU16(frame + kImageResultOffset));
        out.dataLength = d;
        out.headerSize = marker + 2;
        return true;
    }
    // All four positions were held and none has the marker, so further bytes cannot make this
    // header valid.
    return false;
}

} // namespace k6::wire
