/*
 * Passes mouse positions in its own coordinates to the bar it refers to, and repaints and emits
 * changed() when the bar reports a change.
 */
#include "server/history/bar_surface.h"

#include <QMouseEvent>
#include <QPainter>

namespace k6 {

BarSurface::BarSurface(DrawnScrollBar& bar, QWidget* parent)
    : QWidget(parent)
    , m_bar(bar)
{
    // Qt sends moves without a held button only while tracking is on; the bar is given those moves
    // too.
    setMouseTracking(true);
}

void BarSurface::resizeEvent(QResizeEvent*)
{
    m_bar.setPlacement(QPoint(0, 0), height());
}

void BarSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    m_bar.draw(p);
}

void BarSurface::report(DrawnScrollBar::Change c)
{
    if (!c)
        return;
    update();
    emit changed();
}

void BarSurface::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        report(m_bar.press(e->position().toPoint()));
}

void BarSurface::mouseMoveEvent(QMouseEvent* e)
{
    report(m_bar.move(e->position().toPoint()));
}

void BarSurface::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        report(m_bar.release(e->position().toPoint()));
}

} // namespace k6
