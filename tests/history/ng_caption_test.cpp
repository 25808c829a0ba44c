// The NG strip's caption stays red but carries a thin light outline, so that it reads over the
// dark printed bars of the sheets' pictures.
#include "server/history/ng_strip_view.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6 {
namespace {

bool isRed(QRgb c)
{
    return qRed(c) >= 200 && qGreen(c) <= 80 && qBlue(c) <= 80;
}
// White or white mixed with the red: what the outline leaves, never the dark picture.
bool isLight(QRgb c)
{
    return qGreen(c) >= 140 && qBlue(c) >= 140;
}

TEST(NgCaption, RedWithALightOutlineOverADarkPicture)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A printed sheet's dark bars under the caption.
    QImage sheet(320, 240, QImage::Format_RGB32);
    sheet.fill(QColor(30, 30, 30));
    QPainter(&sheet).fillRect(QRect(0, 0, 320, 60), QColor(10, 10, 10));
    const QString path = dir.filePath(QStringLiteral("error_03_2_2016_0725_101500_000.jpg"));
    ASSERT_TRUE(sheet.save(path, "JPG", 100));

    NgStripView strip(nullptr);
    strip.resize(320, 240);
    strip.setVisibleHeight(240);
    NgPicture picture;
    picture.station = 3;
    picture.resultCode = 2;
    picture.date = 20160725;
    picture.time = 101500;
    picture.path = path;
    strip.setPictures({ picture });
    strip.DrawNgStrip();
    const QImage& canvas = strip.canvas();

    // The glyphs' edge: red pixels beside a pixel that is not red. Each has the outline within
    // a pixel of it, on the caption's two lines only.
    int red = 0, edge = 0, outlined = 0, lightBelowCaption = 0;
    for (int y = 1; y < 239; ++y) {
        for (int x = 1; x < 319; ++x) {
            const QRgb c = canvas.pixel(x, y);
            if (y > 70 && isLight(c))
                ++lightBelowCaption;
            if (!isRed(c))
                continue;
            ++red;
            bool border = false, light = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb n = canvas.pixel(x + dx, y + dy);
                    border = border || !isRed(n);
                    light = light || isLight(n);
                }
            }
            edge += border;
            outlined += border && light;
        }
    }
    EXPECT_GT(red, 100) << "the caption is red";
    ASSERT_GT(edge, 50);
    EXPECT_GE(outlined, edge * 95 / 100) << outlined << " of " << edge << " edge pixels outlined";
    EXPECT_EQ(lightBelowCaption, 0) << "the picture itself is left as it is";
}

} // namespace
} // namespace k6
