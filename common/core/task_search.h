#pragma once
// Finding the task files of a customer. A customer is known by its file in Task/Corporation
// ("<part>.txt", the part made by customerNamePart). Its runs are the files
// "*_<part>_*.txt" of the month folders Task/YYYY/MM of a period and of the Task folder
// itself, in the order found. The pattern alone also finds the runs of other customers whose
// names hold "_<part>_" (customer "A" and "X_A"), and long names that differ only beyond the
// cut share a part; so a run belongs to a customer only when its customer field is that
// customer's name.
#include "common/core/task_record.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace k6 {

// The customers of the customer folder: the names of its "*.txt" files without ".txt", in
// file-name order.
QStringList listCustomerParts(const QString& corporationFolder);

// A customer file is a name and its end mark; nothing longer is worth reading.
inline constexpr qint64 kCustomerFileReadLimit = 4096;

// The customer's name as its file stores it (the first field, at most 63 characters as a
// task file's field is read); empty when the file holds none or cannot be read.
QString storedCustomerName(const QString& corporationFolder, QStringView customerPart);

// True when the run's customer field names the customer of that file-name part. Two names
// that differ only beyond the file-name cut share their part, so the run's field is compared
// with the customer's own name as stored (63 characters); only without one, with the part.
bool taskBelongsTo(const TaskRecord& record, QStringView customerPart, QStringView storedName = {});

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
