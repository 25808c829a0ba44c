/*
 * Checks the stored logo picture and the rule that recolours it for a given face colour. loadLogo
 * supplies the picture and recolouredLogo maps it pixel by pixel. One-pixel images pin the
 * arithmetic, and the whole picture then shows that size and background survive.
 */
#include "server/screen/logo.h"

#include <gtest/gtest.h>

namespace k6 {
namespace {

TEST(Logo, ResourceIsTheStoredPicture)
{
    const QImage logo = loadLogo();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(kLogoWidth, kLogoHeight));
    EXPECT_EQ(logo.depth(), 32);
    // Background, accent and graded edge pixels are all there, so each rule has work to do.
    bool white = false, accent = false, graded = false;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            // Green alone is read because it classes the pixel: 255 turns into the face, 8 into
            // the accent qRgb(8, 121, 239), and other values are blended.
            const int g = qGreen(logo.pixel(x, y));
            white |= g == 255;
            accent |= g == 8;
            graded |= g != 255 && g != 8;
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(accent);
    EXPECT_TRUE(graded);
}

TEST(Logo, RecolouringRuleOnSinglePixels)
{
    struct Case {
        QRgb in;
        QColor face;
        QRgb out;
    };
    const Case cases[] = {
        { qRgb(255, 255, 255), QColor(240, 240, 240), qRgb(240, 240, 240) },
        { qRgb(0, 255, 0), QColor(192, 192, 192), qRgb(192, 192, 192) }, // only green decides
        { qRgb(8, 8, 8), QColor(240, 240, 240), qRgb(8, 121, 239) },
        { qRgb(200, 8, 0), QColor(192, 192, 192), qRgb(8, 121, 239) },
        // red (128-8)*232/247+8 = 120, green 119*7/134+121 = 127, blue 1*(-111)/16+239 = 233
        { qRgb(0, 128, 128), QColor(240, 240, 240), qRgb(120, 127, 233) },
        // green below 121: 119*(-111)/134 = -98 (truncated towards zero), +121 = 23;
        // red 2*232/247+8 = 9; blue (10-239)*1/16 = -14, +239 = 225
        { qRgb(9, 10, 10), QColor(240, 240, 240), qRgb(9, 23, 225) },
        // red 192*184/247+8 = 151, green 71*79/134+121 = 162; blue is capped by the face:
        // (250-239)*(-47)/16 = -32, +239 = 207 > 192
        { qRgb(0, 200, 250), QColor(192, 192, 192), qRgb(151, 162, 192) },
        // A face darker than the accent: red (100-8)*(-8)/247+8 = 6 → min(0, 6) = 0
        { qRgb(0, 100, 0), QColor(0, 0, 0), qRgb(0, 0, 0) },
    };
    for (const Case& c : cases) {
        QImage one(1, 1, QImage::Format_RGB32);
        // QImage leaves its pixels uninitialised, so the input is written before it is used.
        one.setPixel(0, 0, c.in);
        const QImage out = recolouredLogo(one, c.face);
        // Building QColor from a QRgb ignores the alpha byte, so only red, green and blue are
        // compared.
        EXPECT_EQ(QColor(out.pixel(0, 0)), QColor(c.out))
            << std::hex << c.in << " face " << c.face.name().toStdString();
    }
}

TEST(Logo, RecolouredLogoKeepsItsSizeAndSitsOnTheFace)
{
    const QColor face(212, 208, 200);
    const QImage out = recolouredLogo(loadLogo(), face);
    // Stops on a wrong size, since the reads below would fall outside the image.
    ASSERT_EQ(out.size(), QSize(kLogoWidth, kLogoHeight));
    EXPECT_EQ(QColor(out.pixel(kLogoWidth - 1, kLogoHeight - 1)), face);
    EXPECT_EQ(QColor(out.pixel(0, kLogoHeight / 2)), face);
    // A null picture gives a null result, whatever the face.
    EXPECT_TRUE(recolouredLogo(QImage(), face).isNull());
}

} // namespace
} // namespace k6
