/*
 * Turns the text of a request's query into checked values, holding no state between calls.
 * parseQuery builds the QUrlQuery that parsePeriod, parseLine and parseRunFilter then read; the
 * last calls parsePeriod first and adds texts, sort key and page to it. Each stops at its first
 * fault, returns nullopt and writes the reason through error, which is used without a null test
 * and so must point to a string.
 */
#include "plant/run_filter.h"

#include <QRegularExpression>

#include <array>
#include <utility>

namespace k6::plant {

namespace {

// The names a request may use for sorting. They are not all the enum's names: "order_no" gives
// RunSort::Order, while the filter text is the parameter "order". A new sort key needs a row here
// and a larger array size.
constexpr std::array<std::pair<const char*, RunSort>, 9> kSortNames { {
    { "started_at", RunSort::StartedAt },
    { "ended_at", RunSort::EndedAt },
    { "line", RunSort::Line },
    { "customer", RunSort::Customer },
    { "order_no", RunSort::Order },
    { "product", RunSort::Product },
    { "operator", RunSort::Operator },
    { "sheets", RunSort::Sheets },
    { "ng", RunSort::Ng },
} };

// One value of the query: absent gives an empty text; a value longer than the bound fails.
bool boundedValue(const QUrlQuery& query, const QString& key, QString* out, QString* error)
{
    // Cleared first, so that an absent key and a refused value both leave an empty text and not
    // the caller's old one.
    out->clear();
    if (!query.hasQueryItem(key))
        return true;
    // Trimmed before it is measured: blanks at the ends do not count, and a value of blanks alone
    // equals an absent one.
    const QString value = query.queryItemValue(key, QUrl::FullyDecoded).trimmed();
    if (value.size() > kMaxFilterChars) {
        *error = QStringLiteral("%1 too long").arg(key);
        return false;
    }
    *out = value;
    return true;
}

} // namespace

std::optional<QDate> parseIsoDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; 2024-02-30 passes it and is refused here as no day of the
    // calendar.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<qint64> parseId(QStringView text)
{
    // At most 15 digits keep the value below 10^15, so the multiplication in the loop cannot
    // overflow a qint64. Refusing a leading 0 refuses 0 itself as well.
    if (text.isEmpty() || text.size() > 15 || text[0] == u'0')
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value >= (qint64(1) << 53))
        return std::nullopt;
    return value;
}

QUrlQuery parseQuery(const QByteArray& encodedQuery)
{
    QByteArray q = encodedQuery;
    // Replaced while the text is still encoded: a real plus sign arrives as %2B and is kept, which
    // it would not be after decoding.
    q.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(q));
}

std::optional<Period> parsePeriod(const QUrlQuery& query, QString* error)
{
    const auto from
        = parseIsoDate(query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded));
    const auto to = parseIsoDate(query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded));
    // A missing key reads as an empty text, which is no date, so it gets the same error as a
    // malformed one.
    if (!from || !to) {
        *error = QStringLiteral("from and to must be dates YYYY-MM-DD");
        return std::nullopt;
    }
    if (*from > *to) {
        *error = QStringLiteral("from is after to");
        return std::nullopt;
    }
    return Period { *from, *to };
}

std::optional<QString> parseLine(const QUrlQuery& query, QString* error)
{
    QString line;
    if (!boundedValue(query, QStringLiteral("line"), &line, error))
        return std::nullopt;
    return line;
}

std::optional<RunFilter> parseRunFilter(const QUrlQuery& query, QString* error)
{
    RunFilter filter;
    const auto period = parsePeriod(query, error);
    if (!period)
        return std::nullopt;
    filter.period = *period;
    if (!boundedValue(query, QStringLiteral("line"), &filter.line, error)
        || !boundedValue(query, QStringLiteral("customer"), &filter.customer, error)
        || !boundedValue(query, QStringLiteral("order"), &filter.order, error))
        return std::nullopt;

    if (query.hasQueryItem(QStringLiteral("sort"))) {
        QString sort = query.queryItemValue(QStringLiteral("sort"), QUrl::FullyDecoded);
        // "-ng" sorts by RunSort::Ng, descending. Without the parameter the defaults of RunFilter
        // stay.
        filter.descending = sort.startsWith(u'-');
        if (filter.descending)
            sort.remove(0, 1);
        bool known = false;
        for (const auto& [name, key] : kSortNames) {
            if (sort == QLatin1String(name)) {
                filter.sort = key;
                known = true;
            }
        }
        // An empty "sort=" matches no name and ends here too; only leaving the key out selects the
        // default.
        if (!known) {
            *error = QStringLiteral("unknown sort");
            return std::nullopt;
        }
    }
    if (query.hasQueryItem(QStringLiteral("page"))) {
        const auto page = parseId(query.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded));
        // parseId gives at least 1, and the upper bound is tested before the narrowing to int, so
        // the cast loses nothing.
        if (!page || *page > kMaxPage) {
            *error = QStringLiteral("page must be a number from 1 to %1").arg(kMaxPage);
            return std::nullopt;
        }
        filter.page = int(*page);
    }
    return filter;
}

} // namespace k6::plant
