#pragma once
// The pictures a drawn scroll bar is made of: six pieces, each in a normal, a highlighted and a
// pressed variant, for the horizontal and the vertical bar. They are painted once in code.
#include <QImage>
#include <QSize>
#include <Qt>

#include <array>

namespace k6 {

enum class BarPiece { FirstArrow, StartCap, Body, Grip, EndCap, SecondArrow };
constexpr int kBarPieceCount = 6;

enum class PieceVariant { Normal, Highlighted, Pressed };
constexpr int kPieceVariantCount = 3;

constexpr int kBarThickness = 16;
constexpr int kArrowLength = 17;
constexpr int kCapLength = 16;
constexpr int kBodyLength = 450;
constexpr int kGripLength = 10;

class ScrollBarPieces {
public:
    // The one set of the program, painted on first use (needs a QGuiApplication).
    static const ScrollBarPieces& shared();

    const QImage& piece(Qt::Orientation orientation, BarPiece piece, PieceVariant variant) const;
    // Size of a piece as it lies in a bar of that orientation.
    static QSize pieceSize(Qt::Orientation orientation, BarPiece piece);
    // Length of a piece along the bar.
    static int pieceLength(BarPiece piece);

private:
    ScrollBarPieces();
    static int index(Qt::Orientation orientation, BarPiece piece, PieceVariant variant);
    std::array<QImage, 2 * kBarPieceCount * kPieceVariantCount> m_pieces;
};

} // namespace k6
