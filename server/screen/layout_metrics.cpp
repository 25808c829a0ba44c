/*
 * Turns the screen size into pixel rectangles for the main window's controls. layoutMetrics
 * derives the unit c from the size, then b, d and the live view's origin and extent from c, so a
 * change to c moves every page. pageGeometry collects the header, the page buttons and the chosen
 * page's controls in a map keyed by control id. historyPeriodGeometry returns the history page's
 * period row, table and picture as a map of its own, and ngStripGeometry places a strip of
 * pictures with its bar. Divisions are integer, so regrouping a formula can shift a control by a
 * pixel.
 */
#include "server/screen/layout_metrics.h"

#include "server/shell/control_ids.h"

#include <algorithm>

namespace k6 {

// Scales the size step s by the screen's shape relative to 16:9: with W = 1920, H + Hc = 1080 and
// H above 973, c = 24 * 1920 * 9 / 17280 = 24. At a height of 778 or less s stays 0, and that
// zero, like a denominator that is not positive, ends in the fallback of 18.
int layoutUnit(const ScreenMetrics& m)
{
    int s = 0;
    if (m.H > 973)
        s = 24;
    else if (m.H > 908)
        s = 22;
    else if (m.H > 843)
        s = 20;
    else if (m.H > 778)
        s = 18;
    const long long denominator = 16LL * (m.H + m.Hc);
    const int c
        = denominator > 0 ? static_cast<int>(static_cast<long long>(s) * m.W * 9 / denominator) : 0;
    return c == 0 ? 18 : c;
}

LayoutMetrics layoutMetrics(const ScreenMetrics& m)
{
    LayoutMetrics L;
    L.screen = m;
    L.c = layoutUnit(m);
    L.b = 2 * L.c + 2;
    L.d = L.c + 2;
    L.x0 = 12 * L.c + 34;
    L.y0 = 2 * L.c + 10;
    // The view starts at x0 = 12c + 34, so this width leaves 2c free on its right; W = 1920 and c
    // = 24 give 1550.
    const int unclampedW = m.W - 14 * L.c - 34;
    L.vw = std::min(unclampedW, kCanvasFullW);
    // An exact fit counts as overflow too, with a range of 0. This flag must be settled before the
    // height, which depends on it.
    L.hOverflow = unclampedW <= kCanvasFullW;
    // The row of buttons under the view stands below the horizontal bar's strip; the strip
    // comes out of the drawing height, or the row would end below the window's client area.
    const int unclampedH = m.H - 4 * L.c - 20 - (L.hOverflow ? kScrollStrip : 0);
    L.vh = std::min(unclampedH, kCanvasFullH);
    L.vOverflow = unclampedH <= kCanvasFullH;
    if (L.hOverflow) {
        L.hRange = kCanvasFullW - L.vw;
        // A range below 10 would divide to a step of 0, and the arrows would then move nothing.
        L.hStep = std::max(1, L.hRange / 10);
    }
    if (L.vOverflow) {
        L.vRange = kCanvasFullH - L.vh;
        L.vStep = std::max(1, L.vRange / 10);
    }
    L.zoomAvailable = L.vw < 1920 || L.vh < 960;
    L.initialViewScale = L.zoomAvailable ? 2 : 1;
    L.fitColumns = (m.W - 13 * L.c - 34) / 320;
    L.fitRows = (m.H - 3 * L.c - 20) / 240;
    return L;
}

QSize LayoutMetrics::drawingSize() const
{
    return QSize(hOverflow ? vw : kCanvasFullW, vOverflow ? vh : kCanvasFullH);
}

QSize LayoutMetrics::viewControlSize() const
{
    const QSize s = drawingSize();
    // Each bar enlarges the other dimension: the vertical one stands beside the drawing and adds
    // to the width, the horizontal one lies below it and adds to the height.
    return QSize(
        s.width() + (vOverflow ? kScrollStrip : 0), s.height() + (hOverflow ? kScrollStrip : 0));
}

namespace geometry {

QRect title(const LayoutMetrics& L)
{
    // Multiplying by the logo's width before dividing by its height keeps the rounding to a single
    // step at the end.
    return QRect(2 * L.c * kLogoW / kLogoH + 14, 0, 10 * L.b, L.b);
}
QRect orderDisplay(const LayoutMetrics& L)
{
    // Ends half a b before the clock: with W = 1920 and b = 50 it runs from 535 to 1495, and the
    // clock starts at 1520.
    return QRect(21 * L.b / 2 + 10, 0, L.screen.W - 19 * L.b - 10, L.b);
}
QRect clock(const LayoutMetrics& L)
{
    // The date and time take less than 8b; the half b more would reach past the window.
    return QRect(L.screen.W - 8 * L.b, 0, std::min(L.b / 2 + 8 * L.b, 8 * L.b), L.b);
}

QRect pageButton(const LayoutMetrics& L, int index)
{
    // The buttons are 2d high and 2d apart, so they touch; d = 26 puts their tops at 65, 117, 169
    // and 221.
    return QRect(10, 5 * L.d / 2 + index * 2 * L.d, 10 * L.d, 2 * L.d);
}
int pageButtonsBottomTop(const LayoutMetrics& L)
{
    // This is the top of the button with index 3, not its lower edge; whatever stands below must
    // add at least the 2d of that button's height.
    return 5 * L.d / 2 + 6 * L.d;
}
QRect closeButton(const LayoutMetrics& L)
{
    return QRect(10, L.screen.H - 3 * L.d, 10 * L.d, 3 * L.d);
}

QRect zoomButton(const LayoutMetrics& L)
{
    return QRect(L.x0, L.liveRowY(), 6 * L.c, 2 * L.c);
}
QRect helpButton(const LayoutMetrics& L)
{
    return QRect(L.x0 + 13 * L.c / 2, L.liveRowY(), 6 * L.c, 2 * L.c);
}
QRect deleteButton(const LayoutMetrics& L)
{
    return QRect(L.x0 + 13 * L.c, L.liveRowY(), 6 * L.c, 2 * L.c);
}
QRect diskLine(const LayoutMetrics& L)
{
    return QRect(L.x0 + 20 * L.c, L.liveRowY(), 25 * L.c, 2 * L.c);
}
QRect infoLine(const LayoutMetrics& L)
{
    // Half as high as the row's buttons and c/2 lower, which centres it on them.
    return QRect(L.x0 + 46 * L.c, L.liveRowY() + L.c / 2, 16 * L.c, L.c);
}

} // namespace geometry

namespace {

// The least space between two buttons that stand one above the other and do different things.
constexpr int kButtonGap = 6;

void operationPage(const LayoutMetrics& L, std::map<int, QRect>& r)
{
    const int d = L.d;
    // Since d = c + 2, this equals 10 + 5d, so the right half of a pair begins exactly where the
    // left one ends and both together are as wide as a full button.
    const int right = L.c + 4 * d + 12;
    int y = geometry::pageButtonsBottomTop(L) + 7 * d / 2;
    r[id(MainControl::StartInspection)] = QRect(10, y, 10 * d, 3 * d);
    y += 3 * d + 6;
    r[id(MainControl::StationLabel)] = QRect(10, y, 10 * d, 2 * d);
    y += 2 * d + 6;
    r[id(MainControl::InspectOn)] = QRect(10, y, 5 * d, 3 * d);
    r[id(MainControl::InspectOff)] = QRect(right, y, 5 * d, 3 * d);
    for (MainControl m :
        { MainControl::AlarmReset, MainControl::CounterReset, MainControl::Register }) {
        y += 3 * d + 6;
        r[id(m)] = QRect(10, y, 10 * d, 3 * d);
    }
    y += 3 * d + 6;
    r[id(MainControl::Remote)] = QRect(10, y, 5 * d, 3 * d);
    r[id(MainControl::Local)] = QRect(right, y, 5 * d, 3 * d);
}

void settingsPage(const LayoutMetrics& L, std::map<int, QRect>& r)
{
    const int c = L.c, d = L.d;
    const int y1 = geometry::pageButtonsBottomTop(L);
    const int labelY = y1 + 3 * d + 3 * d / 2 + 6;
    r[id(MainControl::StationLabel)] = QRect(10, labelY, 10 * d, 2 * d);
    const int groupY = labelY + 5 * d / 2 + 6;
    r[id(MainControl::SettingsGroup)] = QRect(10, groupY, 11 * d + 10, 21 * d / 2 + 90);
    const int E = c + 4 * d + 28;
    const int fw = d / 5 + 4 * d + 1, fh = 13 * d / 10, sw = 4 * d / 5;
    // E plus the edit's width fw, so the spin control touches its edit; a change to fw has to be
    // made here as well.
    const int spinX = E + d / 5 + 4 * d + 1;
    int row = groupY + 3 * d / 2 + 6;
    // Both helpers capture row by reference and place their controls at its current value, so row
    // must be advanced between calls.
    auto field = [&](MainControl label, int labelW, MainControl edit, MainControl spin) {
        r[id(label)] = QRect(16, row, labelW, d);
        r[id(edit)] = QRect(E, row - 2, fw, fh);
        r[id(spin)] = QRect(spinX, row - 2, sw, fh);
    };
    auto list = [&](MainControl label, int labelW, MainControl combo, int x) {
        r[id(label)] = QRect(16, row, labelW, d);
        r[id(combo)] = QRect(x, row - 2, 4 * d, d);
    };
    field(MainControl::JudgeLevelLabel, 5 * d, MainControl::JudgeLevelEdit,
        MainControl::JudgeLevelSpin);
    row += d + 10;
    field(
        MainControl::StopCountLabel, 4 * d, MainControl::StopCountEdit, MainControl::StopCountSpin);
    row += d + 10;
    list(MainControl::SearchFrameLabel, 6 * d, MainControl::SearchFrameList, 6 * d + 26);
    row += d + 10;
    field(MainControl::RotationLabel, 5 * d, MainControl::RotationEdit, MainControl::RotationSpin);
    row += d + 10;
    list(MainControl::DirtSizeLabel, d / 2 + 6 * d, MainControl::DirtSizeList, 6 * d + 22);
    row += d + 10;
    list(MainControl::AuxFrameLabel, 5 * d, MainControl::AuxFrameList, 6 * d + 22);
    row += d + 10;
    r[id(MainControl::TriggerLabel)] = QRect(16, row, 5 * d, d);
    r[id(MainControl::TriggerEdit)] = QRect(c + 4 * d + 24, row - 2, fw, fh);
    // The last control in the group: with c = 24 it ends at 764, and the group, 21d/2 + 90 high
    // from 415, ends at 778. Another row of d + 10 would need a taller group.
    r[id(MainControl::UpdateRegister)] = QRect(16, row + d + 10, 8 * d, 2 * d);
}

void historyPage(const LayoutMetrics& L, std::map<int, QRect>& r)
{
    const int c = L.c, d = L.d, H = L.screen.H;
    const int y1 = geometry::pageButtonsBottomTop(L);
    r[id(MainControl::HistoryKind)] = QRect(10, y1 + 3 * d, 10 * d, d);
    const int K = y1 + 4 * c + 28;
    // A first estimate of the rows of c + 2 pixels that fit between the list's top K and the
    // buttons below.
    int n = (H - 9 * d - K - 10) / (c + 2);
    // 印刷 ends at K + Lh + 10 + 6d; where that would touch 閉じる (or overlap it), the list
    // gives up a row so that the two stand apart.
    const int closeTop = geometry::closeButton(L).top();
    auto printBottom = [&](int rows) { return K + (c + 2) * rows + c / 4 + 1 + 10 + 6 * d; };
    // With c = 24 and H = 1040 the estimate is 17 rows, which puts the lower edge of the print
    // button at 960; 966 with the gap passes the close button's top at 962, so 16 rows remain. The
    // loop itself stops at one row.
    while (n > 1 && printBottom(n) + kButtonGap > closeTop)
        --n;
    const int Lh = (c + 2) * n + c / 4 + 1;
    r[id(MainControl::HistoryListPicture)] = QRect(10, K, 9 * d, Lh);
    // 9c + 28 equals 10 + 9d, the right edge of the list picture, so the bar adjoins it.
    r[id(MainControl::HistoryListBar)] = QRect(9 * c + 28, K, 16, Lh);
    r[id(MainControl::Details)] = QRect(10, K + Lh + 10, 10 * d, 2 * d);
    r[id(MainControl::CopyRecords)] = QRect(10, K + Lh + 10 + 2 * d, 10 * d, 2 * d);
    r[id(MainControl::Print)] = QRect(10, K + Lh + 10 + 4 * d, 10 * d, 2 * d);
}

void workPage(const LayoutMetrics& L, std::map<int, QRect>& r)
{
    const int b = L.b;
    const int tx = L.x0;
    int ty = L.y0 + b;
    r[id(MainControl::WorkDateLabel)] = QRect(tx, ty, 3 * b + 10, b);
    r[id(MainControl::YearList)] = QRect(tx + 4 * b + 10, ty, 3 * b, b);
    r[id(MainControl::YearLabel)] = QRect(tx + 7 * b + 20, ty + 4, b, b);
    r[id(MainControl::MonthList)] = QRect(tx + 17 * b / 2 + 20, ty, 2 * b, b);
    r[id(MainControl::MonthLabel)] = QRect(tx + 21 * b / 2 + 30, ty + 4, b, b);
    r[id(MainControl::DayList)] = QRect(tx + 12 * b + 30, ty, 2 * b, b);
    r[id(MainControl::DayLabel)] = QRect(tx + 14 * b + 40, ty + 4, b, b);
    struct Row {
        MainControl label;
        int labelW;
        MainControl edit;
        int editW;
    };
    const Row rows[] = {
        { MainControl::CustomerLabel, 3 * b, MainControl::CustomerEdit, 11 * b },
        { MainControl::OrderLabel, 4 * b, MainControl::OrderEdit, 11 * b },
        { MainControl::ProductLabel, 2 * b, MainControl::ProductEdit, 8 * b },
        { MainControl::OperatorLabel, 3 * b, MainControl::OperatorEdit, 8 * b },
        { MainControl::CopiesLabel, 2 * b, MainControl::CopiesEdit, 8 * b },
    };
    bool first = true;
    for (const Row& row : rows) {
        // The first row keeps a wider distance from the date lists: with y0 = 58 and b = 50 the
        // edits start at 218, 303, 388, 473 and 558.
        ty += first ? 2 * b + 10 : 3 * b / 2 + 10;
        first = false;
        r[id(row.label)] = QRect(tx, ty + b / 6, row.labelW, b);
        r[id(row.edit)] = QRect(tx + 4 * b + 10, ty, row.editW, 6 * b / 5);
    }
    ty += 2 * b + 10;
    r[id(MainControl::Create)] = QRect(tx, ty, 5 * b, 2 * b);
    r[id(MainControl::Erase)] = QRect(tx + 9 * b, ty, 4 * b, 2 * b);
    const int rx = L.x0 + 17 * b, ry = L.y0 + b;
    r[id(MainControl::StationSetLabel)] = QRect(rx, ry, 3 * b, b);
    r[id(MainControl::BankList)] = QRect(rx + 7 * b / 2, ry, 5 * b, b);
    // The grid takes the width left over up to a margin of b, and its height is two thirds of
    // that: W = 1920 and c = 24 give 698 by 465.
    const int gw = L.screen.W - rx - b;
    const int gh = 4 * gw / 6;
    const QRect grid(rx, ry + b / 2 + b, gw, gh);
    r[id(MainControl::SelectionGrid)] = grid;
    // Uses top() + gh because QRect::bottom() is one pixel less than top plus height.
    r[id(MainControl::SelectAll)] = QRect(rx, grid.top() + gh + b / 2, 5 * b, 3 * b / 2);
    r[id(MainControl::ClearSelection)]
        = QRect(rx + 11 * b / 2, grid.top() + gh + b / 2, 5 * b, 3 * b / 2);
}

} // namespace

// An id that is absent from the map has no place on that page; the work page, for one, has no
// OrderDisplay entry, as UpdateHeader hides the job line there.
std::map<int, QRect> pageGeometry(const LayoutMetrics& L, Page page)
{
    std::map<int, QRect> r;
    r[id(MainControl::Title)] = geometry::title(L);
    r[id(MainControl::Clock)] = geometry::clock(L);
    if (page != Page::WorkRegistration)
        r[id(MainControl::OrderDisplay)] = geometry::orderDisplay(L);
    // The array order is the order on the screen from top to bottom, as the position in it becomes
    // the index for pageButton.
    const MainControl pages[] = { MainControl::OperationPage, MainControl::WorkPage,
        MainControl::SettingsPage, MainControl::History };
    for (int i = 0; i < 4; ++i)
        r[id(pages[i])] = geometry::pageButton(L, i);
    r[id(MainControl::CloseButton)] = geometry::closeButton(L);
    switch (page) {
    case Page::Operation:
        operationPage(L, r);
        break;
    case Page::Settings:
        settingsPage(L, r);
        break;
    case Page::History:
        historyPage(L, r);
        break;
    case Page::WorkRegistration:
        workPage(L, r);
        break;
    }
    return r;
}

std::map<int, QRect> historyPeriodGeometry(const LayoutMetrics& L)
{
    std::map<int, QRect> r;
    const int c = L.c, W = L.screen.W, H = L.screen.H;
    // A leads from a label of width c to its list, B from a list of width 3c to the next label,
    // and both include a gap of c/2. With c = 24 they are 36 and 84, so p1 = 550 puts its list at
    // 586 and p2 at 670.
    const int x0 = L.x0, labelY = 2 * c + 10, listY = 2 * c + 6, A = 3 * c / 2, B = 7 * c / 2;
    r[id(MainControl::PeriodLabel1)] = QRect(x0, labelY, 9 * c / 2, c);
    r[id(MainControl::PeriodFrom2)] = QRect(17 * c + 34, listY, 4 * c, c);
    const int p1 = c / 2 + 21 * c + 34;
    r[id(MainControl::PeriodLabel2)] = QRect(p1, labelY, c, c);
    r[id(MainControl::PeriodFrom3)] = QRect(p1 + A, listY, 3 * c, c);
    const int p2 = p1 + A + B;
    r[id(MainControl::PeriodLabel4)] = QRect(p2, labelY, c, c);
    r[id(MainControl::PeriodFrom4)] = QRect(p2 + A, listY, 3 * c, c);
    const int p3 = p2 + A + B;
    r[id(MainControl::PeriodLabel6)] = QRect(p3, labelY, 3 * c, c);
    r[id(MainControl::PeriodTo1)] = QRect(p3 + B, listY, 4 * c, c);
    const int p4 = p3 + B + 4 * c + c / 2;
    r[id(MainControl::PeriodLabel3)] = QRect(p4, labelY, c, c);
    r[id(MainControl::PeriodTo2)] = QRect(p4 + A, listY, 3 * c, c);
    const int p5 = p4 + A + B;
    r[id(MainControl::PeriodLabel5)] = QRect(p5, labelY, c, c);
    r[id(MainControl::PeriodTo4)] = QRect(p5 + A, listY, 3 * c, c);
    r[id(MainControl::PeriodLabel7)] = QRect(p5 + A + B, labelY, 3 * c, c);
    const int Y = 2 * c + 10 + A;
    // The 340 covers the gap of 10, the picture of 320 and 10 more; the 16-pixel bar beside the
    // picture then ends 2c - 6 before the window's right edge.
    const int T = W - 2 * c - 340 - x0;
    // Whole rows down to the bottom of the window, but never into the row of ヘルプ, 削除 and
    // the disk line, which stands under the live view's place on this page too.
    const int rowsToBottom = (c / 2 + H - c - Y - 20) / (c + 2);
    // Takes off the c/4 + 1 that the picture has beyond its whole rows, and 5 more, so at least 5
    // pixels stay free above the button row.
    const int rowsAboveButtons = (L.liveRowY() - 5 - c / 4 - 1 - Y) / (c + 2);
    // In a very low window either count can be negative; the 0 keeps the height at c/4 instead of
    // turning it negative.
    const int U = (c + 2) * std::max(0, std::min(rowsToBottom, rowsAboveButtons)) + c / 4;
    r[id(MainControl::HistoryTable)] = QRect(x0, Y, T, U);
    r[id(MainControl::HistoryPicture)] = QRect(x0 + T + 10, Y, 320, U + 1);
    r[kHistoryPictureBar] = QRect(x0 + T + 330, Y, 16, U + 1);
    return r;
}

// The strip starts at the same point as HistoryPicture in historyPeriodGeometry, so the two
// formulas need to change together.
NgStripGeometry ngStripGeometry(
    const LayoutMetrics& L, QSize picture, qint64 pictureCount, int freeHeight)
{
    const int u = L.c;
    const int x = L.screen.W - 2 * u - 330, y = 7 * u / 2 + 10;
    // Computed in 64 bits, as the count may be large; it is narrowed to int only after it has
    // proved no greater than freeHeight.
    const qint64 content = pictureCount * picture.height();
    NgStripGeometry g;
    g.overflow = content > freeHeight;
    // Without overflow the strip is as high as its pictures, but one picture high when there are
    // none. Five pictures of 240 in a free height of 900 overflow and give 900, three give 720.
    const int h = g.overflow ? freeHeight : std::max<int>(picture.height(), int(content));
    g.strip = QRect(x, y, picture.width(), h);
    g.bar = QRect(x + picture.width(), y, 16, h);
    return g;
}

} // namespace k6
