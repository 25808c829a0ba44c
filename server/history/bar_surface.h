#pragma once
// A control that shows one drawn scroll bar of a history list and hands it the pointer. The
// bar belongs to the list it scrolls; the list redraws when the bar reports a change.
#include "server/screen/drawn_scroll_bar.h"

#include <QWidget>

#include <functional>

namespace k6 {

class BarSurface : public QWidget {
    Q_OBJECT
public:
    BarSurface(DrawnScrollBar& bar, QWidget* parent);

signals:
    void changed(); // the offset or the state changed

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void report(DrawnScrollBar::Change c);
    DrawnScrollBar& m_bar;
};

} // namespace k6
