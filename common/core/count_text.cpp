#include "common/core/count_text.h"

namespace k6 {

QString groupedDigits(QStringView digits)
{
    const qsizetype n = digits.size();
    QString out;
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out.append(u',');
        out.append(digits[i]);
    }
    return out;
}

QString groupedCount(qint64 value)
{
    // The magnitude as unsigned, so that the smallest 64-bit value has one too.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const QString digits = groupedDigits(QString::number(magnitude));
    return value < 0 ? u'-' + digits : digits;
}

} // namespace k6
