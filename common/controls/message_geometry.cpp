#include "common/controls/message_geometry.h"

#include <algorithm>
#include <limits>

namespace k6 {

int messageUnit(int maximisedHeight)
{
    return maximisedHeight < kMessageSmallScreenHeight ? 22 : 26;
}

int messageFontPixelHeight(int maximisedHeight)
{
    return maximisedHeight < kMessageSmallScreenHeight ? 20 : 24;
}

MessageGeometry computeMessageGeometry(
    qsizetype textLength, int buttonSet, int maximisedHeight, int screenWidth)
{
    MessageGeometry g;
    const int u = messageUnit(maximisedHeight);
    g.unit = u;
    g.fontPixelHeight = messageFontPixelHeight(maximisedHeight);

    // A screen narrower than five units would leave no room for a single character; one per
    // line keeps the division defined.
    g.charsPerLine = std::max(1, (screenWidth - 4 * u) / u);
    const int d = g.charsPerLine;

    // No text of ours comes near this; the cap only keeps the pixel sums inside int.
    const qsizetype maxLines = (std::numeric_limits<int>::max() / u) - 6;
    const qsizetype n = std::max<qsizetype>(0, textLength);
    if (n <= d) {
        g.lines = 1;
        g.lineLength = static_cast<int>(n);
    } else {
        g.lines = static_cast<int>(std::min<qsizetype>(n / d + 1, maxLines));
        g.lineLength = d;
    }

    const int tw = g.lineLength * u;
    const int bh = (g.lines + 5) * u + u / 2;
    const bool notice = buttonSet == kMessageSetNotice;
    const int bw = std::max(tw, (notice ? 10 : 18) * u);
    g.boxSize = QSize(bw, bh);
    g.textRect = QRect(u, u, tw, g.lines * u);

    const int buttonW = 7 * u;
    const int buttonH = 3 * u / 2;
    const int buttonY = 7 * u / 2;
    if (notice) {
        g.leftButton = QRect(bw / 2 - 7 * u / 2, buttonY, buttonW, buttonH);
        g.rightButton = QRect(bw / 2 + u, buttonY, buttonW, buttonH);
        g.rightVisible = false;
    } else {
        g.leftButton = QRect(bw / 2 - 8 * u, buttonY, buttonW, buttonH);
        g.rightButton = QRect(bw / 2 + u, buttonY, buttonW, buttonH);
        g.rightVisible = true;
    }

    g.boxPos = QPoint(screenWidth / 2 - bw / 2, maximisedHeight / 2 - bh / 2);
    return g;
}

} // namespace k6
