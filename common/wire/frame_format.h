#pragma once
// Frame layout of the sensor link, shared by the server, the unit simulator and the fuzz
// targets. Every field offset and limit lives here (the commands and messages carried in
// TextFrames in messages.h); docs/protocol.md describes the same table in words.
#include <cstdint>

namespace k6::wire {

// First four bytes of each frame.
constexpr uint8_t kTextSignature[4] = { 0x01, 0x40, 0x53, 0x54 }; // "\x01@ST"
constexpr uint8_t kImageSignature[4] = { 0x01, 0x40, 0x56, 0x44 }; // "\x01@VD"
constexpr int kSignatureSize = 4;
constexpr uint8_t kMarker0 = 0x21; // FrameMarker
constexpr uint8_t kMarker1 = 0x17;

// TextFrame: signature, 16-bit payload length L at 4, marker at 6, payload at 8.
constexpr int kTextLengthOffset = 4;
constexpr int kTextMarkerOffset = 6;
constexpr int kTextHeaderSize = 8;
constexpr int kTextLengthKnownAt = 6; // bytes needed before L can be read

// ImageFrame header fields.
constexpr int kImagePictureIdOffset = 6; // 16-bit
constexpr int kImagePartsOffset = 8; // 16-bit, number of parts N
constexpr int kImagePartOffset = 10; // 16-bit, 1-based part number
constexpr int kImageSerialOffset = 12; // 24-bit SheetSerial
constexpr int kImageResultOffset = 20; // 16-bit signed ResultCode
constexpr int kImageLengthOffset = 22; // data length D, 1 to 4 bytes wide
constexpr int kImageMinLengthWidth = 1;
constexpr int kImageMaxLengthWidth = 4;
// The marker follows D: at 23 for a 1-byte D up to 26 for a 4-byte D; data start after it.
constexpr int kImageMaxHeaderSize = kImageLengthOffset + kImageMaxLengthWidth + 2; // 28

// Picture geometry.
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;
constexpr int kPicturePixels = kPictureWidth * kPictureHeight; // 76800

struct ImageHeader {
    uint16_t pictureId = 0;
    uint16_t parts = 0;
    uint16_t part = 0;
    uint32_t sheetSerial = 0; // 24 bits
    int16_t resultCode = 0;
    uint32_t dataLength = 0; // D
    int headerSize = 0; // 25..28: offset of the first data byte
};

enum class FrameKind { Text, Image };

// Little-endian readers.
inline uint16_t readU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

bool isTextSignature(const uint8_t* p);
bool isImageSignature(const uint8_t* p);
bool isSignature(const uint8_t* p);

// Parses an ImageFrame header from the first avail bytes of a frame (which start with the
// image signature). Returns false while the FrameMarker is not found at one of its four
// positions within the bytes held.
bool parseImageHeader(const uint8_t* frame, int avail, ImageHeader& out);

} // namespace k6::wire
