#pragma once
// The lines of the operation history (操作履歴) of the history page: the entries of a period,
// oldest first, one or more lines each; the station filter; the grouping of an entry's lines
// for selection. The list shows these lines and the export writes the same lines.
#include "common/core/operation_log_reader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace k6 {

// How wide a line of text is, in the units of OperationHistoryQuery::columns.
using TextWidth = std::function<int(QStringView)>;

struct OperationHistoryQuery {
    int fromDate = 0; // YYYYMMDD
    int toDate = 0;
    int station = 0; // 0: every entry; else only that station's entries
    // Room of a line of the table: in columns as the screen counts them (displayWidth), or in
    // the units of `width` when it is given (the table's pixels in its font). A wider entry
    // continues on lines that begin with three spaces. 0: no limit.
    int columns = 0;
    TextWidth width;
};

struct OperationHistory {
    QStringList lines;
    // Stations that have entries in the period, ascending (the filter list after "全ての駒").
    QList<int> stations;
    int entries = 0;
    // More than kRowLimit entries matched: only the first kRowLimit + 1 are listed, and the
    // page shows the notice.
    bool overLimit = false;
};

namespace oplog {

inline constexpr int kRowLimit = 1000;

// Builds the list from the log files under master.
OperationHistory buildHistory(const QString& master, const OperationHistoryQuery& query);

// The lines of entry number n: "%03d %s %s %s" (n, date "%04d.%02d.%02d", time "hh:mm:ss",
// text as readableText gives it, preceded by "駒%02d " for a station entry), continued as
// described above: broken between words, a word cut only where it is wider than a whole line.
QStringList entryLines(
    int n, const OperationEntry& entry, int columns, const TextWidth& width = {});

// An entry's text as the operator reads it: the choices of a parameters entry by the words
// of the settings panel's lists ("サーチ枠サイズ 大"), not by their codes; any other text as
// it is.
QString readableText(const QString& text);

// "全ての駒", then "駒%02d" for each station.
QStringList filterLines(const QList<int>& stations);

// The entry number in the first three characters of a line, as a C library read takes it.
int entryNumber(QStringView line);

// The lines of the entry that line s belongs to (SelectLogEntry): first line and count; count
// 0 when nothing is selected (s outside the list, or a line that reads as a negative number).
struct LineRange {
    int first = -1;
    int count = 0;
};
LineRange entryRange(const QStringList& lines, int s);

} // namespace oplog

// What the history page shows while its kind is 操作履歴: the lines of the period for the
// chosen station, the filter lines, and the selected entry. The page draws from it.
class OperationHistoryView {
public:
    void setMaster(const QString& master) { m_master = master; }
    // The room of a table line (see OperationHistoryQuery::columns and width).
    void setColumns(int columns, TextWidth width = {})
    {
        m_columns = columns;
        m_width = std::move(width);
    }

    // Reads the period again. The chosen station stays chosen while it has entries in the new
    // period; otherwise the filter goes back to all stations.
    void rebuild(int fromDate, int toDate);
    // A click on filter line k (0 = "全ての駒"): chooses it and rebuilds. False when the line
    // does not exist or is already chosen.
    bool clickFilterLine(int line);
    // SelectLogEntry: the lines to highlight for a click on line s (count 0: none, the line
    // reads as a negative number); nothing when nothing is to be redrawn (s is the selected
    // line or outside the list).
    std::optional<oplog::LineRange> select(int s);

    const QStringList& lines() const { return m_history.lines; }
    QStringList filterLines() const { return oplog::filterLines(m_history.stations); }
    // -1 for "全ての駒", else the index of the chosen station among the filter's stations.
    int filterIndex() const;
    // The chosen station, 0 for all; its "駒%02d" text (empty for all).
    int station() const { return m_station; }
    QString stationText() const;
    bool overLimit() const { return m_history.overLimit; }
    int selectedLine() const { return m_selected; }

private:
    QString m_master;
    int m_columns = 0;
    TextWidth m_width;
    int m_from = 0, m_to = 0;
    int m_station = 0;
    int m_selected = -1;
    OperationHistory m_history;
};

} // namespace k6
