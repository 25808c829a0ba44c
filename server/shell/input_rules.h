#pragma once
// What typed characters do to the two edits of the work page whose contents must stay plain:
// the order number (half-width letters, digits and a few signs) and the copies count (at most
// nine digits, shown grouped by three). Pure functions, so the event filter only applies them.
#include <QChar>
#include <QString>

namespace k6 {

enum class OrderCharAction {
    Pass, // the edit takes the character itself
    Ignore, // dropped without a word
    Append, // a half-width replacement goes to the end of the text
    Notice, // dropped, and the operator is told to type half-width characters
};

struct OrderCharRule {
    OrderCharAction action = OrderCharAction::Pass;
    QChar replacement; // set for Append
};

OrderCharRule classifyOrderChar(char32_t c);

// A text and where its caret goes.
struct FieldEdit {
    QString text;
    int caret = 0;
};

// Result of typing, pasting or committing a piece of text into the order-number edit, one
// character after the other as if typed. Characters that ask for the notice are dropped, so
// the text only ever holds what the rules let in.
struct OrderInput {
    FieldEdit edit;
    bool changed = false;
    bool notice = false;
};

OrderInput applyOrderText(const QString& text, int selStart, int selEnd, const QString& typed);

// Half-width digit for '0'-'9' and U+FF10-U+FF19, else a null QChar.
QChar copiesDigit(char32_t c);

// 1 to 3 digits unchanged, 4 to 9 grouped by three from the right with ",", 10 or more
// unchanged (no separators).
QString groupDigits(const QString& digitsOnly);

// One digit typed into the copies edit: refused (accepted false) when the text already holds
// nine or more digits; otherwise the selection is replaced, the text regrouped
// and the caret put after the new digit.
struct CopiesEdit {
    bool accepted = false;
    FieldEdit edit;
};

CopiesEdit applyCopiesDigit(const QString& text, int selStart, int selEnd, QChar digit);

// A piece of text (paste, input-method commit) into the copies edit: its digits are typed one
// after the other, everything else is dropped, as the digits-only edit would.
CopiesEdit applyCopiesText(const QString& text, int selStart, int selEnd, const QString& typed);

// Enter in the copies edit: commas removed and the digits regrouped; the caret stays behind
// the same number of digits.
FieldEdit regroupCopies(const QString& text, int caret);

} // namespace k6
