/*
 * Turns a customer name into a small text file: customerNamePart shapes the name for the path
 * only, the content carries it as given, and an atomic write puts the file in place.
 */
#include "server/work/customer_file.h"

#include "common/core/name_sanitiser.h"
#include "common/core/safe_file.h"
#include "common/core/utf16_fields.h"

#include <QDir>

namespace k6 {

QString customerFilePath(const QString& customerFolder, QStringView customer)
{
    return QDir(customerFolder).filePath(customerNamePart(customer) + QStringLiteral(".txt"));
}

QByteArray encodeCustomerFile(QStringView customer)
{
    return Utf16FieldWriter().field(customer).bytes();
}

bool writeCustomerFile(const QString& customerFolder, QStringView customer)
{
    return writeFileAtomically(
        customerFilePath(customerFolder, customer), encodeCustomerFile(customer));
}

} // namespace k6
