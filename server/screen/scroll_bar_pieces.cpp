/*
 * Paints the pictures of a drawn scroll bar once and hands them out by orientation, piece and
 * variant. The constructor paints each piece and variant lying in a horizontal bar, transposes it
 * for the vertical bar and stores both in one flat array. Drawing and lookup share the same length
 * and index functions, so a new piece or variant must be added to the enum, its count and the
 * switches together. Callers reach the set through shared().
 */
#include "server/screen/scroll_bar_pieces.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace k6 {

namespace {

struct Palette {
    QColor face, edge, glyph;
};

// Arrow buttons: a light face that warms up to blue when hovered and pressed.
Palette arrowColours(PieceVariant v)
{
    switch (v) {
    case PieceVariant::Highlighted:
        return { QColor(218, 232, 248), QColor(122, 170, 222), QColor(40, 90, 160) };
    case PieceVariant::Pressed:
        return { QColor(170, 204, 240), QColor(60, 120, 200), QColor(20, 50, 120) };
    case PieceVariant::Normal:
        break;
    }
    return { QColor(236, 236, 236), QColor(200, 200, 200), QColor(96, 96, 96) };
}

// The thumb stands out from the white track in every variant.
Palette thumbColours(PieceVariant v)
{
    switch (v) {
    case PieceVariant::Highlighted:
        return { QColor(166, 200, 238), QColor(90, 140, 200), QColor(60, 100, 170) };
    case PieceVariant::Pressed:
        return { QColor(120, 170, 225), QColor(50, 100, 180), QColor(30, 70, 140) };
    case PieceVariant::Normal:
        break;
    }
    return { QColor(200, 200, 200), QColor(150, 150, 150), QColor(120, 120, 120) };
}

const QColor kTrack(255, 255, 255);

// Every piece is designed lying in a horizontal bar; the vertical ones are its transposition,
// so a left arrow becomes an up arrow and the thumb's ends meet the track the same way.
QImage paintHorizontal(BarPiece piece, PieceVariant variant)
{
    const int length = ScrollBarPieces::pieceLength(piece);
    QImage img(length, kBarThickness, QImage::Format_RGB32);
    // The track colour stays visible wherever a piece does not cover its image, such as outside a
    // cap's rounded corners.
    img.fill(kTrack);
    QPainter p(&img);
    switch (piece) {
    case BarPiece::FirstArrow:
    case BarPiece::SecondArrow: {
        const Palette c = arrowColours(variant);
        p.fillRect(img.rect(), c.face);
        p.setPen(c.edge);
        // A one-pixel outline reaches one pixel past the given width and height, so both are
        // reduced by one to keep the right and bottom edges inside the image.
        p.drawRect(0, 0, length - 1, kBarThickness - 1);
        // Switched on only after the frame, which stays sharp while the slanted sides of the
        // triangle are smoothed.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.glyph);
        const qreal mid = kBarThickness / 2.0;
        QPainterPath tri;
        if (piece == BarPiece::FirstArrow) {
            tri.moveTo(5.5, mid);
            tri.lineTo(10.5, mid - 4.5);
            tri.lineTo(10.5, mid + 4.5);
        } else {
            // Mirrors the first arrow: with length 17 the tip lies at 11.5 and the base at 6.5,
            // against 5.5 and 10.5 there.
            tri.moveTo(length - 5.5, mid);
            tri.lineTo(length - 10.5, mid - 4.5);
            tri.lineTo(length - 10.5, mid + 4.5);
        }
        tri.closeSubpath();
        p.drawPath(tri);
        break;
    }
    case BarPiece::StartCap:
    case BarPiece::EndCap: {
        const Palette c = thumbColours(variant);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.edge, 1));
        p.setBrush(c.face);
        // A rounded bar longer than the cap, so only its one rounded end shows.
        const QRectF bar = piece == BarPiece::StartCap
            ? QRectF(1.5, 1.5, 2.0 * length, 13)
            : QRectF(-length - 1.5, 1.5, 2.0 * length, 13);
        // With a cap length of 16 the start bar spans 1.5 to 33.5 and the end bar -17.5 to 14.5,
        // so the image edge cuts off the far end. The half-pixel offsets centre the pen on rows 1
        // and 14.
        p.drawRoundedRect(bar, 6, 6);
        break;
    }
    case BarPiece::Body:
    case BarPiece::Grip: {
        const Palette c = thumbColours(variant);
        // The edge lines lie on rows 1 and 14 with the face between them, the same rows as in the
        // caps, so the joined pieces form one unbroken thumb.
        p.fillRect(0, 2, length, kBarThickness - 4, c.face);
        p.fillRect(0, 1, length, 1, c.edge);
        p.fillRect(0, kBarThickness - 2, length, 1, c.edge);
        if (piece == BarPiece::Grip) {
            for (int x : { 2, 5, 8 })
                p.fillRect(x, 5, 1, 6, c.glyph);
        }
        break;
    }
    }
    return img;
}

} // namespace

int ScrollBarPieces::pieceLength(BarPiece piece)
{
    switch (piece) {
    case BarPiece::FirstArrow:
    case BarPiece::SecondArrow:
        return kArrowLength;
    case BarPiece::StartCap:
    case BarPiece::EndCap:
        return kCapLength;
    case BarPiece::Body:
        return kBodyLength;
    case BarPiece::Grip:
        return kGripLength;
    }
    return 0;
}

QSize ScrollBarPieces::pieceSize(Qt::Orientation orientation, BarPiece piece)
{
    const int length = pieceLength(piece);
    return orientation == Qt::Horizontal ? QSize(length, kBarThickness)
                                         : QSize(kBarThickness, length);
}

// Orientation varies slowest, variant fastest. Vertical, Body, Pressed gives (1 * 6 + 2) * 3 + 2 =
// 26; the highest index is (6 + 5) * 3 + 2 = 35, the last of the 36 places.
int ScrollBarPieces::index(Qt::Orientation orientation, BarPiece piece, PieceVariant variant)
{
    const int o = orientation == Qt::Horizontal ? 0 : 1;
    return (o * kBarPieceCount + int(piece)) * kPieceVariantCount + int(variant);
}

ScrollBarPieces::ScrollBarPieces()
{
    // Swaps x and y, so a 17 x 16 arrow becomes 16 x 17. A rotation would instead reverse one
    // direction and, with it, the light placement of the ends.
    const QTransform transpose(0, 1, 1, 0, 0, 0);
    for (int pc = 0; pc < kBarPieceCount; ++pc) {
        for (int v = 0; v < kPieceVariantCount; ++v) {
            const QImage h = paintHorizontal(BarPiece(pc), PieceVariant(v));
            m_pieces[index(Qt::Horizontal, BarPiece(pc), PieceVariant(v))] = h;
            // A transformed image may come back in another format; converting it keeps both
            // orientations in RGB32.
            m_pieces[index(Qt::Vertical, BarPiece(pc), PieceVariant(v))]
                = h.transformed(transpose).convertToFormat(QImage::Format_RGB32);
        }
    }
}

const ScrollBarPieces& ScrollBarPieces::shared()
{
    // Built on the first call and kept until the program ends, so references to its images stay
    // valid that long.
    static const ScrollBarPieces pieces;
    return pieces;
}

const QImage& ScrollBarPieces::piece(
    Qt::Orientation orientation, BarPiece piece, PieceVariant variant) const
{
    return m_pieces[index(orientation, piece, variant)];
}

} // namespace k6
