/*
 * Composes the header's texts and writes them, with their places, into three labels handed to the
 * constructor. UpdateHeader lays out the whole line for a page, while tickClock touches the clock
 * alone. Both keep the minute they wrote in m_minuteStamp, so a tick within that minute leaves the
 * label as it is.
 */
#include "server/screen/header_bar.h"

#include "common/core/display_width.h"
#include "server/screen/layout_metrics.h"
#include "server/shell/texts.h"

#include <QLabel>

#include <algorithm>

namespace k6 {

namespace {
constexpr int kHeaderNameColumns = 12;

} // namespace

QString shortenHeaderName(const QString& name)
{
    int width = 0;
    for (int i = 0; i < name.size(); ++i) {
        // The test comes before this character's own width is added: six kanji fill the 12 columns
        // and return whole, while a seventh is kept and then gets the "…".
        if (width >= kHeaderNameColumns)
            return name.left(i + 1) + QChar(0x2026);
        width += displayColumns(name[i]);
    }
    return name;
}

QString headerJobLine(const QString& customer, const QString& order)
{
    const QString none = QString::fromUtf8(texts::kNoValue);
    // One arg call fills both places in a single pass, so a "%2" inside a customer name stays
    // plain text.
    return QString::fromUtf8(texts::kJobLine)
        .arg(shortenHeaderName(customer.isEmpty() ? none : customer),
            order.isEmpty() ? none : order);
}

QString headerClockText(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::asprintf(
        texts::kClockFormat, d.year(), d.month(), d.day(), h.hour(), h.minute());
}

qint64 headerMinuteStamp(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    // Widened before the multiplications, since a four-digit year gives a stamp of twelve digits,
    // more than a 32-bit int holds.
    return (qint64(d.year()) * 10000 + d.month() * 100 + d.day()) * 10000 + h.hour() * 100
        + h.minute();
}

HeaderBar::HeaderBar(QLabel* title, QLabel* jobLine, QLabel* clock)
    : m_title(title)
    , m_jobLine(jobLine)
    , m_clock(clock)
{
}

void HeaderBar::UpdateHeader(const LayoutMetrics& L, Page screenMode, const QString& customer,
    const QString& order, const QDateTime& now)
{
    const QRect title = geometry::title(L);
    m_title->setGeometry(title);
    // The title's box starts inside the logo; its text starts after it.
    m_title->setIndent(std::max(0, L.logoRect().right() + 1 - title.left()) + L.c / 4);
    m_title->show();
    m_title->setEnabled(true);
    m_clock->setGeometry(geometry::clock(L));
    m_clock->show();
    m_clock->setEnabled(true);
    if (screenMode == Page::WorkRegistration) {
        // The label keeps its old text while hidden; the next pass for another page rewrites it
        // before showing it.
        m_jobLine->hide();
        m_jobLine->setEnabled(false);
    } else {
        m_jobLine->setText(headerJobLine(customer, order));
        m_jobLine->setGeometry(geometry::orderDisplay(L));
        m_jobLine->show();
        m_jobLine->setEnabled(true);
    }
    m_clock->setText(headerClockText(now));
    m_minuteStamp = headerMinuteStamp(now);
}

void HeaderBar::tickClock(const QDateTime& now)
{
    // Any change counts, also a clock set back, so the header never shows a stale minute.
    const qint64 minute = headerMinuteStamp(now);
    if (minute != m_minuteStamp) {
        m_clock->setText(headerClockText(now));
        m_minuteStamp = minute;
    }
}

} // namespace k6
