#pragma once
// What a long piece of work has done and what remains, as an operator's program shows it: on a
// terminal one status line (steps, rows, MB, rate, time left) rewritten at most once a second,
// and a line per finished step; elsewhere (a log, a pipe, the journal) the line per step only,
// each with what remains.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace k6::plant {

class ProgressReport {
public:
    using Sink = std::function<void(const QByteArray&)>;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    ProgressReport(Sink out, bool terminal, Clock clock);

    // The whole work: how many steps, rows and bytes.
    void plan(int steps, qint64 rows, qint64 bytes);
    // Work done since the last call, within the current step.
    void advance(qint64 rows, qint64 bytes);
    // A step has ended: its line, and what remains.
    void stepDone(const QString& what);
    // The work has ended (a terminal's status line is cleared).
    void finish();

    // "3 of 5 steps, 145,000 of 310,000 rows, 2,540.0 of 5,120.0 MB, 850.0 MB/s, about 3 s left"
    QString status() const;
    // "about 3 s", "about 4 min", "about 1 h 05 min"; empty while no rate is known.
    static QString timeLeftText(qint64 seconds);
    // Bytes as MB (10^6) with one decimal and grouped digits: "1,274.3 MB".
    static QString megabytes(qint64 bytes);

private:
    QStringList statusParts() const;
    // The status as a terminal shows it: at most 79 columns, so that it never wraps.
    QString terminalLine() const;
    void clearStatus();
    void showStatusWhenDue();
    std::optional<qint64> secondsLeft() const;

    Sink m_out;
    bool m_terminal;
    Clock m_clock;
    qint64 m_started = 0;
    qint64 m_lastStatus = 0;
    bool m_statusShown = false;
    int m_steps = 0, m_stepsDone = 0;
    qint64 m_rows = 0, m_rowsDone = 0;
    qint64 m_bytes = 0, m_bytesDone = 0;
};

} // namespace k6::plant
