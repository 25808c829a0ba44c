#include "sync/line_files.h"

#include "common/core/utf16_fields.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

namespace k6::sync {

namespace {

bool digitsOnly(QStringView s, qsizetype n)
{
    if (s.size() != n)
        return false;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QStringList subfolders(const QString& folder, qsizetype digits)
{
    QStringList out;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& n : names) {
        if (digitsOnly(n, digits))
            out << QDir(folder).filePath(n);
    }
    return out;
}

QStringList taskFilesIn(const QString& folder)
{
    QStringList out;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& n : names) {
        if (isTaskFileName(n))
            out << QDir(folder).filePath(n);
    }
    return out;
}

} // namespace

bool isTaskFileName(QStringView name)
{
    // YYYYMMDD_hhmmss_ + at least "x" + ".txt"
    if (name.size() < 16 + 1 + 4 || !name.endsWith(u".txt", Qt::CaseInsensitive))
        return false;
    return digitsOnly(name.first(8), 8) && name[8] == u'_' && digitsOnly(name.sliced(9, 6), 6)
        && name[15] == u'_';
}

QStringList taskFilePaths(const QString& taskFolder)
{
    QStringList out;
    for (const QString& year : subfolders(taskFolder, 4)) {
        for (const QString& month : subfolders(year, 2))
            out += taskFilesIn(month);
    }
    out += taskFilesIn(taskFolder);
    return out;
}

QStringList pictureFolders(const QString& imageFolder)
{
    QStringList out;
    for (const QString& station : subfolders(imageFolder, 2)) {
        for (const QString& year : subfolders(station, 4)) {
            for (const QString& month : subfolders(year, 2))
                out << month;
        }
        out << station;
    }
    return out;
}

bool isRegularFile(const QString& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(fsPath(path), ec);
}

qint64 changeTimeNs(const QString& path)
{
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(fsPath(path), ec);
    if (ec)
        return -1;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

qint64 fileClockNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::filesystem::file_time_type::clock::now().time_since_epoch())
        .count();
}

std::optional<QDateTime> taskMoment(const TaskMoment& m)
{
    for (int p = TaskMoment::Year; p <= TaskMoment::Second; ++p) {
        if (!m.has(TaskMoment::Part(p)))
            return std::nullopt;
    }
    const int y = m.part(TaskMoment::Year);
    if (y < 1 || y > 9999)
        return std::nullopt;
    const QDate d(y, m.part(TaskMoment::Month), m.part(TaskMoment::Day));
    const QTime t(m.part(TaskMoment::Hour), m.part(TaskMoment::Minute), m.part(TaskMoment::Second));
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

std::optional<QDate> workDate(const TaskRecord& r)
{
    const int y = r.workDate[0];
    if (y < 1 || y > 9999)
        return std::nullopt;
    const QDate d(y, r.workDate[1], r.workDate[2]);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QDateTime> pictureMoment(const PictureName& s)
{
    if (s.year < 1)
        return std::nullopt;
    const QDate d(s.year, s.monthDay / 100, s.monthDay % 100);
    const QTime t(
        s.time / 10000, s.time / 100 % 100, s.time % 100, s.registration ? 0 : s.millisecond);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

qint64 copiesNumber(const QString& text)
{
    QString plain = text;
    plain.remove(u',');
    return leadingInt(plain);
}

} // namespace k6::sync
