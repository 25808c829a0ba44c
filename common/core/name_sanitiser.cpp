#include "common/core/name_sanitiser.h"

#include <array>

namespace k6 {

namespace {

constexpr char16_t kFullWidthLowLine = 0xFF3F;
constexpr char16_t kFullWidthStop = 0xFF0E;
constexpr char16_t kIdeographicSpace = 0x3000;
constexpr char16_t kReplacement = 0xFFFD;
// ASCII 0x21..0x7E and their full-width forms U+FF01..U+FF5E differ by this offset.
constexpr char16_t kFullWidthOffset = 0xFEE0;

// Refused by the file system, or special in the wildcard patterns that readers search for a
// customer's files with ("*_<name>_*.txt"): a "[" there would start a character class.
bool isRefused(char16_t c)
{
    switch (c) {
    case u'[':
    case u']':
    case u'/':
    case u'\\':
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return false;
    }
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The part before the first "." (without trailing spaces) names a device on Windows.
bool isDeviceName(const QString& name)
{
    qsizetype end = name.indexOf(u'.');
    if (end < 0)
        end = name.size();
    while (end > 0 && name[end - 1] == u' ')
        --end;
    const QString stem = name.left(end).toUpper();
    static const std::array<const char*, 4> plain = { "CON", "PRN", "AUX", "NUL" };
    for (const char* p : plain) {
        if (stem == QLatin1String(p))
            return true;
    }
    // Windows takes the superscript digits of Latin-1 for digits here too: COM¹ is COM1.
    const auto isPortDigit = [](QChar c) {
        return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
    };
    if (stem.size() == 4
        && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && isPortDigit(stem[3]))
        return true;
    return false;
}

} // namespace

qsizetype utf8Length(QStringView name)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return bytes;
}

namespace {

// Keeps the longest start of the name that fits the bound, never half of a pair.
void cutToBound(QString& name)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        qsizetype units = 1;
        int size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            units = 2;
            size = 4;
        }
        if (bytes + size > kMaxNamePartBytes)
            break;
        bytes += size;
        i += units;
    }
    name.truncate(i);
}

} // namespace

QString sanitiseNamePart(QStringView name)
{
    QString out = name.toString();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = out[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && out[i + 1].isLowSurrogate())
                ++i;
            else
                out[i] = QChar(kReplacement);
        } else if (QChar::isLowSurrogate(c)) {
            out[i] = QChar(kReplacement);
        } else if (isRefused(c)) {
            out[i] = QChar(char16_t(c + kFullWidthOffset));
        } else if (isControl(c)) {
            out[i] = QChar(kFullWidthLowLine);
        }
    }

    // Runs of dots ("..") and a lone "." could name a parent or the folder itself.
    for (qsizetype i = 0; i < n;) {
        if (out[i] != u'.') {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && out[j] == u'.')
            ++j;
        if (j - i >= 2 || n == 1) {
            for (qsizetype k = i; k < j; ++k)
                out[k] = QChar(kFullWidthStop);
        }
        i = j;
    }

    // The cut may leave a trailing dot or space, or a device name, whose full-width
    // replacement is longer in UTF-8; each round that still overflows cuts further.
    for (;;) {
        cutToBound(out);
        // Windows drops trailing dots and spaces from names.
        for (qsizetype i = out.size() - 1; i >= 0; --i) {
            if (out[i] == u'.')
                out[i] = QChar(kFullWidthStop);
            else if (out[i] == u' ')
                out[i] = QChar(kIdeographicSpace);
            else
                break;
        }
        if (isDeviceName(out))
            out[0] = QChar(char16_t(out[0].unicode() + kFullWidthOffset));
        if (utf8Length(out) <= kMaxNamePartBytes)
            return out;
    }
}

} // namespace k6
