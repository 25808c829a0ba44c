/*
 * Models and paints a scroll bar that is not a widget: the owner sets placement and content,
 * passes in pointer events and calls draw. press, move and release work on one shared state, which
 * says what is lit, pressed or dragged, and on the content offset; they return whether each of the
 * two changed, and the owner has to act on that. Hit testing and painting both take the thumb from
 * thumbStart and thumbLength, so what is drawn is what can be grabbed. Content must be set before
 * an offset, because offsets are clamped to the current maximum.
 */
#include "server/screen/drawn_scroll_bar.h"

#include "server/screen/scroll_bar_pieces.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace k6 {

namespace {

// part is the state masked down to one element, so a state that belongs to another element leaves
// 0 here and gives the normal look.
PieceVariant variantOf(int part, int lit, int pressed)
{
    if (part == pressed)
        return PieceVariant::Pressed;
    if (part == lit)
        return PieceVariant::Highlighted;
    return PieceVariant::Normal;
}

const QColor kTrackColour(255, 255, 255);

} // namespace

DrawnScrollBar::DrawnScrollBar(Qt::Orientation orientation, ThumbRule rule)
    : m_orientation(orientation)
    , m_rule(rule)
{
}

void DrawnScrollBar::setPlacement(QPoint origin, int length)
{
    m_origin = origin;
    m_length = std::max(0, length);
}

void DrawnScrollBar::setContent(int total, int visible, int step, int page)
{
    m_total = std::max(0, total);
    m_visible = std::max(0, visible);
    m_step = std::max(1, step);
    m_page = std::max(1, page);
    m_maximum = std::max(0, m_total - m_visible);
    // Content that shrinks pulls the offset back: with 100 visible and an offset of 300, a total
    // cut from 400 to 250 lowers the maximum, and so the offset, to 150.
    m_offset = std::clamp(m_offset, 0, m_maximum);
}

bool DrawnScrollBar::setOffset(int offset)
{
    const int clamped = std::clamp(offset, 0, m_maximum);
    const bool changed = clamped != m_offset;
    m_offset = clamped;
    return changed;
}

QRect DrawnScrollBar::rect() const
{
    return m_orientation == Qt::Horizontal ? QRect(m_origin, QSize(m_length, kBarThickness))
                                           : QRect(m_origin, QSize(kBarThickness, m_length));
}

int DrawnScrollBar::along(QPoint p) const
{
    return m_orientation == Qt::Horizontal ? p.x() - m_origin.x() : p.y() - m_origin.y();
}

int DrawnScrollBar::across(QPoint p) const
{
    return m_orientation == Qt::Horizontal ? p.y() - m_origin.y() : p.x() - m_origin.x();
}

bool DrawnScrollBar::bandContains(QPoint p) const
{
    const int a = along(p);
    const int c = across(p);
    // The far end is inclusive, as in elementAt, where a position equal to m_length still belongs
    // to the second arrow.
    return c >= 0 && c < kBarThickness && a >= 0 && a <= m_length;
}

bool DrawnScrollBar::inTolerance(QPoint p) const
{
    // Only the distance across the bar counts, so a drag may run past either end without being
    // dropped.
    const int c = across(p);
    return c >= -kToleranceBefore && c < kBarThickness + kToleranceBeyond;
}

int DrawnScrollBar::trackLength() const
{
    return std::max(0, m_length - 2 * kArrowLength);
}

int DrawnScrollBar::proportionalThumb() const
{
    const int lt = trackLength();
    if (m_total <= 0)
        return lt;
    // A track of 100 pixels showing 100 of 400 units gets a thumb of 25. The product is formed in
    // 64 bits because it can exceed an int, and content that fits entirely is capped at the full
    // track.
    return int(std::min<int64_t>(lt, int64_t(lt) * m_visible / m_total));
}

int DrawnScrollBar::thumbLength() const
{
    int l = proportionalThumb();
    if (m_rule == ThumbRule::AtLeast18)
        l = std::max(l, kMinimumThumb);
    return l;
}

int DrawnScrollBar::thumbStart() const
{
    const int lt = trackLength();
    int s = kArrowLength;
    // With the same track and total, an offset of 100 puts the thumb 25 pixels after the first
    // arrow; the largest offset, 300, puts it at 75, where its 25 pixels just reach the second
    // arrow.
    if (m_total > 0)
        s += int(int64_t(lt) * m_offset / m_total);
    // A thumb lengthened to its minimum must still end before the second arrow.
    return std::max(kArrowLength, std::min(s, kArrowLength + lt - thumbLength()));
}

DrawnScrollBar::Element DrawnScrollBar::elementAt(int a) const
{
    const int s = thumbStart();
    const int l = thumbLength();
    if (a < 0 || a > m_length)
        return Element::None;
    // The tests run from the start of the bar and their order settles shared borders: position
    // kArrowLength goes to the first arrow, and the position just after the thumb still goes to
    // the thumb.
    if (a <= kArrowLength)
        return Element::FirstArrow;
    if (a < s)
        return Element::TrackBefore;
    if (a <= s + l)
        return Element::Thumb;
    if (a < m_length - kArrowLength)
        return Element::TrackAfter;
    return Element::SecondArrow;
}

DrawnScrollBar::Change DrawnScrollBar::press(QPoint p)
{
    const int c = across(p);
    // Stricter than inTolerance: a press must hit the bar's real thickness, while move and release
    // allow a margin around it.
    if (c < 0 || c >= kBarThickness)
        return {};
    const int oldState = m_state;
    const int oldOffset = m_offset;
    const int a = along(p);
    switch (elementAt(a)) {
    case Element::FirstArrow:
        setOffset(m_offset - m_step);
        m_state = FirstArrowPressed;
        break;
    case Element::TrackBefore:
        setOffset(m_offset - m_page);
        break;
    case Element::Thumb:
        // The drag is measured from these two values, not from the previous move, so rounding does
        // not add up over many small moves.
        m_dragPointer = a;
        m_dragOffset = m_offset;
        m_state = ThumbDragged;
        break;
    case Element::TrackAfter:
        setOffset(m_offset + m_page);
        break;
    case Element::SecondArrow:
        setOffset(m_offset + m_step);
        m_state = SecondArrowPressed;
        break;
    case Element::None:
        // In the band but past either end of the bar, as in the corner where two bars meet:
        // whatever was lit goes out.
        m_state = Idle;
        break;
    }
    return { m_state != oldState, m_offset != oldOffset };
}

DrawnScrollBar::Change DrawnScrollBar::move(QPoint p)
{
    // Nothing lights up before the bar has been pressed.
    if (m_state == Idle)
        return {};
    const int oldState = m_state;
    const int oldOffset = m_offset;
    if (!inTolerance(p)) {
        // Leaving the margin ends the drag with the offset where it last stood. Coming back does
        // not resume it, since an idle bar ignores moves until the next press.
        m_state = Idle;
        setOffset(m_offset);
    } else if (m_state == ThumbDragged) {
        // The thumb follows the pointer wherever it is along the bar, so a pointer that
        // overshoots the track leaves the content at its end.
        const int lt = trackLength();
        // Inverse of the scale in thumbStart: on a 100-pixel track with a total of 400, moving the
        // pointer 10 pixels shifts the content by 40. The test for lt avoids a division by zero on
        // a bar with no room between its arrows.
        if (lt > 0)
            setOffset(int(m_dragOffset + int64_t(along(p) - m_dragPointer) * m_total / lt));
    } else {
        switch (elementAt(along(p))) {
        case Element::FirstArrow:
            // A pressed arrow keeps its pressed look while the pointer stays on it; once the
            // pointer has left, returning can at most light it.
            if (m_state != FirstArrowPressed)
                m_state = FirstArrowLit;
            break;
        case Element::SecondArrow:
            if (m_state != SecondArrowPressed)
                m_state = SecondArrowLit;
            break;
        case Element::Thumb:
            m_state = ThumbLit;
            break;
        default:
            m_state = Idle;
            break;
        }
    }
    return { m_state != oldState, m_offset != oldOffset };
}

DrawnScrollBar::Change DrawnScrollBar::release(QPoint p)
{
    if (m_state == Idle)
        return {};
    const int oldState = m_state;
    if (!inTolerance(p)) {
        m_state = Idle;
    } else {
        switch (elementAt(along(p))) {
        case Element::FirstArrow:
            m_state = FirstArrowLit;
            break;
        case Element::Thumb:
            m_state = ThumbLit;
            break;
        case Element::SecondArrow:
            m_state = SecondArrowLit;
            break;
        default:
            m_state = Idle;
            break;
        }
    }
    // Releasing never scrolls; the offset was already settled by press and move.
    return { m_state != oldState, false };
}

void DrawnScrollBar::drawPiece(
    QPainter& painter, int at, int pieceIndex, int variant, int from, int len) const
{
    if (len <= 0)
        return;
    const QImage& img = ScrollBarPieces::shared().piece(
        m_orientation, BarPiece(pieceIndex), PieceVariant(variant));
    if (m_orientation == Qt::Horizontal)
        painter.drawImage(
            QPoint(m_origin.x() + at, m_origin.y()), img, QRect(from, 0, len, kBarThickness));
    else
        painter.drawImage(
            QPoint(m_origin.x(), m_origin.y() + at), img, QRect(0, from, kBarThickness, len));
}

void DrawnScrollBar::draw(QPainter& painter) const
{
    if (m_length <= 0)
        return;
    // Each element has its own pair of bits in the state: 3 for the first arrow, 12 for the thumb,
    // 48 for the second.
    const int first = int(variantOf(m_state & 3, FirstArrowLit, FirstArrowPressed));
    const int thumb = int(variantOf(m_state & 12, ThumbLit, ThumbDragged));
    const int second = int(variantOf(m_state & 48, SecondArrowLit, SecondArrowPressed));

    const int s = thumbStart();
    const int l = thumbLength();
    // Caps and body: full caps around two bodies and the grip for a long thumb; a short one is
    // caps and grip only.
    const int cap
        = l >= 2 * kCapLength + kGripLength ? kCapLength : std::max(0, (l - kGripLength) / 2);
    const int body = l >= 2 * kCapLength + kGripLength ? (l - 2 * kCapLength - kGripLength) / 2 : 0;
    // Halving can lose a pixel: 7 pixels left for the bodies give 3 on each side, so the thumb is
    // drawn one shorter than l. The track below is filled from s + drawn, which leaves no
    // unpainted gap.
    const int drawn = 2 * cap + 2 * body + std::min(l, kGripLength);

    auto fillTrack = [&](int from, int to) {
        if (to <= from)
            return;
        const QRect r = m_orientation == Qt::Horizontal
            ? QRect(m_origin.x() + from, m_origin.y(), to - from, kBarThickness)
            : QRect(m_origin.x(), m_origin.y() + from, kBarThickness, to - from);
        painter.fillRect(r, kTrackColour);
    };
    const int trackEnd = m_length - kArrowLength;
    fillTrack(kArrowLength, std::min(s, trackEnd));
    fillTrack(std::max(kArrowLength, s + drawn), trackEnd);

    int at = s;
    drawPiece(painter, at, int(BarPiece::StartCap), thumb, 0, cap);
    at += cap;
    for (int side = 0; side < 2; ++side) {
        // The body image is only kBodyLength long, so it is repeated and the last copy cut to fit.
        for (int done = 0; done < body;) {
            const int len = std::min(kBodyLength, body - done);
            drawPiece(painter, at, int(BarPiece::Body), thumb, 0, len);
            at += len;
            done += len;
        }
        if (side == 0) {
            const int grip = std::min(l, kGripLength);
            // A thumb shorter than the grip shows the middle of the grip image.
            drawPiece(painter, at, int(BarPiece::Grip), thumb, (kGripLength - grip) / 2, grip);
            at += grip;
        }
    }
    // A shortened end cap is cut on its inner side, so the outer edge of the thumb stays visible.
    drawPiece(painter, at, int(BarPiece::EndCap), thumb, kCapLength - cap, cap);

    // The arrows come last, so that they cover a thumb whose minimum length is more than the track
    // can hold.
    drawPiece(painter, 0, int(BarPiece::FirstArrow), first, 0, kArrowLength);
    drawPiece(
        painter, m_length - kArrowLength, int(BarPiece::SecondArrow), second, 0, kArrowLength);
}

} // namespace k6
