#pragma once
// Texts in the drawn lists and in the record lines are measured in columns of a fixed-pitch
// display: a character up to U+00FF takes one column, every other character two. Half-width
// katakana (U+FF61-U+FF9F) take one column on screen; the record lines count them as two.
#include <QString>
#include <QStringView>

namespace k6 {

enum class KanaWidth { Narrow, Wide };

int displayColumns(QChar c, KanaWidth kana = KanaWidth::Narrow);
int displayWidth(QStringView text, KanaWidth kana = KanaWidth::Narrow);

// Characters are kept while the kept width is below `columns`; when characters were dropped
// "…" (U+2026) is appended. A wide character may so end one column beyond the limit.
QString cutToColumns(QStringView text, int columns);

// The text filled up with spaces to `columns` (record-line widths, KanaWidth::Wide); nothing
// is added to a text that is already as wide.
QString padToColumns(const QString& text, int columns);

} // namespace k6
