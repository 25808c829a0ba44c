#pragma once
// Synthetic 320 x 240 grey pictures of printed sheets, one byte per pixel (0..250): light
// paper, rows of dark text-like bars, the station number in large segment digits and a small
// digit that changes with the sheet serial. Built once per station; sheets are cheap copies.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <cstdint>

class QRandomGenerator;

namespace k6::sim {

enum class DefectKind { Blot, MissingBar };

struct Defect {
    DefectKind kind = DefectKind::Blot;
    QPoint centre; // blot
    int radius = 8; // blot
    int bar = 0; // index into bars()
};

class SheetPicture {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kPixels = kWidth * kHeight;
    static constexpr uint8_t kMaxGrey = 250; // higher bytes are colours on the server's palette
    static constexpr int kSerialVariants = 10; // the serial mark shows the serial's last digit

    explicit SheetPicture(int station);

    int station() const { return m_station; }
    const QByteArray& base() const { return m_base; }
    // The printed word bars, in reading order.
    const QList<QRect>& bars() const { return m_bars; }
    static QRect serialMarkRect();

    // The sheet with the given serial: the base picture with its serial mark.
    QByteArray sheet(uint32_t serial) const;

    // A visible defect somewhere in the printed area.
    Defect randomDefect(QRandomGenerator& rng) const;
    // Draws the defect into a sheet of this station; returns the region it changed.
    QRect applyDefect(QByteArray& pixels, const Defect& defect) const;

    // Paper shade at a pixel (what is left where ink is missing).
    static uint8_t paperAt(int x, int y);

private:
    int m_station;
    QByteArray m_base;
    QList<QRect> m_bars;
};

} // namespace k6::sim
