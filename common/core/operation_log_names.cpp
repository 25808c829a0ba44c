/*
 * Builds and takes apart the names of the daily logs and builds the paths of their month folders.
 * fileName pads the number to two digits, while parseFileName takes one to nine, so "_2" reads the
 * same as "_02".
 */
#include "common/core/operation_log_names.h"

#include <QDir>

namespace k6::oplog {

namespace {
const QLatin1StringView kPrefix("master_log_");
const QLatin1StringView kSuffix(".txt");
constexpr int kMaxNumberDigits = 9;

// Needed before toInt, which alone would also accept a sign; an empty view fails too.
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
    // fixed is 11 + 8 + 1 + 4 = 24, so names of 25 to 33 characters pass, and a number of at most
    // nine digits fits an int.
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

} // namespace k6::oplog
