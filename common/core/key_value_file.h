#pragma once
// The programs' small configuration files: UTF-8 (a byte-order mark is skipped) "key = value"
// lines. Blank lines and lines starting with "#" are skipped; key and value are trimmed, and
// the value is everything after the first "=". What the keys mean, and how a program reports
// a line that is no "key = value", is the program's.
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
    QList<KeyValueLine> entries; // in file order
    QList<int> badLines; // numbers of the lines that are no "key = value"
};

KeyValueText parseKeyValueText(const QByteArray& utf8);

} // namespace k6
