#include "server/app/screen_metrics.h"

#include <algorithm>

namespace k6 {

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
    const int denominator = 16 * (m.H + m.Hc);
    int c = denominator > 0 ? static_cast<int>(static_cast<long long>(s) * m.W * 9 / denominator) : 0;
    return c == 0 ? 18 : c;
}

FrameLayout frameLayout(const ScreenMetrics& m)
{
    FrameLayout f;
    f.c = layoutUnit(m);
    f.b = 2 * f.c + 2;
    f.d = f.c + 2;
    f.clock = QRect(m.W - 8 * f.b, 0, f.b / 2 + 8 * f.b, f.b);
    f.closeButton = QRect(10, m.H - 3 * f.d, 10 * f.d, 3 * f.d);
    // The row under the live view: y0 + view height + 5, the view being at most 992 high
    // plus the 17-pixel strip of a drawn scroll bar when it overflows.
    const int x0 = 12 * f.c + 34, y0 = 2 * f.c + 10;
    const int unclampedH = m.H - 4 * f.c - 20;
    const int vh = std::min(unclampedH, 992);
    const int viewHeight = vh + (unclampedH <= 992 || m.W - 14 * f.c - 34 <= 1968 ? 17 : 0);
    f.diskLine = QRect(x0 + 20 * f.c, y0 + viewHeight + 5, 25 * f.c, 2 * f.c);
    return f;
}

} // namespace k6
