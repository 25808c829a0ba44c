#pragma once
// A picture laid out once as its complete run of ImageFrames, so that sending a sheet only
// rewrites a few header bytes per part.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace k6::sim {

struct PreparedPicture {
    QByteArray bytes; // all parts, back to back
    QList<qsizetype> frameStarts; // offset of part k at index k - 1, plus the end at the back

    int parts() const { return int(frameStarts.size()) - 1; }
    // Sets picture id, serial and result in every part.
    void stamp(uint16_t pictureId, uint32_t sheetSerial, int16_t resultCode);
};

// Splits 76800 pixels into `parts` parts of equal share (the last takes the rest). The width
// of D differs from part to part (1..4 bytes, never narrower than D needs), so receivers meet
// every header size; widthSeed shifts the pattern.
PreparedPicture preparePicture(const QByteArray& pixels, int parts, int widthSeed);

} // namespace k6::sim
