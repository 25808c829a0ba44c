#pragma once
// The text of the PDFs we write, as a reader (a search, a copy, pdftotext) gets it back.
//
// Qt's PDF engine does not keep the characters it drew: it writes each font's ToUnicode map by
// looking the glyphs up in the font's character map, the lowest code point first. Where a font
// draws several characters with one glyph, the map gives the lowest of them (日 reads as the
// Kangxi radical ⽇, the ideographic space as an em space, ～ as 〜); a glyph that the shaper
// chose by context (Noto Sans CJK's digits after a Latin letter) is in no character map and
// reads as nothing. So every text drawn into a PDF is noted together with its font, the fonts
// are told not to shape, and the finished PDF's maps are mended from the notes.
#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace k6 {

// The font as drawn into a PDF: plain glyphs from the character map, no contextual forms.
QFont pdfTextFont(QFont font);

// The characters drawn into one PDF, with the glyph each font gave them.
class PdfTextRecord {
public:
    // The text as drawn with the font (fallback fonts included).
    void note(const QString& text, const QFont& font);
    // The code point that Qt's map gives for each drawn character where that is another one:
    // the lowest code point sharing the character's glyph. Only code points that were never
    // drawn themselves and stand for one drawn character alone.
    QHash<char32_t, char32_t> corrections() const;

private:
    QSet<char32_t> m_drawn;
    QHash<char32_t, QSet<char32_t>> m_sharedBy; // lowest sharer -> the drawn characters
};

// The PDF with every font's ToUnicode map mended; nullopt when the file is not a PDF as Qt
// writes it (one cross-reference table).
std::optional<QByteArray> restorePdfText(const QByteArray& pdf, const PdfTextRecord& record);

// Mends the PDF file in place (atomically). False when it could not be read or written; the
// file is then as it was.
bool restorePdfTextInFile(const QString& path, const PdfTextRecord& record);

} // namespace k6
