#pragma once
// A scroll bar that its owner draws itself from the bar pieces and feeds with pointer
// positions: arrows step, the track pages, the thumb drags, and the parts under the pointer
// light up once the bar has been used. It is no widget, so the live view and the history lists
// can place it beside whatever they draw.
#include <QPoint>
#include <QRect>
#include <Qt>

class QPainter;

namespace k6 {

class DrawnScrollBar {
public:
    // Bits of the state word; an element's part of it is 0 normal, the lower value lit, the
    // higher pressed.
    enum State : int {
        Idle = 0,
        FirstArrowLit = 1,
        FirstArrowPressed = 2,
        ThumbLit = 4,
        ThumbDragged = 8,
        SecondArrowLit = 16,
        SecondArrowPressed = 32,
    };
    // The history lists never show a thumb shorter than 18 pixels.
    enum class ThumbRule { Proportional, AtLeast18 };

    // What a pointer event did, so the owner redraws only when something changed.
    struct Change {
        bool state = false;
        bool offset = false;
        explicit operator bool() const { return state || offset; }
    };

    static constexpr int kToleranceBefore = 50; // pixels across the bar before its band
    static constexpr int kToleranceBeyond = 66; // and beyond it
    static constexpr int kMinimumThumb = 18;

    explicit DrawnScrollBar(Qt::Orientation orientation, ThumbRule rule = ThumbRule::Proportional);

    // Where the 16-pixel band lies in the owner's coordinates: its top-left corner and its
    // length along the bar (arrows included).
    void setPlacement(QPoint origin, int length);
    // Content length T, visible length V, one arrow step and one track page; the maximum
    // offset becomes T - V (not below 0) and the offset is clamped to it.
    void setContent(int total, int visible, int step, int page);
    // Clamped to 0 ... maximum; true when the offset changed.
    bool setOffset(int offset);
    void setState(int state) { m_state = state; }

    Qt::Orientation orientation() const { return m_orientation; }
    int offset() const { return m_offset; }
    int maximum() const { return m_maximum; }
    int total() const { return m_total; }
    int visible() const { return m_visible; }
    int step() const { return m_step; }
    int page() const { return m_page; }
    int length() const { return m_length; }
    int state() const { return m_state; }
    QRect rect() const;
    bool bandContains(QPoint p) const;

    // The thumb on the screen, measured along the bar from its start (hit tests use these).
    int thumbStart() const;
    int thumbLength() const;

    Change press(QPoint p);
    Change move(QPoint p);
    Change release(QPoint p);

    // Arrows, track and thumb in the variants of the current state.
    void draw(QPainter& painter) const;

private:
    enum class Element { None, FirstArrow, Thumb, SecondArrow, TrackBefore, TrackAfter };
    int along(QPoint p) const;
    int across(QPoint p) const;
    bool inTolerance(QPoint p) const;
    Element elementAt(int a) const;
    int trackLength() const;
    int proportionalThumb() const;
    void drawPiece(QPainter& painter, int at, int pieceIndex, int variant, int from, int len) const;

    Qt::Orientation m_orientation;
    ThumbRule m_rule;
    QPoint m_origin;
    int m_length = 0;
    int m_total = 0;
    int m_visible = 0;
    int m_step = 1;
    int m_page = 1;
    int m_maximum = 0;
    int m_offset = 0;
    int m_state = Idle;
    int m_dragPointer = 0;
    int m_dragOffset = 0;
};

} // namespace k6
