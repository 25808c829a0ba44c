#include "common/core/operation_log_reader.h"

#include "common/core/operation_log_names.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace k6::oplog {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// A period longer than this many months is cut (a hundred years of logs).
constexpr int kMaxMonths = 1200;

int digit(QChar c)
{
    return (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : -1;
}

int twoDigits(QStringView s, int at)
{
    const int hi = digit(s[at]), lo = digit(s[at + 1]);
    return (hi < 0 || lo < 0) ? -1 : hi * 10 + lo;
}

// The files of one folder whose names carry a date within [fromDate, toDate]; with yearMonth
// set, only those of that month (a month folder holds only its own days).
void collect(const QString& folder, int fromDate, int toDate, int yearMonth, int source,
    QList<std::pair<int, OperationLogFile>>& out)
{
    const QStringList names = QDir(folder).entryList(
        { QStringLiteral("master_log_*.txt") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        QDate day;
        int number = 0;
        if (!parseFileName(name, &day, &number))
            continue;
        const int date = day.year() * 10000 + day.month() * 100 + day.day();
        if (date < fromDate || date > toDate)
            continue;
        if (yearMonth != 0 && date / 100 != yearMonth)
            continue;
        out.append({ source, OperationLogFile { date, number, QDir(folder).filePath(name) } });
    }
}

} // namespace

bool parseEntryLine(QStringView line, int* time, int* station, QString* text)
{
    // hh:mm:ss \t NN \t text
    if (line.size() < 12 || line[2] != u':' || line[5] != u':' || line[8] != u'\t'
        || line[11] != u'\t')
        return false;
    const int h = twoDigits(line, 0), m = twoDigits(line, 3), s = twoDigits(line, 6);
    const int st = twoDigits(line, 9);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || st < 0)
        return false;
    const QStringView rest = line.mid(12);
    for (QChar c : rest) {
        // The writer never leaves a control character in the text.
        if (c.unicode() < 0x20)
            return false;
    }
    *time = h * 10000 + m * 100 + s;
    *station = st;
    *text = rest.toString();
    return true;
}

QList<OperationLogFile> filesOfPeriod(const QString& master, int fromDate, int toDate)
{
    QList<std::pair<int, OperationLogFile>> found;
    if (master.isEmpty() || fromDate > toDate)
        return {};
    int year = fromDate / 10000, month = fromDate / 100 % 100;
    const int lastYearMonth = toDate / 100;
    for (int i = 0; i < kMaxMonths && year * 100 + month <= lastYearMonth; ++i) {
        collect(monthFolder(master, year, month), fromDate, toDate, year * 100 + month, 0, found);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    // Days whose month folder could not be made went into the master folder itself.
    collect(master, fromDate, toDate, 0, 1, found);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.second.date != b.second.date)
            return a.second.date < b.second.date;
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.number < b.second.number;
    });
    QList<OperationLogFile> files;
    files.reserve(found.size());
    for (auto& [source, file] : found)
        files.append(std::move(file));
    return files;
}

void readFile(const OperationLogFile& file, const std::function<bool(OperationEntry&)>& take)
{
    QFile f(file.path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    OperationEntry entry;
    entry.date = file.date;
    QString line;
    bool overlong = false; // the line is past kMaxLineUnits and is being skipped to its end
    bool lastCR = false;
    bool first = true;
    // One UTF-16 unit; false when take asked to stop.
    auto feed = [&](char16_t u) {
        if (first) {
            first = false;
            if (u == 0xFEFF)
                return true;
        }
        if (u == u'\n' && lastCR) {
            lastCR = false;
            ++entry.line;
            const bool wasOverlong = overlong;
            overlong = false;
            if (!wasOverlong) {
                line.chop(1);
                const bool parsed = parseEntryLine(line, &entry.time, &entry.station, &entry.text);
                line.clear();
                if (parsed && !take(entry))
                    return false;
            }
            line.clear();
            return true;
        }
        lastCR = u == u'\r';
        if (overlong)
            return true;
        if (line.size() >= kMaxLineUnits) {
            overlong = true;
            line.clear();
            return true;
        }
        line.append(QChar(u));
        return true;
    };
    int oddByte = -1; // a unit split between two reads
    for (;;) {
        const QByteArray chunk = f.read(kChunkBytes);
        if (chunk.isEmpty())
            return; // what is left in line had no CR LF: a torn line
        const uchar* p = reinterpret_cast<const uchar*>(chunk.constData());
        const qsizetype n = chunk.size();
        qsizetype i = 0;
        if (oddByte >= 0) {
            if (!feed(char16_t(oddByte | (p[0] << 8))))
                return;
            oddByte = -1;
            i = 1;
        }
        for (; i + 1 < n; i += 2) {
            if (!feed(char16_t(p[i] | (p[i + 1] << 8))))
                return;
        }
        if (i < n)
            oddByte = p[i];
    }
}

} // namespace k6::oplog
