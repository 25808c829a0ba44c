/*
 * Scales the window from one integer unit: sizeUnit() derives it from the screen,
 * spaceguardLayout() multiplies it into rectangles, and periodListRect() widens the list's
 * rectangle for long entries.
 */
#include "tools/purge/spaceguard_layout.h"

#include <algorithm>

namespace k6::purge {

int sizeUnit(const SpaceguardMetrics& m)
{
    // The larger the screen, the larger the base size; too small a screen gets none.
    int c = 24;
    int n = 1690;
    // Hm 900 fails at 973 and 908 and passes at 843, leaving c at 20; Hm 778 or less ends with c
    // 0, so u becomes 18.
    while (n / 2 + 128 >= m.Hm) {
        n -= 130;
        c -= 2;
        if (n < 1300) {
            c = 0;
            break;
        }
    }
    const long long denominator = 16LL * (m.Hc + m.Hm);
    const long long u = denominator > 0 ? 9LL * m.Wf * c / denominator : 0;
    return u > 0 ? static_cast<int>(u) : 18;
}

SpaceguardLayout spaceguardLayout(const SpaceguardMetrics& m)
{
    SpaceguardLayout L;
    const int u = sizeUnit(m);
    const int e = u + 2;
    const int half = 25 * u / 2;
    L.u = u;
    L.e = e;
    L.window = QSize(25 * u, 16 * u);
    L.windowPos = QPoint((m.Wf - 25 * u) / 2, (m.Hm - 16 * u) / 2);
    L.explanation = QRect(half - e / 2 - 9 * e, 2 * e, 19 * e, 3 * e);
    L.periods = QRect(half - e / 2 - 9 * e, 11 * e / 2, 19 * e, e);
    L.progress = QRect(half - 9 * e, 8 * e, 18 * e, e);
    L.execute = QRect(half - 19 * e / 2, 21 * e / 2, 6 * e, 2 * e);
    L.cancel = QRect(half - 3 * e, 21 * e / 2, 6 * e, 2 * e);
    L.close = QRect(7 * e / 2 + half, 21 * e / 2, 6 * e, 2 * e);
    return L;
}

QRect periodListRect(const SpaceguardLayout& L, int needed)
{
    QRect r = L.periods;
    // With u 18 the list is 380 wide and widest is 414, so needed 500 gives 414, starting at x 18.
    const int widest = std::max(r.width(), L.window.width() - 2 * L.u);
    const int width = std::min(std::max(r.width(), needed), widest);
    if (width == r.width())
        return r;
    const int centre = r.left() + r.width() / 2;
    // setLeft() keeps the right edge and so alters the width; setWidth() has to come after it.
    r.setLeft(std::max(0, centre - width / 2));
    r.setWidth(width);
    return r;
}

} // namespace k6::purge
