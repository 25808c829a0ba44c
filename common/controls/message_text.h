#pragma once
// The text control of the message box. The box reckons one line of text per unit u (26 or
// 22 pixels), but the bold font of 24 or 20 pixels needs more than that from the top of its
// accents to the bottom of its descenders. The control therefore reaches above the first
// line's cell and below the last one by the overhang, and draws each line with its whole
// height centred on its cell, so nothing of a glyph is cut and the lines stay where the box
// puts them.
#include <QLabel>

namespace k6 {

class CMessageText : public QLabel {
    Q_OBJECT
public:
    explicit CMessageText(QWidget* parent = nullptr);

    // Pixels the font's line height exceeds a cell of `unit` on each side (at least 0).
    static int overhang(const QFont& font, int unit);

    // Places the control over the line cells `cells` (the box's text rectangle, one cell of
    // `unit` pixels per line) with the overhang above and below.
    void placeOverCells(const QRect& cells, int unit);

    int unit() const { return m_unit; }
    // The line cells, in the control's own coordinates.
    QRect cells() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_unit = 0;
    int m_overhang = 0;
};

} // namespace k6
