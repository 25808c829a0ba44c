/*
 * Builds and parses the names of the daily log files and encodes their entry lines. Parsing is
 * lenient about the zeros in front of the file number, while the path check also rebuilds the name
 * and month folder from the parsed values and demands an exact match.
 */
#include "common/core/operation_log_names.h"

#include <QDir>

namespace k6::oplog {

namespace {
const QLatin1StringView kPrefix("master_log_");
const QLatin1StringView kSuffix(".txt");
// Nine digits fit an int, so the conversion can't overflow.
constexpr int kMaxNumberDigits = 9;

// Accepts ASCII digits only, and refuses an empty text.
bool allDigits(QStringView s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !s.isEmpty();
}
} // namespace

QString fileName(const QDate& day, int number)
{
    return QString::asprintf(
        "master_log_%04d%02d%02d_%02d.txt", day.year(), day.month(), day.day(), number);
}

bool parseFileName(const QString& name, QDate* day, int* number)
{
    // master_log_YYYYMMDD_N.txt
    const qsizetype fixed = kPrefix.size() + 8 + 1 + kSuffix.size();
    // The fixed part is 24 characters, so names of 25 to 33 pass. This leaves at least one digit
    // for the number and keeps the indexing below in range.
    if (name.size() <= fixed || name.size() > fixed + kMaxNumberDigits)
        return false;
    if (!name.startsWith(kPrefix) || !name.endsWith(kSuffix))
        return false;
    const QStringView date = QStringView(name).mid(kPrefix.size(), 8);
    const QStringView num = QStringView(name).mid(kPrefix.size() + 9, name.size() - fixed);
    if (!allDigits(date) || name[kPrefix.size() + 8] != u'_' || !allDigits(num))
        return false;
    const int ymd = date.toInt();
    const QDate d(ymd / 10000, ymd / 100 % 100, ymd % 100);
    const int n = num.toInt();
    // QDate refuses days such as 30 February.
    if (!d.isValid() || n < 1)
        return false;
    if (day)
        *day = d;
    if (number)
        *number = n;
    return true;
}

QString monthFolder(const QString& master, int year, int month)
{
    return QDir(master).filePath(QString::asprintf("%04d/%02d", year, month));
}

QString cleanText(QString text)
{
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

QByteArray entryBytes(const QTime& time, int station, const QString& text)
{
    const QString line = QString::asprintf("%02d:%02d:%02d\t%02d\t", time.hour(), time.minute(),
                             time.second(), station)
        + cleanText(text) + QStringLiteral("\r\n");
    QByteArray out;
    out.reserve(line.size() * 2);
    // Each UTF-16 unit goes out low byte first: "A" becomes 41 00. Surrogate pairs stay intact as
    // two units.
    for (QChar c : line)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

bool isDayFilePath(QStringView relative, QDate* day)
{
    const qsizetype slash = relative.lastIndexOf(u'/');
    const QString name = relative.sliced(slash + 1).toString();
    QDate d;
    int number = 0;
    // Rebuilding the name refuses other spellings of a number: "_1" and "_001" both parse as 1,
    // but fileName() writes "_01".
    if (!parseFileName(name, &d, &number) || fileName(d, number) != name)
        return false;
    // A file of 3 January 2027 may stand only in "2027/01" or directly in the master folder.
    if (slash >= 0 && relative.first(slash) != QString::asprintf("%04d/%02d", d.year(), d.month()))
        return false;
    if (day)
        *day = d;
    return true;
}

} // namespace k6::oplog
