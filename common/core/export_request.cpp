/*
 * Turns export jobs and history lines into file bytes and back, and names the files that carry
 * them. Encoder and decoder must agree on the field order, since fields carry no names and are
 * told apart by position alone. In both formats only a terminated piece counts: a field without
 * its U+0003 or a line without its LF is dropped.
 */
#include "common/core/export_request.h"

#include "common/core/data_location.h"
#include "common/core/utf16_fields.h"

#include <QDir>

namespace k6 {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);
constexpr char kEtx = '\x03';

// Drops tabs and line ends along with U+0003, as everything below U+0020 goes.
QString withoutControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20)
            out.append(c);
    return out;
}

} // namespace

// With "|" for U+0003, a request reads "CMD4|20240301|090000|20240301|101500|7|A|" after the mark.
// Zero padding keeps a time such as 9:00:00 at six digits.
QByteArray encodeExportRequest(const ExportRequest& r)
{
    QByteArray out = kUtf8Bom;
    out += QString::asprintf("CMD%d%c", int(r.kind), kEtx).toLatin1();
    out += QString::asprintf("%08d%c%06d%c%08d%c%06d%c", r.startDate, kEtx, r.startTime, kEtx,
        r.endDate, kEtx, r.endTime, kEtx)
               .toLatin1();
    out += QString::asprintf("%d%c", r.number, kEtx).toLatin1();
    out += withoutControls(r.text).toUtf8();
    out += kEtx;
    return out;
}

// Works on a local copy, so the caller's request is untouched unless the result is Ok.
RequestRead decodeExportRequest(QByteArrayView bytes, ExportRequest* request)
{
    ExportRequest r;
    if (bytes.startsWith(kUtf8Bom))
        bytes = bytes.sliced(3);
    // Six fields of at most 511 characters and the header never take more bytes than this.
    constexpr qsizetype kMaxBytes = 5 * 4 + 6 * (kMaxRequestFieldChars + 1) * 4;
    // Comes to 20 + 6 × 512 × 4 = 12308 bytes, which bounds the decoding work for an oversized
    // file.
    const QString text = QString::fromUtf8(bytes.first(qMin(bytes.size(), kMaxBytes)));
    if (!text.startsWith(QLatin1String("CMD")) || text.size() < 4 || text[3] < u'1'
        || text[3] > u'6')
        return RequestRead::BadHeader;
    r.kind = RequestKind(text[3].unicode() - u'0');

    // The header is five characters; the fields follow.
    QString field;
    int index = 0;
    // Stops after six fields, ignoring whatever follows. A file that ends early is still Ok, with
    // the remaining fields at their defaults.
    for (qsizetype i = 5; i < text.size() && index < 6; ++i) {
        const QChar c = text[i];
        if (c != QChar(kEtx)) {
            // Checked before appending: 511 characters pass, the next one makes the request
            // unreadable even if no terminator follows.
            if (field.size() >= kMaxRequestFieldChars)
                return RequestRead::Unreadable;
            field.append(c);
            continue;
        }
        switch (index) {
        case 0:
            r.startDate = leadingInt(field);
            break;
        case 1:
            r.startTime = leadingInt(field);
            break;
        case 2:
            r.endDate = leadingInt(field);
            break;
        case 3:
            r.endTime = leadingInt(field);
            break;
        case 4:
            r.number = leadingInt(field);
            break;
        default:
            r.text = field;
            break;
        }
        field.clear();
        ++index;
    }
    *request = r;
    return RequestRead::Ok;
}

QByteArray encodeHistoryList(const QStringList& lines)
{
    QByteArray out = kUtf8Bom;
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

QStringList decodeHistoryList(QByteArrayView bytes)
{
    if (bytes.startsWith(kUtf8Bom))
        bytes = bytes.sliced(3);
    const QString text = QString::fromUtf8(bytes);
    QStringList lines;
    qsizetype begin = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), begin);
        if (end < 0)
            break; // what follows the last LF is no line
        qsizetype stop = end;
        // The test against begin keeps an empty line from looking at a character before its own
        // start. "A\r\n\nB" gives "A" and an empty line.
        if (stop > begin && text[stop - 1] == QLatin1Char('\r'))
            --stop;
        lines.append(text.mid(begin, stop - begin));
        begin = end + 1;
    }
    return lines;
}

QString requestFilePath(const QString& base)
{
    return QDir(dataRootUnder(base)).filePath(QStringLiteral("Setting/cmd.txt"));
}

QString historyListFilePath(const QString& base)
{
    return QDir(dataRootUnder(base)).filePath(QStringLiteral("Setting/cmd_rireki_list.txt"));
}

QString workRecordFolderIn(const QString& documents)
{
    return QDir(documents).filePath(QStringLiteral("作業記録"));
}

} // namespace k6
