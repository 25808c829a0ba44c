#pragma once
// Byte-exact frames built from the layout: the TextFrame around a command or message, and the
// ImageFrame of a unit (for the tests and benchmarks that play a unit's part).
#include "common/wire/frame_format.h"

#include <QByteArray>

namespace k6 {

// A TextFrame around payload; empty when the payload does not fit the 16-bit length.
QByteArray buildTextFrame(const QByteArray& payload);

// An ImageFrame with the header fields of h, D = h.dataLength written lengthWidth bytes wide
// (1 to 4), followed by D bytes of data. Empty when the width is out of range, D does not fit
// it, or D's bytes would be read back with another width.
QByteArray buildImageFrame(const wire::ImageHeader& h, const uint8_t* data, int lengthWidth);

} // namespace k6
