/*
 * Turns key = value text into a checked maintenance configuration or a one-sentence problem.
 * readMaintenanceConfig() loads the file and passes its bytes to parseMaintenanceConfig(), which
 * checks encoding, line form and repeated keys first, then each value's range, and last that no
 * key is absent. The first problem ends the parse, so a caller gets a complete configuration or
 * nullopt with the problem set. The problem pointer is written without a check and must not be
 * null.
 */
#include "plant/retention_settings.h"

#include "common/core/key_value_file.h"
#include "common/core/regular_file.h"

#include <QRegularExpression>

namespace k6::plant {

namespace {

// Decimal gigabytes, not 2^30 bytes; nine decimals of one are therefore exactly one byte.
constexpr qint64 kBytesPerGb = 1000000000;
constexpr qint64 kMinPictureBytes = kBytesPerGb / 1000; // 0.001 GB
constexpr qint64 kMaxPictureGb = 1000000;

// Every key listed here must be present. A new key needs an entry here, a branch in
// parseMaintenanceConfig() and a place in its unknown-key message.
const char* const kKeys[] = { "conninfo", "keep_pictures_months", "keep_pictures_gb",
    "keep_runs_years", "keep_log_years" };

// Takes plain digits only, so a sign or an empty value is refused, and six digits at most, so that
// toInt() cannot overflow. Both bounds are included.
std::optional<int> wholeNumber(const QString& text, int low, int high)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int n = text.toInt();
    if (n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

// At most nine decimals, so that the limit is a whole number of bytes.
std::optional<qint64> gigabytesToBytes(const QString& text)
{
    // Digits are required on both sides of a point, so ".5" and "5." are refused.
    static const QRegularExpression number(QStringLiteral("^([0-9]{1,7})(?:\\.([0-9]{1,9}))?$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 whole = m.captured(1).toLongLong();
    // The decimals are padded as text, which avoids floating-point rounding: "1.5" gives 1 and
    // 500000000, so 1,500,000,000 bytes. Without decimals the padding yields nine zeros, so the
    // fraction is 0.
    const qint64 fraction = m.captured(2).leftJustified(9, u'0').toLongLong();
    // Exactly 1000000 passes; 1000000.000000001 does not.
    if (whole > kMaxPictureGb || (whole == kMaxPictureGb && fraction > 0))
        return std::nullopt;
    const qint64 bytes = whole * kBytesPerGb + fraction;
    // Zero is refused here too, so it cannot be used to mean no limit.
    if (bytes < kMinPictureBytes)
        return std::nullopt;
    return bytes;
}

namespace {

QString outOfRange(const QString& key, const QString& value, const char* range)
{
    return QStringLiteral("%1 = %2 is out of range (%3)").arg(key, value, QLatin1String(range));
}

} // namespace

std::optional<MaintenanceConfig> parseMaintenanceConfig(const QByteArray& bytes, QString* problem)
{
    const KeyValueText text = parseKeyValueText(bytes);
    if (text.undecodable) {
        *problem
            = QStringLiteral("the configuration is neither UTF-8 nor UTF-16 with its byte-order"
                             " mark");
        return std::nullopt;
    }
    if (!text.badLines.isEmpty()) {
        *problem = QStringLiteral("line %1 of the configuration is not key = value")
                       .arg(text.badLines.first());
        return std::nullopt;
    }
    // Repeats are refused before the loop, which would otherwise let the last value win silently.
    if (const QStringList repeated = text.repeatedKeyTexts(); !repeated.isEmpty()) {
        *problem = repeated.first();
        return std::nullopt;
    }
    MaintenanceConfig config;
    QStringList seen;
    for (const KeyValueLine& e : text.entries) {
        const QString& v = e.value;
        if (e.key == u"conninfo") {
            config.conninfo = v;
        } else if (e.key == u"keep_pictures_months") {
            const auto n = wholeNumber(v, kMinPictureMonths, kMaxPictureMonths);
            if (!n) {
                *problem = outOfRange(e.key, v, "a whole number of months from 2 to 600");
                return std::nullopt;
            }
            config.settings.keepPicturesMonths = *n;
        } else if (e.key == u"keep_pictures_gb") {
            const auto b = gigabytesToBytes(v);
            if (!b) {
                *problem = outOfRange(e.key, v, "0.001 to 1000000 GB, at most nine decimals");
                return std::nullopt;
            }
            config.settings.keepPicturesBytes = *b;
            // The text is kept beside the byte count, so that 1.50 can be shown again as 1.50.
            config.settings.keepPicturesGb = v;
        } else if (e.key == u"keep_runs_years" || e.key == u"keep_log_years") {
            const auto n = wholeNumber(v, kMinYears, kMaxYears);
            if (!n) {
                *problem = outOfRange(e.key, v, "a whole number of years from 1 to 100");
                return std::nullopt;
            }
            (e.key == u"keep_runs_years" ? config.settings.keepRunsYears
                                         : config.settings.keepLogYears)
                = *n;
        } else {
            *problem = QStringLiteral("line %1: unknown key \"%2\" (the keys are conninfo,"
                                      " keep_pictures_months, keep_pictures_gb, keep_runs_years"
                                      " and keep_log_years)")
                           .arg(e.line)
                           .arg(e.key);
            return std::nullopt;
        }
        seen << e.key;
    }
    // No setting falls back to a default: a file without one of the keys is refused, so how long
    // data is kept is always stated.
    for (const char* key : kKeys) {
        if (!seen.contains(QLatin1String(key))) {
            *problem = QStringLiteral("the configuration lacks %1").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    // The loop above proves only that the key is there; its value may still be empty.
    if (config.conninfo.isEmpty()) {
        *problem = QStringLiteral("conninfo is empty");
        return std::nullopt;
    }
    return config;
}

std::optional<MaintenanceConfig> readMaintenanceConfig(const QString& path, QString* problem)
{
    // The call yields no reason when it fails, so every failure to read gets the same message.
    const std::optional<QByteArray> bytes = readRegularFile(path, 64 * 1024);
    if (!bytes) {
        *problem = QStringLiteral("cannot read %1").arg(path);
        return std::nullopt;
    }
    return parseMaintenanceConfig(*bytes, problem);
}

} // namespace k6::plant
