#pragma once
// The programs' small configuration files: "key = value" lines in UTF-8 (with or without a
// byte-order mark) or in UTF-16 with its byte-order mark (as Windows Notepad saves "Unicode").
// Blank lines and lines starting with "#" are skipped; key and value are trimmed, and the value
// is everything after the first "=". A key given twice is reported, never decided silently.
// What the keys mean, and how a program reports a line that is no "key = value", is the
// program's.
#include <QByteArray>
#include <QList>
#include <QString>

namespace k6 {

struct KeyValueLine {
    int line = 0; // 1-based line number in the file
    QString key;
    QString value;
};

struct KeyValueText {
    QList<KeyValueLine> entries; // in file order, each key at its first line only
    QList<int> badLines; // numbers of the lines that are no "key = value"
    QList<KeyValueLine> repeated; // a key given again: the later line (entries has the first)
    bool undecodable = false; // no UTF-8 text and no marked UTF-16 text: nothing was read

    // "line N gives the key "K" again (first on line M)", one per repeated key; empty when
    // there is none.
    QStringList repeatedKeyTexts() const;
};

KeyValueText parseKeyValueText(const QByteArray& bytes);

} // namespace k6
