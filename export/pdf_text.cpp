/*
 * Notes the characters drawn and the fonts used, then rewrites a finished PDF so that its
 * ToUnicode maps give those characters back. PdfTextRecord gathers the notes and reduces them to
 * unambiguous replacements; restorePdfText applies these through mendCMap and rebuilds the
 * cross-reference table, because objects move when a map changes size. A map that cannot be parsed
 * stays as it was, while a file whose structure cannot be followed is refused. Noting has to be
 * complete before the restore, since a later character can add or withdraw a correction.
 */
#include "export/pdf_text.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"

#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <vector>

namespace k6 {

namespace {

// For each glyph of a font, the lowest code point of the Basic Multilingual Plane that the
// font draws with it: what Qt's ToUnicode map says for that glyph. Built once per font.
const QHash<quint32, char32_t>& lowestSharers(const QRawFont& font)
{
    // The tables last for the whole process and are shared by all records. The returned reference
    // points into this hash, so do not keep it across a call for another font: an insert may move
    // the values.
    static QHash<QString, QHash<quint32, char32_t>> tables;
    const QString key = font.familyName() + QLatin1Char('|') + font.styleName() + QLatin1Char('|')
        + QString::number(font.weight()) + QLatin1Char('|') + QString::number(int(font.style()));
    auto found = tables.find(key);
    if (found != tables.end())
        return *found;
    // Code point 0 never counts in Qt's map; surrogates are looked up as nothing.
    QList<QChar> chars(0x10000);
    // The spaces keep every index equal to its code point. Real surrogates could pair up into one
    // glyph for two units and shift all the results after them.
    for (int uc = 0; uc < 0x10000; ++uc)
        chars[uc] = (uc == 0 || (uc >= 0xD800 && uc < 0xE000)) ? QChar(u' ') : QChar(char16_t(uc));
    QList<quint32> glyphs(0x10000);
    int count = int(chars.size());
    font.glyphIndexesForChars(chars.constData(), count, glyphs.data(), &count);
    QHash<quint32, char32_t> lowest;
    // Ascending order makes the first code point seen for a glyph the lowest one: if U+2F47 and
    // U+65E5 share a glyph, U+2F47 is kept. Glyph 0 means the font lacks the character, so it is
    // no sharing.
    for (int uc = 1; uc < count; ++uc) {
        if ((uc >= 0xD800 && uc < 0xE000) || glyphs[uc] == 0)
            continue;
        if (!lowest.contains(glyphs[uc]))
            lowest.insert(glyphs[uc], char32_t(uc));
    }
    return *tables.insert(key, lowest);
}

// Returns 0 when the font has no glyph for the character. There are two slots because a character
// above U+FFFF takes two UTF-16 units.
quint32 glyphOf(const QRawFont& font, char32_t c)
{
    const QString s = QString::fromUcs4(&c, 1);
    quint32 glyphs[2] = { 0, 0 };
    int count = 2;
    if (!font.glyphIndexesForChars(s.constData(), int(s.size()), glyphs, &count) || count < 1)
        return 0;
    return glyphs[0];
}

// U+0041 becomes "0041"; U+20000 becomes its surrogate pair, "D840DC00".
QByteArray hexUtf16(char32_t c)
{
    const QString s = QString::fromUcs4(&c, 1);
    QByteArray out;
    for (QChar u : s)
        out += QByteArray::number(u.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

// One CMap destination string (UTF-16BE in hex) as code points.
std::u32string fromHexUtf16(const QByteArray& hex)
{
    QString s;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        s += QChar(char16_t(hex.mid(i, 4).toUInt(nullptr, 16)));
    const QList<uint> ucs = s.toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

QByteArray toHexUtf16(const std::u32string& text)
{
    QByteArray out;
    for (char32_t c : text)
        out += hexUtf16(c);
    return out;
}

// The ToUnicode map of one font as Qt writes it, read into glyph -> text and written again
// with the corrections; the same bytes when nothing changes.
QByteArray mendCMap(const QByteArray& cmap, const QHash<char32_t, char32_t>& corrections)
{
    // Mappings are read only between these two markers, so the code space's own bracketed limits
    // are not taken for a mapping.
    const qsizetype bodyStart = cmap.indexOf("endcodespacerange");
    const qsizetype bodyEnd = cmap.indexOf("endcmap");
    if (bodyStart < 0 || bodyEnd < bodyStart)
        return cmap;
    const qsizetype afterSpace = bodyStart + qsizetype(sizeof("endcodespacerange") - 1);
    const QByteArray body = cmap.mid(afterSpace, bodyEnd - afterSpace);

    std::map<uint, std::u32string> map;
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]*>)"));
    static const QRegularExpression hexString(QStringLiteral("<([0-9A-Fa-f]*)>"));
    const QString text = QString::fromLatin1(body);
    // Both forms: bfrange "<lo> <hi> <dst>" / "<lo> <hi> [<dst> ...]", bfchar "<code> <dst>".
    qsizetype pos = 0;
    bool inRange = false;
    while (pos < text.size()) {
        const qsizetype nextRange = text.indexOf(QStringLiteral("beginbfrange"), pos);
        const qsizetype nextChar = text.indexOf(QStringLiteral("beginbfchar"), pos);
        if (nextRange < 0 && nextChar < 0)
            break;
        // Takes whichever section comes first in the text, so that sections of both kinds are read
        // in file order and a later mapping of a code replaces an earlier one.
        inRange = nextChar < 0 || (nextRange >= 0 && nextRange < nextChar);
        const qsizetype start = inRange ? nextRange : nextChar;
        const qsizetype end = text.indexOf(
            inRange ? QStringLiteral("endbfrange") : QStringLiteral("endbfchar"), start);
        if (end < 0)
            return cmap;
        const QString section = text.mid(start, end - start);
        if (inRange) {
            auto it = range.globalMatch(section);
            while (it.hasNext()) {
                const auto m = it.next();
                const uint lo = m.captured(1).toUInt(nullptr, 16);
                const uint hi = m.captured(2).toUInt(nullptr, 16);
                const QString dst = m.captured(3);
                // Bounds the expansion below to 65536 codes; a reversed or larger range leaves the
                // whole map untouched.
                if (hi < lo || hi - lo > 0xFFFF)
                    return cmap;
                // In the array form each code has its own destination; codes beyond the end of the
                // array get no mapping.
                if (dst.startsWith(u'[')) {
                    auto d = hexString.globalMatch(dst);
                    for (uint code = lo; code <= hi && d.hasNext(); ++code)
                        map[code] = fromHexUtf16(d.next().captured(1).toLatin1());
                } else {
                    // With a single destination the last code point counts up along the range:
                    // <0003> <0005> <0041> maps 3 to A, 4 to B and 5 to C.
                    std::u32string first = fromHexUtf16(dst.mid(1, dst.size() - 2).toLatin1());
                    for (uint code = lo; code <= hi; ++code) {
                        map[code] = first;
                        if (!first.empty())
                            ++first.back();
                    }
                }
            }
        } else {
            // The strings are read in pairs, code then text. An odd one at the end means the
            // section was misread, so the map is given back unchanged.
            auto it = hexString.globalMatch(section);
            while (it.hasNext()) {
                const uint code = it.next().captured(1).toUInt(nullptr, 16);
                if (!it.hasNext())
                    return cmap;
                map[code] = fromHexUtf16(it.next().captured(1).toLatin1());
            }
        }
        pos = end;
    }

    bool changed = false;
    // Each code point of a destination is looked up once, so a multi-character text is corrected
    // piece by piece and replacements do not chain.
    for (auto& [code, dst] : map) {
        for (char32_t& c : dst) {
            const auto fix = corrections.constFind(c);
            if (fix != corrections.cend()) {
                c = *fix;
                changed = true;
            }
        }
    }
    if (!changed)
        return cmap;

    // Written back as single codes, at most 100 to a section as the format allows.
    QByteArray out = cmap.left(afterSpace) + '\n';
    // The ordered map gives ascending codes, and the vector lets them be cut by index: 250 entries
    // become sections of 100, 100 and 50.
    std::vector<std::pair<uint, std::u32string>> entries(map.begin(), map.end());
    for (size_t i = 0; i < entries.size(); i += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - i);
        out += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k) {
            out += '<' + QByteArray::number(entries[k].first, 16).rightJustified(4, '0').toUpper()
                + "> <" + toHexUtf16(entries[k].second) + ">\n";
        }
        out += "endbfchar\n";
    }
    out += cmap.mid(bodyEnd);
    return out;
}

// One row of the old cross-reference table. The offset is a file position only for rows in use,
// which is why free rows are repeated from their text.
struct XrefEntry {
    qint64 offset = 0;
    bool used = false;
    QByteArray line; // as written, for free entries
};

} // namespace

// The flag is added to the strategy already set on the font, so other preferences survive.
QFont pdfTextFont(QFont font)
{
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

void PdfTextRecord::note(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return;
    // Laid out only to learn which fonts Qt picks for this text, fallbacks included. All lines
    // must be created, or the glyph runs would cover just part of it.
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (layout.createLine().isValid()) { }
    layout.endLayout();
    QList<QRawFont> fonts;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (raw.isValid() && !fonts.contains(raw))
            fonts.append(raw);
    }
    const QList<uint> ucs = text.toUcs4();
    // Which font drew which character is not tracked: each character is looked up in all the fonts
    // the layout used. Nothing is noted where the character is itself the lowest sharer, as the
    // map is then right already.
    for (uint u : ucs) {
        const char32_t c = char32_t(u);
        m_drawn.insert(c);
        for (const QRawFont& raw : fonts) {
            const quint32 glyph = glyphOf(raw, c);
            if (glyph == 0)
                continue;
            const auto lowest = lowestSharers(raw).constFind(glyph);
            if (lowest != lowestSharers(raw).cend() && *lowest != c)
                m_sharedBy[*lowest].insert(c);
        }
    }
}

// With only 日 drawn, its lower sharer ⽇ is replaced by 日. If ⽇ was drawn too, or a second
// character shares the glyph, the right reading cannot be told from the map, so no correction is
// given.
QHash<char32_t, char32_t> PdfTextRecord::corrections() const
{
    QHash<char32_t, char32_t> out;
    for (auto it = m_sharedBy.cbegin(); it != m_sharedBy.cend(); ++it) {
        if (!m_drawn.contains(it.key()) && it->size() == 1)
            out.insert(it.key(), *it->cbegin());
    }
    return out;
}

std::optional<QByteArray> restorePdfText(const QByteArray& pdf, const PdfTextRecord& record)
{
    if (!pdf.startsWith("%PDF"))
        return std::nullopt;
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return std::nullopt;
    bool ok = false;
    // The number after the nine letters of the keyword must lead back to a plain "xref" table; a
    // file with a cross-reference stream ends here.
    const qint64 xrefAt
        = pdf.mid(startxref + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || xrefAt <= 0 || xrefAt >= startxref || pdf.mid(xrefAt, 4) != "xref")
        return std::nullopt;
    const qsizetype trailerAt = pdf.indexOf("trailer", xrefAt);
    if (trailerAt < 0 || trailerAt > startxref)
        return std::nullopt;

    // One table of one or more subsections: "first count" and count entries of 20 bytes.
    std::map<int, XrefEntry> xref;
    const QList<QByteArray> lines = pdf.mid(xrefAt + 4, trailerAt - xrefAt - 4).split('\n');
    // While left is 0 the next line is a subsection head. "0 3" sets next to 0 and left to 3, so
    // the following three rows describe objects 0, 1 and 2.
    int next = -1, left = 0;
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        if (left == 0) {
            if (parts.size() != 2)
                return std::nullopt;
            next = parts[0].toInt(&ok);
            left = ok ? parts[1].toInt(&ok) : 0;
            if (!ok)
                return std::nullopt;
            continue;
        }
        if (parts.size() != 3)
            return std::nullopt;
        XrefEntry e;
        e.offset = parts[0].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        e.used = parts[2] == "n";
        e.line = line;
        xref[next++] = e;
        --left;
    }
    if (left != 0)
        return std::nullopt;

    std::vector<std::pair<qint64, int>> byOffset;
    for (const auto& [number, e] : xref) {
        if (!e.used)
            continue;
        if (e.offset <= 0 || e.offset >= xrefAt)
            return std::nullopt;
        byOffset.emplace_back(e.offset, number);
    }
    // In file order each object ends where the next begins, and the last one ends at the table.
    std::sort(byOffset.begin(), byOffset.end());
    if (byOffset.empty())
        return std::nullopt;

    QSet<int> toUnicode;
    static const QRegularExpression ref(QStringLiteral("/ToUnicode\\s+(\\d+)\\s+0\\s+R"));
    // Latin-1 turns each byte into one character, so binary streams do no harm here and match
    // positions further down are also byte positions.
    auto refs = ref.globalMatch(QString::fromLatin1(pdf.left(xrefAt)));
    while (refs.hasNext())
        toUnicode.insert(refs.next().captured(1).toInt());

    const QHash<char32_t, char32_t> corrections = record.corrections();
    // Checked after the structure, so an unreadable file is refused even when there is nothing to
    // correct.
    if (corrections.isEmpty() || toUnicode.isEmpty())
        return pdf;
    bool changed = false;
    QByteArray out = pdf.left(byOffset.front().first);
    std::map<int, qint64> newOffsets;
    for (size_t i = 0; i < byOffset.size(); ++i) {
        const auto [offset, number] = byOffset[i];
        const qint64 end = i + 1 < byOffset.size() ? byOffset[i + 1].first : xrefAt;
        QByteArray object = pdf.mid(offset, end - offset);
        if (toUnicode.contains(number)) {
            // "N 0 obj\n<< /Length L >>\nstream\n" L bytes "\nendstream\nendobj\n", unfiltered.
            static const QRegularExpression head(QStringLiteral(
                "^\\s*\\d+\\s+0\\s+obj\\s*<<\\s*/Length\\s+(\\d+)\\s*>>\\s*stream\\r?\\n"));
            const auto m = head.match(QString::fromLatin1(object));
            if (m.hasMatch()) {
                const qsizetype dataAt = m.capturedEnd(0);
                const qsizetype length = m.captured(1).toLongLong();
                // A stated length that runs past the object leaves that map alone.
                if (dataAt + length <= object.size()) {
                    const QByteArray cmap = object.mid(dataAt, length);
                    const QByteArray mended = mendCMap(cmap, corrections);
                    if (mended != cmap) {
                        changed = true;
                        // The length has to be restated for the new map; the tail from the end of
                        // the old data is copied as it stands.
                        object = QByteArray::number(number) + " 0 obj\n<< /Length "
                            + QByteArray::number(mended.size()) + " >>\nstream\n" + mended
                            + object.mid(dataAt + length);
                    }
                }
            }
        }
        // Recorded before the object is appended. If a map grows by 40 bytes, all objects after it
        // start 40 bytes later.
        newOffsets[number] = out.size();
        out += object;
    }
    if (!changed)
        return pdf;
    const qint64 newXref = out.size();
    const int size = xref.empty() ? 0 : xref.rbegin()->first + 1;
    out += "xref\n0 " + QByteArray::number(size) + '\n';
    // Rows must be exactly 20 bytes: ten digits, a space, five digits, a space, the letter, a
    // space and a newline. One subsection covers all numbers from 0, so a number the old table
    // skipped gets a free row.
    for (int n = 0; n < size; ++n) {
        const auto e = xref.find(n);
        if (e == xref.end()) {
            out += "0000000000 65535 f \n";
        } else if (e->second.used) {
            out += QByteArray::number(newOffsets[n]).rightJustified(10, '0') + " 00000 n \n";
        } else {
            out += e->second.line + " \n";
        }
    }
    // Object numbers have not changed, so the trailer's references still hold; only the table's
    // position is new.
    out += pdf.mid(trailerAt, startxref - trailerAt);
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

bool restorePdfTextInFile(const QString& path, const PdfTextRecord& record)
{
    // The engine's own output, just written: far below this bound.
    constexpr qint64 kMaxPdfBytes = qint64(1) << 31;
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxPdfBytes);
    if (!bytes)
        return false;
    const std::optional<QByteArray> mended = restorePdfText(*bytes, record);
    if (!mended)
        return false;
    // Nothing to mend counts as success, and the file is not written again.
    if (*mended == *bytes)
        return true;
    return writeFileAtomically(path, *mended);
}

} // namespace k6
