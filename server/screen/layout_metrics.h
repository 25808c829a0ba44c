#pragma once
// Screen metrics taken once at start-up, the layout unit every position and font derives from,
// and the pure arithmetic of the main window's geometry: the live view with its overflow and
// zoom, and the rectangles of every page's controls.
#include "server/shell/control_ids.h"
#include "server/shell/page.h"
#include <QRect>
#include <QSize>

namespace k6 {

struct ScreenMetrics {
    int H = 0; // height of a maximised window on the primary screen
    int W = 0; // client width of a full-screen window
    int Hc = 0; // caption height
};

// The layout unit c: a base size from the height, scaled by the aspect ratio against 16:9.
int layoutUnit(const ScreenMetrics& m);

inline constexpr int kCanvasFullW = 1968; // 6 x 320 + 12 x 4
inline constexpr int kCanvasFullH = 992; // 4 x 240 + 8 x 4
inline constexpr int kCanvasReducedW = 1008; // 6 x 160 + 12 x 4
inline constexpr int kCanvasReducedH = 512; // 4 x 120 + 8 x 4
inline constexpr int kScrollStrip = 17; // room for a drawn scroll bar beside the drawing
inline constexpr int kLogoW = 208;
inline constexpr int kLogoH = 50;

// Controls of the history page that the identifier list does not name.
inline constexpr int kCandidateList = id(MainControl::CandidateList);
inline constexpr int kExportList = id(MainControl::ExportList);
inline constexpr int kRowList = id(MainControl::RowList);
inline constexpr int kHistoryPictureBar = id(MainControl::HistoryPictureBar);

// Everything derived once at start-up.
struct LayoutMetrics {
    ScreenMetrics screen;
    int c = 0; // layout unit
    int b = 0; // 2c + 2: header height, work page unit
    int d = 0; // c + 2: left column unit
    // Live view.
    int x0 = 0, y0 = 0; // top left
    int vw = 0, vh = 0; // drawing size, clamped to the full canvas
    bool hOverflow = false, vOverflow = false;
    int hRange = 0, hStep = 0, vRange = 0, vStep = 0;
    bool zoomAvailable = false;
    int initialViewScale = 1; // 1 full, 2 reduced
    int fitColumns = 0, fitRows = 0; // tiles that fit at full scale

    // Drawing area: vw x vh on an overflowing axis, the full canvas otherwise.
    QSize drawingSize() const;
    // The view control: the drawing area plus the strip of each bar that can be drawn (the
    // horizontal bar under it when the width overflows, the vertical bar beside it when the
    // height does), so a screen where only one axis overflows still has room for its bar.
    QSize viewControlSize() const;
    QRect liveViewRect() const { return QRect(QPoint(x0, y0), viewControlSize()); }
    int liveRowY() const { return y0 + viewControlSize().height() + 5; }
    QRect logoRect() const { return QRect(2 * c, 4, 2 * c * kLogoW / kLogoH, 2 * c); }
};

LayoutMetrics layoutMetrics(const ScreenMetrics& m);

// Fixed positions of the window's controls, per their page; all pure functions of the metrics.
namespace geometry {
// Header line.
QRect title(const LayoutMetrics& L); // 1186
QRect orderDisplay(const LayoutMetrics& L); // 1207
QRect clock(const LayoutMetrics& L); // 1183
// Page buttons 1187, 1188, 1189, 1131 (index 0..3) and the close button 1132.
QRect pageButton(const LayoutMetrics& L, int index);
int pageButtonsBottomTop(const LayoutMetrics& L); // y1: the top of 1131
QRect closeButton(const LayoutMetrics& L);
// The row under the live view: 1133, 1235, 1237, 1236, 1238.
QRect zoomButton(const LayoutMetrics& L);
QRect helpButton(const LayoutMetrics& L);
QRect deleteButton(const LayoutMetrics& L);
QRect diskLine(const LayoutMetrics& L);
QRect infoLine(const LayoutMetrics& L);
} // namespace geometry

} // namespace k6

#include <map>

namespace k6 {
// The rectangles that a page places, keyed by control identifier. Page 4's are applied only
// on its first visit. Page 3 also has the period row and pictures that the history list lays
// out itself (historyPeriodGeometry).
std::map<int, QRect> pageGeometry(const LayoutMetrics& L, Page page);
std::map<int, QRect> historyPeriodGeometry(const LayoutMetrics& L);

// The history page's NG picture strip (1215) and its bar: one picture wide at the top of the
// strip's place, as high as its pictures but at least one picture, and no higher than the free
// height of the place; past that the bar beside it scrolls.
struct NgStripGeometry {
    QRect strip;
    QRect bar;
    bool overflow = false;
};
NgStripGeometry ngStripGeometry(
    const LayoutMetrics& L, QSize picture, qint64 pictureCount, int freeHeight);
} // namespace k6
