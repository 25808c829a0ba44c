#pragma once
// Screen metrics taken once at start-up, and the layout unit every position derives from.
#include <QRect>

namespace k6 {

struct ScreenMetrics {
    int H = 0; // height of a maximised window on the primary screen
    int W = 0; // client width of a full-screen window
    int Hc = 0; // caption height
};

// The layout unit c: a base size from the height, scaled by the aspect ratio against 16:9.
int layoutUnit(const ScreenMetrics& m);

// Positions of the controls that every page shows.
struct FrameLayout {
    int c = 0, b = 0, d = 0;
    QRect clock; // 1183
    QRect closeButton; // 1132
    QRect diskLine; // 1236
};
FrameLayout frameLayout(const ScreenMetrics& m);

} // namespace k6
