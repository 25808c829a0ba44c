/*
 * Cuts a picture into image frames laid end to end in one buffer and notes where each begins, so
 * that a prepared picture can be given a new id, serial and result in place without being framed
 * again.
 */
#include "sim/picture_frames.h"

#include "common/wire/frame_format.h"
#include "sim/unit_codec.h"

namespace k6::sim {

void PreparedPicture::stamp(uint16_t pictureId, uint32_t sheetSerial, int16_t resultCode)
{
    char* b = bytes.data();
    for (int k = 0; k < parts(); ++k)
        stampImageFrame(b + frameStarts[k], pictureId, sheetSerial, resultCode);
}

// Too few pixels, or a part count that is below 1 or does not fit the 16-bit fields, gives a
// picture without frames; surplus pixels are ignored.
PreparedPicture preparePicture(const QByteArray& pixels, int parts, int widthSeed)
{
    PreparedPicture p;
    if (parts < 1 || parts > 0xFFFF || pixels.size() < wire::kPicturePixels)
        return p;
    const auto* px = reinterpret_cast<const uint8_t*>(pixels.constData());
    p.bytes.reserve(wire::kPicturePixels + parts * wire::kImageMaxHeaderSize);
    for (int k = 1; k <= parts; ++k) {
        const int from = partStart(k, parts);
        const int to = k == parts ? wire::kPicturePixels : partStart(k + 1, parts);
        const auto size = uint32_t(to - from);
        const int least = minLengthWidth(size);
        // Varies the length field's width from part to part: with three widths possible and seed
        // 0, parts 1, 2, 3 get least + 1, least + 2, least.
        const int width = least
            + int((unsigned(k) + unsigned(widthSeed))
                % unsigned(wire::kImageMaxLengthWidth - least + 1));
        ImagePartFields f;
        f.parts = uint16_t(parts);
        f.part = uint16_t(k);
        p.frameStarts.append(p.bytes.size());
        appendImageFrame(p.bytes, f, px + from, size, width);
    }
    // One entry more than there are parts: the end of the last frame, so frame k spans
    // frameStarts[k] to frameStarts[k + 1].
    p.frameStarts.append(p.bytes.size());
    return p;
}

} // namespace k6::sim
