/*
 * Counts finished steps, rows and bytes against a plan and turns them into text for an output
 * sink. plan() sets the totals and restarts the clock, advance() adds work inside a step, and
 * stepDone() writes one line per finished step. On a terminal advance() also redraws a status
 * line, which stepDone() and finish() erase. Rate and time left are averages since plan(), worked
 * out afresh from the counters each time.
 */
#include "plant/progress_report.h"

#include "common/core/count_text.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace k6::plant {

namespace {
constexpr qint64 kStatusEveryMs = 1000;
constexpr qsizetype kTerminalColumns = 79; // of 80, so that the cursor stays on the line
}

ProgressReport::ProgressReport(Sink out, bool terminal, Clock clock)
    : m_out(std::move(out))
    , m_terminal(terminal)
    , m_clock(std::move(clock))
{
    m_started = m_clock();
}

void ProgressReport::plan(int steps, qint64 rows, qint64 bytes)
{
    m_steps = steps;
    m_rows = rows;
    m_bytes = bytes;
    m_stepsDone = 0;
    m_rowsDone = m_bytesDone = 0;
    m_started = m_clock();
    m_lastStatus = m_started;
}

QString ProgressReport::megabytes(qint64 bytes)
{
    // Rounds to the nearest tenth: 1,250,000 bytes give 1,300,000 / 100,000 = 13 tenths, shown as
    // 1.3 MB.
    const qint64 tenths = (bytes + 50000) / 100000;
    return QStringLiteral("%1.%2 MB").arg(groupedCount(tenths / 10)).arg(tenths % 10);
}

QString ProgressReport::timeLeftText(qint64 seconds)
{
    if (seconds < 120)
        return QStringLiteral("about %1 s").arg(std::max<qint64>(seconds, 1));
    // Rounding comes before the choice of unit: 7,169 s are 119 min, while 7,170 s round to 120
    // and read 2 h 00 min.
    const qint64 minutes = (seconds + 30) / 60;
    if (minutes < 120)
        return QStringLiteral("about %1 min").arg(minutes);
    return QStringLiteral("about %1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

std::optional<qint64> ProgressReport::secondsLeft() const
{
    const qint64 elapsed = m_clock() - m_started;
    if (elapsed <= 0 || (m_rowsDone == 0 && m_bytesDone == 0))
        return std::nullopt;
    // Each measure at its own rate so far; the slower decides.
    qint64 left = 0;
    // With 200 of 1,000 MB done in 10,000 ms, 800 * 10,000 / 200 / 1000 leaves 40 s.
    if (m_bytesDone > 0)
        left = std::max(left, (m_bytes - m_bytesDone) * elapsed / m_bytesDone / 1000);
    if (m_rowsDone > 0)
        left = std::max(left, (m_rows - m_rowsDone) * elapsed / m_rowsDone / 1000);
    return std::max<qint64>(left, 0);
}

QString ProgressReport::status() const
{
    return statusParts().join(QStringLiteral(", "));
}

QString ProgressReport::terminalLine() const
{
    // Rewritten in place, the line must never wrap: the rate goes first, then the steps.
    QStringList parts = statusParts();
    const auto fits = [&] { return parts.join(QStringLiteral(", ")).size() <= kTerminalColumns; };
    // The suffix is tested because the time left can stand at index 3: the rate is missing when
    // its clock reading still equals the start and secondsLeft() then reads a later one.
    if (!fits() && parts.size() > 3 && parts[3].endsWith(QStringLiteral("/s")))
        parts.removeAt(3);
    if (!fits())
        parts.removeFirst();
    return parts.join(QStringLiteral(", ")).left(kTerminalColumns);
}

QStringList ProgressReport::statusParts() const
{
    QStringList parts;
    parts << QStringLiteral("%1 of %2 steps").arg(m_stepsDone).arg(m_steps);
    parts << QStringLiteral("%1 of %2 rows").arg(groupedCount(m_rowsDone), groupedCount(m_rows));
    // The first figure loses its " MB" so that the unit appears once.
    parts << QStringLiteral("%1 of %2").arg(megabytes(m_bytesDone).chopped(3), megabytes(m_bytes));
    const qint64 elapsed = m_clock() - m_started;
    if (elapsed > 0 && (m_bytesDone > 0 || m_rowsDone > 0)) {
        parts << (m_bytesDone > 0
                ? megabytes(m_bytesDone * 1000 / elapsed) + QStringLiteral("/s")
                : QStringLiteral("%1 rows/s").arg(groupedCount(m_rowsDone * 1000 / elapsed)));
    }
    if (m_stepsDone < m_steps) {
        if (const auto left = secondsLeft())
            parts << timeLeftText(*left) + QStringLiteral(" left");
    }
    return parts;
}

void ProgressReport::clearStatus()
{
    if (m_statusShown)
        m_out("\r\x1b[K");
    m_statusShown = false;
}

void ProgressReport::showStatusWhenDue()
{
    if (!m_terminal)
        return;
    const qint64 now = m_clock();
    // plan() sets the last status to the start, so the first one comes a second later at the
    // earliest.
    if (now - m_lastStatus < kStatusEveryMs)
        return;
    m_lastStatus = now;
    m_out("\r\x1b[K" + terminalLine().toUtf8());
    m_statusShown = true;
}

void ProgressReport::advance(qint64 rows, qint64 bytes)
{
    m_rowsDone += rows;
    m_bytesDone += bytes;
    showStatusWhenDue();
}

void ProgressReport::stepDone(const QString& what)
{
    ++m_stepsDone;
    // Erased first, or the step's line would be written onto the end of the status text.
    clearStatus();
    QString line = what;
    if (!m_terminal) {
        // Without a status line, every step says what remains.
        line += QStringLiteral(" [%1]").arg(status());
    }
    m_out(line.toUtf8() + '\n');
    if (m_stepsDone < m_steps)
        showStatusWhenDue();
}

void ProgressReport::finish()
{
    clearStatus();
}

} // namespace k6::plant
