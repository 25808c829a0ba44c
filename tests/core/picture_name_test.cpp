// The one splitter of picture names, for NG and registration pictures alike.
#include "common/core/picture_name.h"

#include <gtest/gtest.h>

namespace k6 {
namespace {

TEST(PictureName, OneSplitterForBothKindsAndTheirNamesRebuilt)
{
    const struct {
        const char16_t* name;
        bool registration;
        PictureName parts;
    } cases[] = {
        { u"error_05_3_2016_0725_103015_042.jpg", false, { 5, 3, 2016, 725, 103015, 42, false } },
        { u"touroku_12_-8_2016_0725_090500.jpg", true, { 12, -8, 2016, 725, 90500, 0, true } },
        { u"TOUROKU_01_-2_2027_0103_000001.JPG", true, { 1, -2, 2027, 103, 1, 0, true } },
        { u"error_99_-1_9999_1231_235959_999.jpg", false,
            { 99, -1, 9999, 1231, 235959, 999, false } },
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const auto n = splitPictureName(name);
        ASSERT_TRUE(n) << name.toStdString();
        EXPECT_EQ(n->registration, c.registration) << name.toStdString();
        EXPECT_EQ(n->station, c.parts.station);
        EXPECT_EQ(n->resultCode, c.parts.resultCode);
        EXPECT_EQ(n->date(), c.parts.date());
        EXPECT_EQ(n->time, c.parts.time);
        EXPECT_EQ(n->millisecond, c.parts.millisecond);
        const QString rebuilt
            = n->registration ? registrationPictureFileName(*n) : ngPictureFileName(*n);
        EXPECT_EQ(rebuilt.toLower(), name.toLower());
        // The NG-only form takes the NG pictures and nothing else.
        EXPECT_EQ(splitNgPictureName(name).has_value(), !c.registration) << name.toStdString();
    }
    // A registration name has no milliseconds, an NG name has them; other shapes are not ours.
    for (const char16_t* bad : { u"touroku_12_-8_2016_0725_090500_001.jpg",
             u"error_05_3_2016_0725_103015.jpg", u"touroku_100_-8_2016_0725_090500.jpg",
             u"touroku_12_-8_2016_0725_090500.png", u"registration_12_-8_2016_0725_090500.jpg" })
        EXPECT_FALSE(splitPictureName(bad)) << QString::fromUtf16(bad).toStdString();
}

} // namespace
} // namespace k6
