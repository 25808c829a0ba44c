#include "server/shell/operation_log.h"

#include "common/core/count_text.h"
#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "server/shell/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace k6 {

namespace oplog {

int lastFileNumber(const QString& folder, const QDate& day)
{
    const QString pattern
        = QString::asprintf("master_log_%04d%02d%02d_*.txt", day.year(), day.month(), day.day());
    int last = 0;
    const QStringList names
        = QDir(folder).entryList({ pattern }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        QDate d;
        int n = 0;
        if (parseFileName(name, &d, &n) && d == day && n > last)
            last = n;
    }
    return last;
}

QString entry(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString workRegistered(const QString& customer, const QString& order, const QString& product,
    const QString& operatorName, const QString& copies)
{
    return entry(texts::kLogWorkRegistered).arg(customer, order, product, operatorName, copies);
}

QString runStarted(const QString& taskFileName)
{
    return entry(texts::kLogRunStarted).arg(taskFileName);
}

QString runEnded(qint64 inspected, qint64 ng)
{
    return entry(texts::kLogRunEnded).arg(groupedCount(inspected), groupedCount(ng));
}

QString parametersSent(const std::array<int, 7>& v)
{
    return QString::asprintf(texts::kLogParameters, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

QString runDeleted(const QString& taskFileName)
{
    return entry(texts::kLogRunDeleted).arg(taskFileName);
}

} // namespace oplog

namespace {
const QByteArray kBom("\xFF\xFE", 2);
const QByteArray kLineEnd("\r\0\n\0", 4);
// A day that somehow holds this many unusable files is not worth more attempts per entry.
constexpr int kMaxSkippedFiles = 8;
} // namespace

OperationLog::OperationLog(const Clock& clock)
    : m_clock(clock)
{
}

void OperationLog::open(const QString& masterFolder, bool masterReady)
{
    m_master = masterFolder;
    m_ready = masterReady && !masterFolder.isEmpty();
    m_day = QDate();
    if (m_ready)
        startDay(m_clock.localNow().date());
}

QString OperationLog::currentFile() const
{
    if (!m_ready || m_folder.isEmpty())
        return QString();
    return QDir(m_folder).filePath(oplog::fileName(m_day, m_number));
}

void OperationLog::startDay(const QDate& day)
{
    m_day = day;
    // The month folder is made when the month begins while the program runs; when it cannot
    // be made, the day's files go into the master folder.
    const QString year = QDir(m_master).filePath(QString::asprintf("%04d", day.year()));
    const QString month = oplog::monthFolder(m_master, day.year(), day.month());
    if (isDirectory(month) || (ensureDirectory(year) && ensureDirectory(month)))
        m_folder = month;
    else
        m_folder = m_master;
    m_number = qMax(1, oplog::lastFileNumber(m_folder, day));
}

bool OperationLog::appendTo(const QString& path, const QByteArray& line, bool* retry)
{
    *retry = false;
    QFile file;
    // A link or anything else but a regular file in the log's place is skipped like a full
    // file: the entry goes to a successor of our own.
    if (!openRegularForAppending(file, path)) {
        const QFileInfo entry(path);
        *retry = entry.isSymLink() || entry.exists();
        return false;
    }
    const qint64 size = file.size();
    bool clean = size == 0;
    if (size == 2 || (size >= 4 && size % 2 == 0)) {
        file.seek(size - (size == 2 ? 2 : 4));
        const QByteArray tail = file.read(size == 2 ? 2 : 4);
        clean = tail == (size == 2 ? kBom : kLineEnd);
    }
    // A full file, or one whose last line was torn (a failed write, a foreign file), gets a
    // successor: appending there would glue this entry to the broken line.
    if (size >= oplog::kFileLimit || !clean) {
        *retry = true;
        return false;
    }
    const QByteArray bytes = size == 0 ? kBom + line : line;
    // Append mode is emulated by a seek on some platforms; go back to the end after the look.
    file.seek(size);
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// A day's entries that could not be written, at most this many (a disk that stays full
// for a whole shift would otherwise fill the memory instead).
constexpr size_t kMaxWaitingEntries = 4096;

bool OperationLog::write(const QByteArray& line)
{
    for (int i = 0; i <= kMaxSkippedFiles; ++i) {
        bool retry = false;
        if (appendTo(currentFile(), line, &retry))
            return true;
        if (!retry)
            return false;
        ++m_number;
    }
    return true; // no usable file at all: the entry is given up, as before
}

void OperationLog::record(int station, const QString& text)
{
    if (!m_ready)
        return;
    const QDateTime now = m_clock.localNow();
    if (now.date() != m_day)
        startDay(now.date());
    if (m_waiting.size() < kMaxWaitingEntries)
        m_waiting.push_back({ now.date(), oplog::entryBytes(now.time(), station, text) });
    // In order: an entry kept for want of room goes before the ones after it.
    while (!m_waiting.empty()) {
        if (m_waiting.front().day == m_day && !write(m_waiting.front().line))
            return;
        m_waiting.pop_front();
    }
}

} // namespace k6
