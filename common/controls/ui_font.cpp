/*
 * Builds fonts by family name after making sure, once per process, that absent families have a
 * substitute.
 */
#include "common/controls/ui_font.h"

#include <QFontDatabase>

namespace k6 {

void installFontSubstitutions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* family : { kFontUiGothic, kFontGothic }) {
        const QString name = QString::fromUtf8(family);
        if (!QFontDatabase::hasFamily(name))
            QFont::insertSubstitution(name, QString::fromUtf8(kFontFallback));
    }
}

QFont makeUiFont(const QString& family, int pixelHeight, int weight)
{
    installFontSubstitutions();
    QFont font(family);
    // A size in pixels, unlike one in points, does not change with the screen's DPI.
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace k6
