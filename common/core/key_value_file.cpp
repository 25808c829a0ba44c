#include "common/core/key_value_file.h"

#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace k6 {

namespace {

// The text of the file by its byte-order mark; UTF-8 without one. Nullopt when the bytes are
// not text in that encoding (a UTF-16 file without its mark is no UTF-8 either).
std::optional<QString> decode(const QByteArray& bytes)
{
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        skip = 2;
    }
    // Half a UTF-16 character at the end is no text.
    if (encoding != QStringDecoder::Utf8 && (bytes.size() - skip) % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    // A NUL is no character of a configuration line: it is what UTF-16 without a mark gives.
    if (decoder.hasError() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

} // namespace

QStringList KeyValueText::repeatedKeyTexts() const
{
    QStringList out;
    for (const KeyValueLine& r : repeated) {
        int first = 0;
        for (const KeyValueLine& e : entries) {
            if (e.key == r.key) {
                first = e.line;
                break;
            }
        }
        out << QStringLiteral("line %1 gives the key \"%2\" again (first on line %3)")
                   .arg(r.line)
                   .arg(r.key)
                   .arg(first);
    }
    return out;
}

KeyValueText parseKeyValueText(const QByteArray& bytes)
{
    KeyValueText out;
    const std::optional<QString> text = decode(bytes);
    if (!text) {
        out.undecodable = true;
        return out;
    }
    const QStringList lines = text->split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // trimmed() also takes the CR of a CR LF line.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            out.badLines << i + 1;
            continue;
        }
        KeyValueLine entry { i + 1, line.left(eq).trimmed(), line.mid(eq + 1).trimmed() };
        bool seen = false;
        for (const KeyValueLine& e : std::as_const(out.entries))
            seen |= e.key == entry.key;
        if (seen)
            out.repeated.append(std::move(entry));
        else
            out.entries.append(std::move(entry));
    }
    return out;
}

} // namespace k6
