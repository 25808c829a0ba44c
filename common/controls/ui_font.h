#pragma once
// Fonts of the target installation by their own names. Where such a font is missing (any
// machine but the target one), Qt is told once to draw it with Noto Sans CJK JP instead.
#include <QFont>
#include <QString>

namespace k6 {

inline constexpr char kFontUiGothic[] = "MS UI Gothic";
inline constexpr char kFontGothic[] = "ＭＳ ゴシック";
inline constexpr char kFontFallback[] = "Noto Sans CJK JP";

// Needs a QGuiApplication; later calls do nothing.
void installFontSubstitutions();

QFont makeUiFont(const QString& family, int pixelHeight, int weight);

} // namespace k6
