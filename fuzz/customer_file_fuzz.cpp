// libFuzzer target for the customer files: the name read from any bytes becomes a file name
// that stays inside the customer folder, and the file written for it reads back the same name.
#include "common/core/utf16_fields.h"
#include "server/work/customer_file.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = decodeUnicodeText(QByteArrayView(data, qsizetype(size)), 4096);
    const QStringList fields = splitFields(text, 1);
    const QString name = fields.isEmpty() ? QString() : fields.first();

    const QString folder = QStringLiteral("/k6-fuzz/Task/Corporation");
    const QString part = customerNamePart(name);
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")
        || part.contains(u'/') || part.contains(u'\\') || part.contains(QChar(0)))
        std::abort();
    const QString path = QDir::cleanPath(customerFilePath(folder, name));
    if (!path.startsWith(folder + u'/') || path.mid(folder.size() + 1).contains(u'/'))
        std::abort();

    bool control = false;
    for (QChar c : name)
        control = control || c.unicode() < 0x20;
    if (!control) {
        const QStringList back = splitFields(decodeUnicodeText(encodeCustomerFile(name)), 1);
        if (back.size() != 1 || back.first() != name)
            std::abort();
    }
    return 0;
}
