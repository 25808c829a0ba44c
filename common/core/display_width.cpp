/*
 * Measures, cuts and pads text by display columns, one UTF-16 unit at a time.
 */
#include "common/core/display_width.h"

namespace k6 {

int displayColumns(QChar c, KanaWidth kana)
{
    const char16_t u = c.unicode();
    if (u <= 0x00FF)
        return 1;
    if (kana == KanaWidth::Narrow && u >= 0xFF61 && u <= 0xFF9F)
        return 1;
    return 2;
}

int displayWidth(QStringView text, KanaWidth kana)
{
    int width = 0;
    for (QChar c : text)
        width += displayColumns(c, kana);
    return width;
}

QString cutToColumns(QStringView text, int columns)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Tested before the next character is added, so a text whose last character crosses the
        // limit is returned whole, without "…".
        if (width >= columns)
            return text.first(i).toString() + QChar(0x2026);
        width += displayColumns(text[i]);
    }
    return text.toString();
}

QString padToColumns(const QString& text, int columns)
{
    // Wide whatever the screen shows: half-width katakana get fewer spaces here than their screen
    // width suggests.
    const int width = displayWidth(text, KanaWidth::Wide);
    if (width >= columns)
        return text;
    return text + QString(columns - width, u' ');
}

} // namespace k6
