#pragma once
// Finding the task files of a customer. A customer is known by its file in Task/Corporation
// ("<part>.txt", the part made by customerNamePart). Its runs are the files
// "*_<part>_*.txt" of the month folders Task/YYYY/MM of a period and of the Task folder
// itself, in the order found. The pattern alone also finds the runs of other customers whose
// names hold "_<part>_" (customer "A" and "X_A"), so a run belongs to a customer only when
// its customer field, made a file-name part the same way, is that customer's part.
#include "common/core/task_record.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace k6 {

// The customers of the customer folder: the names of its "*.txt" files without ".txt", in
// file-name order.
QStringList listCustomerParts(const QString& corporationFolder);

// True when the run's customer field names the customer of that file-name part. Only the
// first 63 characters of a field are read, so a longer name is compared on those.
bool taskBelongsTo(const TaskRecord& record, QStringView customerPart);

// Lists each folder once (file names in name order) for any number of searches.
class TaskFolderIndex {
public:
    explicit TaskFolderIndex(QString taskFolder);

    const QString& taskFolder() const { return m_taskFolder; }
    // Files matching "*_<part>_*.txt": the months of the period (from-month on, months
    // spanned + 1 of them), then the Task folder. Full paths in the order found.
    QStringList customerFiles(QStringView customerPart, qint64 fromDate, qint64 toDate);
    // The same for many customers in one pass over each listing: element i holds the files
    // of customerParts[i], as customerFiles would give them.
    QList<QStringList> customersFiles(
        const QStringList& customerParts, qint64 fromDate, qint64 toDate);

private:
    const QStringList& namesIn(const QString& folder);

    QString m_taskFolder;
    QHash<QString, QStringList> m_listings;
};

} // namespace k6
