#pragma once
// Spaceguard's window geometry: the size unit from the screen metrics and the rectangles of
// its controls, pure arithmetic.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace k6::purge {

struct SpaceguardMetrics {
    int Hm = 0; // height of a maximised window
    int Wf = 0; // client width of a full-screen window
    int Hc = 0; // caption height
};

// The size unit u (18 when the screen gives none).
int sizeUnit(const SpaceguardMetrics& m);

struct SpaceguardLayout {
    int u = 0;
    int e = 0; // u + 2
    QSize window; // 25u x 16u
    QPoint windowPos; // centred on the maximised area
    QRect explanation; // static 1002
    QRect periods; // list 1000
    QRect progress; // progress bar 1003
    QRect execute; // 1001
    QRect cancel; // 1004
    QRect close; // 1005
};

SpaceguardLayout spaceguardLayout(const SpaceguardMetrics& m);

// The list's box when its longest entry needs `needed` pixels: 19e wide when that is enough,
// else wider about the same centre, up to the window's width less u on either side, so that a
// font wider than the target's shows each entry whole.
QRect periodListRect(const SpaceguardLayout& L, int needed);

} // namespace k6::purge
