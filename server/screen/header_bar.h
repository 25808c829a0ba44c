#pragma once
// The header line: title, the current job (customer and order number) and the clock.
#include "server/shell/page.h"

#include <QDateTime>
#include <QString>

class QLabel;

namespace k6 {

struct LayoutMetrics;

// The customer name as the header shows it: cut after the character that follows a width of
// 12 columns (a character up to U+00FF or a half-width katakana counts 1, any other 2), with
// "…" appended; a shorter name is shown whole.
QString shortenHeaderName(const QString& name);
// "顧客名 %s 受注番号 %s", with "---" for an empty text; the order number is never shortened.
QString headerJobLine(const QString& customer, const QString& order);
QString headerClockText(const QDateTime& t);
// The minute of t as the number yyyymmddhhmm.
qint64 headerMinuteStamp(const QDateTime& t);

class HeaderBar {
public:
    HeaderBar(QLabel* title, QLabel* jobLine, QLabel* clock);

    // Places the header, shows or hides the job line for the page and writes the clock.
    void UpdateHeader(const LayoutMetrics& L, Page screenMode, const QString& customer,
        const QString& order, const QDateTime& now);
    // The 250 ms timer: writes the clock when the minute has changed since the last write.
    void tickClock(const QDateTime& now);

private:
    QLabel* m_title;
    QLabel* m_jobLine;
    QLabel* m_clock;
    qint64 m_minuteStamp = 0;
};

} // namespace k6
