/*
 * Paints the label's text by its own layout, so that each line stays on a cell of fixed height
 * whatever the font's line height. placeOverCells stores the unit and overhang that cells and
 * paintEvent work with, so it has to run first, and again after a font change. Until then the unit
 * is 0 and nothing is painted.
 */
#include "common/controls/message_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace k6 {

CMessageText::CMessageText(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

// A height of 29 over a unit of 26 gives 1.5, rounded up to 2, plus 1: 3 pixels.
int CMessageText::overhang(const QFont& font, int unit)
{
    const double height = QFontMetricsF(font).height();
    // One pixel more for the anti-aliased edge of the outermost glyph rows.
    return std::max(0, static_cast<int>(std::ceil((height - unit) / 2.0)) + 1);
}

void CMessageText::placeOverCells(const QRect& cells, int unit)
{
    m_unit = std::max(1, unit);
    m_overhang = overhang(font(), m_unit);
    setGeometry(cells.adjusted(0, -m_overhang, 0, m_overhang));
    update();
}

QRect CMessageText::cells() const
{
    return rect().adjusted(0, m_overhang, 0, -m_overhang);
}

void CMessageText::paintEvent(QPaintEvent*)
{
    if (m_unit <= 0)
        return;
    QTextLayout layout(text(), font());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set first: it lays the line out, and line.height() is known only
        // afterwards.
        line.setLineWidth(width());
        // The line's whole height, centred on its cell.
        const double cellTop = m_overhang + double(i) * m_unit;
        line.setPosition(QPointF(0, cellTop + (m_unit - line.height()) / 2.0));
    }
    layout.endLayout();

    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace k6
