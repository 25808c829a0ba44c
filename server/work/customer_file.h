#pragma once
// One file per customer ever registered, in Task/Corporation. Its name is the customer
// name made safe for a file name; the history page lists customers by these names.
#include "common/core/task_paths.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace k6 {

// "<customer>.txt" in the customer folder.
QString customerFilePath(const QString& customerFolder, QStringView customer);
// BOM, the customer name (empty for noname.txt), U+0003.
QByteArray encodeCustomerFile(QStringView customer);
// Creates or replaces the customer's file; false when it cannot be written.
bool writeCustomerFile(const QString& customerFolder, QStringView customer);

} // namespace k6
