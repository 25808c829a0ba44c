#pragma once
// The parameters of the plant view's questions, read from a request's query and checked before
// any of them reaches the database: dates are real dates, sort keys come from a fixed list,
// numbers are bounded, texts are bounded in length. Every value goes to the database as a
// parameter, never as SQL text.
#include <QDate>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace k6::plant {

inline constexpr int kRunsPageSize = 50;
inline constexpr int kMaxPage = 100000;
inline constexpr int kMaxFilterChars = 200;

// Sort keys of the runs table; the database maps each to a fixed column.
enum class RunSort { StartedAt, EndedAt, Line, Customer, Order, Product, Operator, Sheets, Ng };

struct Period {
    QDate from;
    QDate to; // inclusive
};

struct RunFilter {
    Period period;
    QString line; // empty = every line
    QString customer; // part of the customer name; empty = every customer
    QString order; // the whole order number; empty = every order
    RunSort sort = RunSort::StartedAt;
    bool descending = false;
    int page = 1; // 1-based, kRunsPageSize runs each
};

// "YYYY-MM-DD" and nothing else.
std::optional<QDate> parseIsoDate(const QString& text);
// A positive decimal number without sign or leading zero, below 2^53 (so that the page can
// hold it exactly).
std::optional<qint64> parseId(QStringView text);
// The query of a request as a browser sends it ("+" is a space).
QUrlQuery parseQuery(const QByteArray& encodedQuery);

// from and to, both required, from <= to. On failure the error is a short English text.
std::optional<Period> parsePeriod(const QUrlQuery& query, QString* error);
std::optional<RunFilter> parseRunFilter(const QUrlQuery& query, QString* error);
// The line filter of the NG-rate question (optional, bounded).
std::optional<QString> parseLine(const QUrlQuery& query, QString* error);

} // namespace k6::plant
