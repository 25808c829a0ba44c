/*
 * Builds the paths under which runs are stored and recognises those names again when folders are
 * listed. taskFilePath joins a folder with the name from taskFileName, while allTaskFiles goes the
 * other way, walking digit-named year and month folders and keeping the names isTaskFileName
 * accepts. Both directions rely on the same fixed 16-character time prefix, so a change to the
 * format must be made in the writer and in the checks together. The functions create nothing on
 * disk and keep no state.
 */
#include "common/core/task_paths.h"

#include "common/core/name_sanitiser.h"

#include <QDir>

namespace k6 {

QString customerNamePart(QStringView customer)
{
    if (customer.isEmpty())
        return QStringLiteral("noname");
    return sanitiseNamePart(customer);
}

QString taskYearFolder(const QString& taskFolder, int year)
{
    return QDir(taskFolder).filePath(QString::asprintf("%04d", year));
}

QString taskMonthFolder(const QString& taskFolder, int year, int month)
{
    return QDir(taskYearFolder(taskFolder, year)).filePath(QString::asprintf("%02d", month));
}

QString taskFileName(const QDateTime& start, QStringView customer, QStringView order)
{
    const QDate d = start.date();
    const QTime t = start.time();
    // Zero padding fixes the underscores at positions 8 and 15, where isTaskFileName expects them,
    // and makes name order follow start time: 5 July 2016, 09:03:07 gives "20160705_090307_".
    return QString::asprintf("%04d%02d%02d_%02d%02d%02d_", d.year(), d.month(), d.day(), t.hour(),
               t.minute(), t.second())
        + customerNamePart(customer) + u'_' + sanitiseNamePart(order) + QStringLiteral(".txt");
}

QString taskFilePath(const QString& taskFolder, const QDateTime& start, QStringView customer,
    QStringView order, bool monthFolderAvailable)
{
    // The folder follows the start date alone, so a run that passes midnight at a month's end
    // stays in the month it began.
    const QString folder = monthFolderAvailable
        ? taskMonthFolder(taskFolder, start.date().year(), start.date().month())
        : taskFolder;
    return QDir(folder).filePath(taskFileName(start, customer, order));
}

bool matchesCustomerPattern(QStringView fileName, QStringView customerPart)
{
    static constexpr QStringView kSuffix = u".txt";
    // An empty part would turn the search text into "__" and match unrelated names, so it matches
    // nothing.
    if (customerPart.isEmpty() || !fileName.endsWith(kSuffix, Qt::CaseInsensitive))
        return false;
    // "*_<part>_*" must lie wholly before the final ".txt".
    const QStringView body = fileName.chopped(kSuffix.size());
    const QString needle = u'_' + customerPart.toString() + u'_';
    return body.contains(needle, Qt::CaseInsensitive);
}

namespace {

bool digitsOnly(QStringView s, qsizetype n)
{
    if (s.size() != n)
        return false;
    // Compares with the ASCII digits; QChar::isDigit would let digits of other scripts through
    // too.
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

QStringList taskFilesIn(const QString& folder)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (isTaskFileName(n))
            out << dir.filePath(n);
    }
    return out;
}

} // namespace

bool isTaskFileName(QStringView name)
{
    // YYYYMMDD_hhmmss_ + at least "x" + ".txt"
    if (name.size() < 16 + 1 + 4 || !name.endsWith(u".txt", Qt::CaseInsensitive))
        return false;
    // The length test above keeps these positions in range. The digits are not checked as a date:
    // "99999999_999999_x.txt" passes.
    return digitsOnly(name.first(8), 8) && name[8] == u'_' && digitsOnly(name.sliced(9, 6), 6)
        && name[15] == u'_';
}

bool isPlainTaskFileName(QStringView name)
{
    if (!isTaskFileName(name) || utf8Length(name) > kMaxFileNameBytes)
        return false;
    // Character by character through the sanitiser: what it maps on its own (separators,
    // reserved, control characters, unpaired surrogates) is refused. Dots and spaces it maps
    // only at the end of a part or in runs, so those are looked at here.
    const QStringView parts = name.sliced(16).chopped(4);
    // The order part ends where ".txt" begins: a dot or space there Windows would drop.
    if (parts.endsWith(u'.') || parts.endsWith(u' '))
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QChar c = parts[i];
        if (c == u'.') {
            if (i + 1 < parts.size() && parts[i + 1] == u'.')
                return false;
            continue;
        }
        if (c == u' ')
            continue;
        // A surrogate pair goes to the sanitiser whole, since either half alone would count as
        // unpaired and be refused.
        const qsizetype n = c.isHighSurrogate() && i + 1 < parts.size() ? 2 : 1;
        const QStringView one = parts.sliced(i, n);
        if (sanitiseNamePart(one) != one)
            return false;
        i += n - 1;
    }
    return true;
}

QStringList numberedSubfolders(const QString& folder, qsizetype digits)
{
    QStringList out;
    const QDir dir(folder);
    for (const QString& n : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (digitsOnly(n, digits))
            out << dir.filePath(n);
    }
    return out;
}

QStringList allTaskFiles(const QString& taskFolder)
{
    QStringList out;
    for (const QString& year : numberedSubfolders(taskFolder, 4)) {
        for (const QString& month : numberedSubfolders(year, 2))
            out += taskFilesIn(month);
    }
    // Holds the files that taskFilePath places here when no month folder is available.
    out += taskFilesIn(taskFolder);
    return out;
}

} // namespace k6
