/*
 * Works out the new text and caret when characters reach the order-number or the copies edit.
 * Order characters are classified one by one and then inserted, appended, dropped or reported.
 * Copies digits are inserted, after which the text is stripped of commas and grouped anew, with
 * the caret carried over as a count of digits because commas move. The functions that take a
 * longer text feed each step's result into the next.
 */
#include "server/shell/input_rules.h"

#include <QList>

#include <algorithm>

namespace k6 {

namespace {

constexpr int kMaxCopiesDigits = 9;
constexpr QChar kGroupSeparator = u',';

bool isAsciiSymbolDropped(char32_t c)
{
    // The gaps are deliberate for the caller: 45, the hyphen, and the letters and digits have
    // already passed in classifyOrderChar.
    return (c >= 33 && c <= 44) || c == 46 || c == 47 || (c >= 58 && c <= 64)
        || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

QString withoutSeparators(const QString& text)
{
    QString out = text;
    out.remove(kGroupSeparator);
    return out;
}

// Counts characters other than the comma: "1,234" with position 3 gives 2.
int digitsBefore(const QString& text, int pos)
{
    int n = 0;
    for (int i = 0; i < pos && i < text.size(); ++i)
        if (text.at(i) != kGroupSeparator)
            ++n;
    return n;
}

// Position in a grouped text right behind its n-th digit.
int positionAfterDigits(const QString& grouped, int n)
{
    if (n <= 0)
        return 0;
    int seen = 0;
    for (int i = 0; i < grouped.size(); ++i) {
        // The count rises only on non-commas. In "1,234" the first digit gives position 1, ahead
        // of the comma, and the second gives 3; a count beyond the digits gives the end.
        if (grouped.at(i) != kGroupSeparator && ++seen == n)
            return i + 1;
    }
    return int(grouped.size());
}

void orderSelection(const QString& text, int& selStart, int& selEnd)
{
    // Clamped before swapping, so callers can use selEnd - selStart as a length that is never
    // negative and stays inside the text.
    const int size = int(text.size());
    selStart = std::clamp(selStart, 0, size);
    selEnd = std::clamp(selEnd, 0, size);
    if (selStart > selEnd)
        std::swap(selStart, selEnd);
}

QString fromUcs4(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

OrderCharRule classifyOrderChar(char32_t c)
{
    // Control characters pass here as well; applyOrderText sorts them out, since they are keys and
    // not content.
    if (c <= 32 || c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')
        || (c >= u'a' && c <= u'z') || (c >= 127 && c <= 255))
        return { OrderCharAction::Pass, {} };
    if (isAsciiSymbolDropped(c))
        return { OrderCharAction::Ignore, {} };
    // U+FF13 is 3 above U+FF10 and becomes '3'.
    if (c >= 0xFF10 && c <= 0xFF19)
        return { OrderCharAction::Append, QChar(char16_t(u'0' + (c - 0xFF10))) };
    switch (c) {
    case 0x30FC: // katakana prolonged sound mark, typed for a dash by full-width input
    case 0xFF0D:
        return { OrderCharAction::Append, QChar(u'-') };
    case 0xFF0C:
        return { OrderCharAction::Append, QChar(u',') };
    case 0xFF0E:
        return { OrderCharAction::Append, QChar(u'.') };
    case 0xFF0F:
        return { OrderCharAction::Append, QChar(u'/') };
    default:
        return { OrderCharAction::Notice, {} };
    }
}

OrderInput applyOrderText(const QString& text, int selStart, int selEnd, const QString& typed)
{
    OrderInput out;
    out.edit.text = text;
    orderSelection(text, selStart, selEnd);
    out.edit.caret = selEnd;
    // Split by code point, so a character stored as a surrogate pair is judged once and not as two
    // halves.
    const QList<uint> chars = typed.toUcs4();
    for (uint u : chars) {
        const char32_t c = u;
        const OrderCharRule rule = classifyOrderChar(c);
        switch (rule.action) {
        case OrderCharAction::Pass:
            // Control characters are keys (Backspace, Enter), never content.
            if (c < 32 || c == 127)
                break;
            out.edit.text.replace(selStart, selEnd - selStart, fromUcs4(c));
            // The selection is used up by the first inserted character; the next ones go in behind
            // it.
            selStart = selEnd = selStart + int(fromUcs4(c).size());
            out.edit.caret = selEnd;
            out.changed = true;
            break;
        case OrderCharAction::Append:
            // The replacement goes to the end whatever the caret or selection, and later
            // characters follow there. "AB" with the caret at 1 and a typed U+FF11 followed by '2'
            // becomes "AB12".
            out.edit.text.append(rule.replacement);
            selStart = selEnd = int(out.edit.text.size());
            out.edit.caret = selEnd;
            out.changed = true;
            break;
        case OrderCharAction::Ignore:
            break;
        case OrderCharAction::Notice:
            out.notice = true;
            break;
        }
    }
    return out;
}

QChar copiesDigit(char32_t c)
{
    if (c >= u'0' && c <= u'9')
        return QChar(char16_t(c));
    if (c >= 0xFF10 && c <= 0xFF19)
        return QChar(char16_t(u'0' + (c - 0xFF10)));
    return {};
}

QString groupDigits(const QString& digitsOnly)
{
    const qsizetype n = digitsOnly.size();
    if (n <= 3 || n > kMaxCopiesDigits)
        return digitsOnly;
    QString out;
    out.reserve(n + 2);
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes where the digits left are a multiple of three: with 7 digits, before
        // indexes 1 and 4, giving "1,234,567". The input must hold no commas, or they would be
        // counted as digits.
        if (i > 0 && (n - i) % 3 == 0)
            out.append(kGroupSeparator);
        out.append(digitsOnly.at(i));
    }
    return out;
}

CopiesEdit applyCopiesDigit(const QString& text, int selStart, int selEnd, QChar digit)
{
    CopiesEdit out;
    out.edit.text = text;
    orderSelection(text, selStart, selEnd);
    out.edit.caret = selEnd;
    // isDigit also accepts digits of other scripts; the upper bound leaves just '0' to '9'. A null
    // QChar is refused too.
    if (!digit.isDigit() || digit.unicode() > u'9')
        return out;
    // Counted before the selection is replaced, so a text of nine digits takes no more even when
    // part of it is selected.
    if (withoutSeparators(text).size() >= kMaxCopiesDigits)
        return out;
    QString replaced = text;
    replaced.replace(selStart, selEnd - selStart, digit);
    // The added 1 is the new digit. Typing 5 at the end of "1,234" gives "1,2345" with 4 digits
    // before it, so the caret goes behind the fifth digit of "12,345", at 6.
    const int digitsToCaret = digitsBefore(replaced, selStart) + 1;
    out.edit.text = groupDigits(withoutSeparators(replaced));
    out.edit.caret = positionAfterDigits(out.edit.text, digitsToCaret);
    out.accepted = true;
    return out;
}

CopiesEdit applyCopiesText(const QString& text, int selStart, int selEnd, const QString& typed)
{
    CopiesEdit out;
    out.edit.text = text;
    orderSelection(text, selStart, selEnd);
    out.edit.caret = selEnd;
    const QList<uint> chars = typed.toUcs4();
    for (uint u : chars) {
        const QChar digit = copiesDigit(u);
        if (digit.isNull())
            continue;
        // Each step starts from the last accepted text. Pasting "890" behind "1,234,567" takes 8
        // and 9, giving "123,456,789", and stops at 0; accepted stays true, as some digits went
        // in.
        const CopiesEdit step = applyCopiesDigit(out.edit.text, selStart, selEnd, digit);
        if (!step.accepted)
            break; // full: the remaining digits would be refused as well
        out = step;
        selStart = selEnd = step.edit.caret;
    }
    return out;
}

FieldEdit regroupCopies(const QString& text, int caret)
{
    caret = std::clamp(caret, 0, int(text.size()));
    FieldEdit out;
    out.text = groupDigits(withoutSeparators(text));
    // The digits are counted in the old text, where the caret still applies: "1234,5" with the
    // caret at 4 becomes "12,345" with the caret at 5.
    out.caret = positionAfterDigits(out.text, digitsBefore(text, caret));
    return out;
}

} // namespace k6
