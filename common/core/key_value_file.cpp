#include "common/core/key_value_file.h"

#include <QStringList>

namespace k6 {

KeyValueText parseKeyValueText(const QByteArray& utf8)
{
    KeyValueText out;
    QByteArray bytes = utf8;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // trimmed() also takes the CR of a CR LF line.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) {
            out.badLines << i + 1;
            continue;
        }
        out.entries.append({ i + 1, line.left(eq).trimmed(), line.mid(eq + 1).trimmed() });
    }
    return out;
}

} // namespace k6
