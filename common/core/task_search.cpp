#include "common/core/task_search.h"

#include "common/core/calendar.h"
#include "common/core/task_paths.h"

#include <QDir>

namespace k6 {

QStringList listCustomerParts(const QString& corporationFolder)
{
    QStringList parts;
    const QStringList names = QDir(corporationFolder)
                                  .entryList({ QStringLiteral("*.txt") },
                                      QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (name.size() > 4)
            parts.append(name.chopped(4));
    }
    return parts;
}

bool taskBelongsTo(const TaskRecord& record, QStringView customerPart)
{
    return customerNamePart(record.customer())
        == customerNamePart(
            customerPart.first(std::min<qsizetype>(customerPart.size(), kTaskFieldChars)));
}

TaskFolderIndex::TaskFolderIndex(QString taskFolder)
    : m_taskFolder(std::move(taskFolder))
{
}

const QStringList& TaskFolderIndex::namesIn(const QString& folder)
{
    auto it = m_listings.find(folder);
    if (it == m_listings.end()) {
        it = m_listings.insert(folder,
            QDir(folder).entryList({ QStringLiteral("*.txt") },
                QDir::Files | QDir::Hidden | QDir::System, QDir::Name));
    }
    return *it;
}

QStringList TaskFolderIndex::customerFiles(QStringView customerPart, qint64 fromDate, qint64 toDate)
{
    QStringList found;
    auto search = [&](const QString& folder) {
        const QStringList& names = namesIn(folder);
        for (const QString& name : names) {
            if (matchesCustomerPattern(name, customerPart))
                found.append(QDir(folder).filePath(name));
        }
    };
    for (const YearMonth& ym : periodMonths(fromDate, toDate))
        search(taskMonthFolder(m_taskFolder, ym.year, ym.month));
    search(m_taskFolder);
    return found;
}

} // namespace k6
