#pragma once
// Per-Slot buffers, allocated once at start-up and reused for the program's life.
#include "common/wire/frame_assembler.h"
#include "server/shell/station_table.h"

#include <QImage>

#include <array>
#include <memory>
#include <utility>

namespace k6 {

struct SlotBuffers {
    explicit SlotBuffers(int receiveSize)
        : receive(new (std::nothrow) uint8_t[receiveSize]())
        , assembler(receiveSize)
        , image(new (std::nothrow) uint8_t[wire::kPicturePixels]())
        , latest(new (std::nothrow) uint8_t[wire::kPicturePixels]())
        , tile(wire::kPictureWidth, wire::kPictureHeight, QImage::Format_RGB32)
    {
        if (!tile.isNull())
            tile.fill(0);
    }
    bool ok() const { return receive && assembler.ok() && image && latest && !tile.isNull(); }

    // Bytes of a picture part into image at first.
    void writeImage(int first, const uint8_t* bytes, int count);
    // The picture in image is complete: its bytes become the last complete picture, kept in
    // latest. The tile is made from them only when something needs it (see picture()): the
    // live view draws the bytes straight onto the screen, at either scale.
    void takePicture();
    // The last complete picture as drawn and saved; made from latest first when only its bytes
    // were kept.
    const QImage& picture();
    // The bytes of the last complete picture while they are what the tile shows: the tile not
    // made from them yet, or made and not changed since. Null when the tile was set otherwise.
    const uint8_t* shownBytes() const
    {
        return tilePending || (tileMadeKey != 0 && tile.cacheKey() == tileMadeKey) ? latest.get()
                                                                                   : nullptr;
    }
    // Identifies the last complete picture: the same while the picture is the same, whether or
    // not its tile has been made.
    qint64 pictureKey() const { return shownBytes() ? -2 - pictureSerial : tile.cacheKey(); }
    // The byte at pixel i of the picture in assembly, as one buffer that every part is written
    // into would hold it (see imageBehind).
    uint8_t imageByte(int i) const;

    std::unique_ptr<uint8_t[]> receive; // R bytes, target of each read
    FrameAssembler assembler; // 4 × R accumulation
    int lastReadCount = 0;
    // Picture in assembly, one byte per pixel as the unit sent it; it goes through the grey
    // palette into the tile once the picture is complete.
    std::unique_ptr<uint8_t[]> image;
    // The bytes of the last complete picture.
    std::unique_ptr<uint8_t[]> latest;
    bool tilePending = false; // the tile is not made from latest yet
    // image and latest change places instead of being copied: image then holds an older
    // picture, whose bytes the parts written since have not replaced stand for those of latest.
    // The parts written since, as ranges [begin, end), merged and in order.
    bool imageBehind = false;
    std::array<std::pair<int, int>, 8> written {};
    int writtenCount = 0;
    qint64 pictureSerial = 0; // counts the pictures kept in latest
    QImage tile; // last complete picture, drawn by the tile and saved as JPEG (see picture())
    qint64 tileMadeKey = 0; // the tile's key when it was last made from latest
    int currentImageId = 0;

private:
    // The bytes of latest that image lacks, copied in: image is the picture in assembly again.
    void catchUpImage();
};

class SlotBufferSet {
public:
    // Allocates the 24 sets and the discard buffer; false when any allocation fell short.
    bool allocate(int receiveSize);
    int receiveSize() const { return m_receiveSize; }
    // slot 1..24; nullptr for anything else or before allocate().
    SlotBuffers* slot(int slot);
    uint8_t* discard() { return m_discard.get(); }
    // R bytes that every slot's reads may share while no other read is under way: one buffer
    // stays in the cache where 24 would each be cold by the time their unit sends again.
    uint8_t* sharedReceive() { return m_sharedReceive.get(); }

private:
    int m_receiveSize = 0;
    std::array<std::unique_ptr<SlotBuffers>, kMaxSlots + 1> m_slots; // index 0 unused
    std::unique_ptr<uint8_t[]> m_discard;
    std::unique_ptr<uint8_t[]> m_sharedReceive;
};

} // namespace k6
