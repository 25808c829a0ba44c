/*
 * Turns a byte stream back into frames for the tests. Bytes go in through add() in pieces of any
 * size, and next() is called until it returns nothing, which means that more bytes are needed. It
 * recognises a text or image frame by its first four bytes, waits until the whole frame is there,
 * then removes it from the buffer.
 */
#pragma once
// The test's own reading of the unit's byte stream, written from the frame tables rather than
// from the simulator's codec, so that both sides are checked against the layout.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace k6::simtest {

// The image flag tells which fields count; those of the other kind keep their defaults.
struct WireFrame {
    bool image = false;
    QByteArray payload; // text frames
    uint16_t pictureId = 0;
    uint16_t parts = 0;
    uint16_t part = 0;
    uint32_t serial = 0;
    int16_t result = 0;
    int lengthWidth = 0;
    QByteArray data; // image frames
};

inline QByteArray textFrameBytes(const QByteArray& payload)
{
    QByteArray f("\x01\x40\x53\x54", 4);
    f.append(char(payload.size() & 0xFF));
    // The length has two bytes, low byte first, so payloads up to 65535 bytes can be described.
    f.append(char(payload.size() >> 8));
    f.append("\x21\x17", 2);
    return f + payload;
}

// Cuts frames from the front of buf; bytes that start no frame are counted in skipped.
class WireReader {
public:
    void add(const QByteArray& bytes) { m_buf += bytes; }
    qsizetype skipped() const { return m_skipped; }

    std::optional<WireFrame> next()
    {
        for (;;) {
            const auto* b = reinterpret_cast<const uint8_t*>(m_buf.constData());
            const qsizetype n = m_buf.size();
            // Fewer than four bytes cannot be judged yet, so they are neither skipped nor counted.
            if (n < 4)
                return std::nullopt;
            const bool text = b[0] == 0x01 && b[1] == 0x40 && b[2] == 0x53 && b[3] == 0x54;
            const bool image = b[0] == 0x01 && b[1] == 0x40 && b[2] == 0x56 && b[3] == 0x44;
            if (!text && !image) {
                m_buf.remove(0, 1);
                ++m_skipped;
                continue;
            }
            WireFrame f;
            if (text) {
                if (n < 8)
                    return std::nullopt;
                const int len = b[4] | (b[5] << 8);
                if (n < 8 + len)
                    return std::nullopt;
                f.payload = m_buf.mid(8, len);
                m_buf.remove(0, 8 + len);
                return f;
            }
            int w = 0;
            // The width of the length field is not stated in the frame; it is found by looking for
            // 21 17 behind it, shortest first. With 03 21 17 from byte 22 on, the width is 1.
            for (int cand = 1; cand <= 4 && !w; ++cand) {
                if (n >= 24 + cand && b[22 + cand] == 0x21 && b[23 + cand] == 0x17)
                    w = cand;
            }
            if (!w)
                return std::nullopt;
            uint32_t d = 0;
            for (int i = 0; i < w; ++i)
                d |= uint32_t(b[22 + i]) << (8 * i);
            if (n < 24 + w + qsizetype(d))
                return std::nullopt;
            f.image = true;
            f.pictureId = uint16_t(b[6] | (b[7] << 8));
            f.parts = uint16_t(b[8] | (b[9] << 8));
            f.part = uint16_t(b[10] | (b[11] << 8));
            f.serial = uint32_t(b[12] | (b[13] << 8) | (b[14] << 16));
            // Going through uint16_t keeps the sign: f8 ff is 0xFFF8, which becomes -8.
            f.result = int16_t(uint16_t(b[20] | (b[21] << 8)));
            f.lengthWidth = w;
            // Copied before remove(), which shifts the buffer that b points into.
            f.data = m_buf.mid(24 + w, qsizetype(d));
            m_buf.remove(0, 24 + w + qsizetype(d));
            return f;
        }
    }

private:
    QByteArray m_buf;
    qsizetype m_skipped = 0;
};

} // namespace k6::simtest
