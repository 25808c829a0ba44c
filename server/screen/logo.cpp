#include "server/screen/logo.h"

#include <algorithm>

// Resources of a static library are linked in only when something refers to them.
static void initScreenResources()
{
    Q_INIT_RESOURCE(screen);
}

namespace k6 {

namespace {

constexpr QRgb kAccent = qRgb(8, 121, 239);

// Integer arithmetic truncating towards zero, as C++ division does.
QRgb recolourPixel(QRgb pixel, int fr, int fg, int fb)
{
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    if (g == 255)
        return qRgb(fr, fg, fb);
    if (g == 8)
        return kAccent;
    const int red = std::min(fr, (g - 8) * (fr - 8) / 247 + 8);
    const int green = std::min(fg, (fg - 121) * (g - 121) / 134 + 121);
    const int blue = std::min(fb, (b - 239) * (fb - 239) / 16 + 239);
    // Never below 0 for channel values 0 to 255; the clamp only guards against odd sources.
    return qRgb(std::max(red, 0), std::max(green, 0), std::max(blue, 0));
}

} // namespace

QImage loadLogo()
{
    initScreenResources();
    QImage logo(QStringLiteral(":/k6/screen/logo.png"));
    if (logo.isNull())
        return logo;
    return logo.convertToFormat(QImage::Format_RGB32);
}

QImage recolouredLogo(const QImage& source, QColor face)
{
    if (source.isNull())
        return {};
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    const int fr = face.red();
    const int fg = face.green();
    const int fb = face.blue();
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = recolourPixel(line[x], fr, fg, fb);
    }
    return out;
}

} // namespace k6
