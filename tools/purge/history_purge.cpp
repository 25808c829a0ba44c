#include "tools/purge/history_purge.h"

#include "common/platform/platform.h"
#include "common/platform/trash.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace k6::purge {

namespace {

QString twoDigits(int n)
{
    return QString::asprintf("%02d", n);
}

// The bytes of the regular files under a folder; links are neither counted nor followed.
qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

HistoryPurge::HistoryPurge(const QString& dataRoot, Hooks hooks)
    : m_root(QDir::cleanPath(dataRoot))
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.moveToTrash)
        m_hooks.moveToTrash = [](const QString& path) { return platform::moveToTrash(path); };
    if (!m_hooks.emptyTrash)
        m_hooks.emptyTrash = [](const QString& root) { platform::emptyTrashUnder(root); };
}

int HistoryPurge::progressDivisor(const YearMonth& last)
{
    const int n = last.year >= kFirstPurgeYear
        ? (last.year - (kFirstPurgeYear - 1)) * 12 + last.month
        : last.month;
    return std::max(2, 3 * n / 2);
}

bool HistoryPurge::step()
{
    if (m_hooks.pumpOne)
        m_hooks.pumpOne();
    return m_cancel != 0;
}

void HistoryPurge::purgeMonthFolder(const QString& path, int levels)
{
    using platform::EntryKind;
    // The common case, nothing there, costs this one lookup.
    const EntryKind kind = platform::entryKindNoFollow(path);
    if (kind != EntryKind::Folder && kind != EntryKind::Link)
        return;
    // Every folder between the data root and the month must be a real folder: through a link
    // the month would lie outside the data root.
    QString parent = path;
    for (int i = 0; i < levels; ++i)
        parent = QFileInfo(parent).path();
    if (!platform::isRealFolderUnder(QFileInfo(path).path(), QFileInfo(parent).path()))
        return;
    bool removed = false;
    const qint64 bytes = kind == EntryKind::Folder ? folderBytes(path) : 0;
    if (kind == EntryKind::Folder)
        removed = m_hooks.moveToTrash(path);
    else if (QFileInfo(path).isDir())
        removed = platform::removeWithoutFollowing(path); // the link only, never its target
    if (removed) {
        ++m_deletions;
        m_freedBytes += bytes;
    }
}

QString HistoryPurge::sizeText(qint64 bytes)
{
    constexpr double kKilo = 1024.0;
    const double b = double(std::max<qint64>(0, bytes));
    if (b >= kKilo * kKilo * kKilo)
        return QString::asprintf("%.1f GB", b / (kKilo * kKilo * kKilo));
    if (b >= kKilo * kKilo)
        return QString::asprintf("%.1f MB", b / (kKilo * kKilo));
    return QString::asprintf("%.0f KB", std::ceil(b / kKilo));
}

HistoryPurge::Outcome HistoryPurge::run(const YearMonth& last)
{
    if (m_running)
        return Outcome::Ignored;
    m_running = true;
    m_cancel = 0;
    m_deletions = 0;
    m_freedBytes = 0;
    auto progress = [this](int value) {
        if (m_hooks.setProgress)
            m_hooks.setProgress(value);
    };
    const int divisor = progressDivisor(last);
    progress(100);

    QString stations[kPurgeStations + 1];
    for (int k = 1; k <= kPurgeStations; ++k)
        stations[k] = twoDigits(k);
    const QDir root(m_root);
    const QString image = root.filePath(QStringLiteral("Image")) + QLatin1Char('/');
    const QString log = root.filePath(QStringLiteral("Log")) + QLatin1Char('/');
    const QString task = root.filePath(QStringLiteral("Task")) + QLatin1Char('/');
    const QString operationLog = log + QStringLiteral("Master/");

    int monthsBegun = 0;
    auto walkMonth = [&](int year, int month) {
        if (step())
            return false;
        ++monthsBegun;
        progress(monthsBegun * 100 / divisor);
        const QString yearMonth
            = QString::asprintf("%04d", year) + QLatin1Char('/') + twoDigits(month);
        const QString taskMonth = task + yearMonth;
        for (int k = 1; k <= kPurgeStations; ++k) {
            if (step())
                return false;
            const QString stationMonth = stations[k] + QLatin1Char('/') + yearMonth;
            purgeMonthFolder(image + stationMonth, 3);
            purgeMonthFolder(log + stationMonth, 3);
            purgeMonthFolder(taskMonth, 2);
        }
        // The operation log keeps its months under Log/Master, not per station; its old
        // months go with the rest of the period's history.
        purgeMonthFolder(operationLog + yearMonth, 3);
        return true;
    };
    auto walkYear = [&](int year, int lastMonth) {
        if (step())
            return false;
        for (int month = 1; month <= std::min(lastMonth, 12); ++month)
            if (!walkMonth(year, month))
                return false;
        return true;
    };

    bool whole = true;
    for (int year = kFirstPurgeYear; whole && year < last.year; ++year)
        whole = walkYear(year, 12);
    if (whole)
        whole = walkYear(last.year, last.month);

    m_running = false;
    if (!whole) {
        progress(0);
        return Outcome::Cancelled;
    }
    // Always: a run that was ended while emptying (or before it) left our entries in the
    // trash, and this run may have found nothing left to delete.
    m_hooks.emptyTrash(m_root);
    progress(100);
    return Outcome::Completed;
}

} // namespace k6::purge
