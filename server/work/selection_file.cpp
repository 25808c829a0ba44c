#include "server/work/selection_file.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"

#include <QFile>

namespace k6 {

namespace {

// The reader looks at no more than this many characters: enough to tell a file of the right
// length from a longer one.
constexpr int kReadLimitChars = 128;
// The largest number of bytes those characters can take (UTF-8 byte-order mark, 4 bytes each).
constexpr qint64 kReadLimitBytes = 3 + 4 * kReadLimitChars;

// Decodes the text as a Unicode text-mode read does: a UTF-16LE or UTF-8 byte-order mark
// selects the encoding; without one the bytes are taken as UTF-16LE (an odd last byte is no
// character). At most kReadLimitChars UTF-16 units are returned.
QString decodeText(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QString text;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        text = QString::fromUtf8(bytes.constData() + 3, n - 3);
    } else {
        const qsizetype start = (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) ? 2 : 0;
        const qsizetype units = (n - start) / 2;
        text.reserve(units);
        for (qsizetype i = 0; i < units; ++i)
            text.append(
                QChar(static_cast<char16_t>(b[start + 2 * i] | (b[start + 2 * i + 1] << 8))));
    }
    if (text.size() > kReadLimitChars)
        text.truncate(kReadLimitChars);
    return text;
}

} // namespace

QByteArray encodeSelectionFile(const StationSelection& selection)
{
    QByteArray out;
    out.reserve(2 + 2 * kSelectionFileChars);
    out.append('\xFF').append('\xFE');
    auto put = [&out](char c) { out.append(c).append('\0'); };
    put(selection.AllSelectedMarker == 1 ? 'A' : '0');
    for (int s = kFirstStation; s <= kLastStation; ++s)
        put(selection.used[s] != 0 ? '1' : '0');
    return out;
}

StationSelection decodeSelectionFile(const QByteArray& content)
{
    StationSelection selection;
    const QString text = decodeText(content);
    if (text.size() != kSelectionFileChars || text[0] != u'A')
        return selection;
    // Flags other than "0" and "1" mean the file was not written by us: restore nothing
    // rather than guess which stations were meant.
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (text[s] != u'0' && text[s] != u'1')
            return selection;
    }
    selection.AllSelectedMarker = 1;
    for (int s = kFirstStation; s <= kLastStation; ++s)
        selection.used[s] = text[s] == u'1' ? 1 : 0;
    return selection;
}

StationSelection ReadSelectionFile(const QString& path)
{
    const std::optional<QByteArray> head = readRegularFile(path, kReadLimitBytes);
    if (!head)
        return {};
    return decodeSelectionFile(*head);
}

bool WriteSelectionFile(const QString& path, const StationSelection& selection)
{
    return writeFileAtomically(path, encodeSelectionFile(selection));
}

} // namespace k6
