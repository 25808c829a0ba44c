#pragma once
// The current job ("作業登録"): what the operator registered, the work date lists of the
// registration page and the commit of the page with its checks and questions. The page's
// widgets read and write WorkForm; everything that decides lives here.
#include "common/core/clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace k6 {

class CommandSink;
class MessageHost;
class StationTable;
struct DataRoot;
struct StationSelection;

// Local year, month, day, hour, minute, second; all 0 until set.
using TimeParts = std::array<int, 6>;
TimeParts timePartsOf(const QDateTime& t);

struct WorkInfo {
    QString customer; // 顧客名; empty: file names use "noname"
    QString order; // 受注番号
    QString product; // 品名
    QString operatorName; // 担当者; emptied at start-up and after every run
    QString copies; // 部数 as last entered (may hold "," separators)
    int workYear = 0;
    int workMonth = 0;
    int workDay = 0;
    // The last registration since the program started; all 0 before the first.
    TimeParts RegistrationTime {};
};

// What the registration page's controls hold: the five edits and the date from the lists.
struct WorkForm {
    QString customer, order, product, operatorName, copies;
    int year = 0, month = 0, day = 0;
    bool operator==(const WorkForm&) const = default;
};

// ---- Copies ----------------------------------------------------------------------------------

// Groups a copies text for display: "," removed, then 4-6 characters get one separator, 7-9
// two; 1-3 and 10 or more characters stay as they are.
QString groupCopies(QStringView copies);
// The copies number: "," removed, then the leading decimal integer (0 when there is none).
int copiesNumber(QStringView copies);

// ---- Work date lists -------------------------------------------------------------------------

// The three drop-down lists of the work date: the base year and the nine following years,
// months 1-12, days 1-31. Indexes select: year = base + index, month and day = index + 1.
struct WorkDateLists {
    static constexpr int kYearCount = 10;
    int baseYear = 0;

    QStringList yearItems() const; // "%d"
    static QStringList monthItems(); // "1".."12"
    static QStringList dayItems(); // "1".."31"

    struct Indexes {
        int year = 0, month = 0, day = 0;
        bool operator==(const Indexes&) const = default;
    };
    // The indexes that select the date (the year held to the list).
    Indexes indexesOf(const QDate& date) const;
    // After any of the three lists changed: the same indexes with the day held to the month.
    Indexes clamped(Indexes i) const;
};

// A day above the month's last day becomes that day: February 29 in a year divisible by 4,
// else 28; 30 for April, June, September and November.
int clampWorkDay(int year, int month, int day);

// ---- Commit of the registration page ---------------------------------------------------------

struct CommitOutcome {
    // 1 = registered; 6 or 7 = the answer to "訂正しますか"; 0 = anything else.
    int result = 0;
    // The five edits are to show these texts now (the stored job, copies grouped).
    std::optional<WorkForm> editsToShow;
    // The copies edit is to show this text now (grouped); the window keeps its caret selection.
    std::optional<QString> copiesToShow;
};

// The deciding part of the commit: the checks, the notices and questions, and the texts the
// edits get back. result 1 means the form is to be stored. Touches no file.
CommitOutcome decideWorkRegistration(const WorkInfo& stored, const WorkForm& form, int leavingFlag,
    const StationSelection& selection, MessageHost& host);

// Stores the form and writes the customer file and the latest work file (each only when its
// folder is ready; a file that cannot be written is skipped). RegistrationTime = now.
void registerWork(WorkInfo& work, const WorkForm& form, const DataRoot& root, const QDateTime& now);

// CommitWorkRegistration: refused (0) during a run; writes the selection file when the
// Setting folder is ready, then decides and, on 1, registers. The registration time is read
// from the clock after the questions are answered.
CommitOutcome CommitWorkRegistration(WorkInfo& work, const WorkForm& form, int leavingFlag,
    bool runActive, const StationSelection& selection, const DataRoot& root, const Clock& clock,
    MessageHost& host);

// The form that shows the stored job (copies grouped) with the given date.
WorkForm formOf(const WorkInfo& work, int year, int month, int day);

// "消去": asks; true when the five edits are to be emptied.
bool askEraseWorkForm(MessageHost& host);

// After "作成する" registered: every connected and responding station is sent its current
// ModeWord, one pump step before each send.
void sendCurrentModes(
    const StationTable& table, CommandSink& sink, const std::function<void()>& pump);

// ---- Start-up --------------------------------------------------------------------------------

// Restores customer, order, product and copies from the latest work file (when the Task
// folder is ready and the file exists); the operator is always empty, the work date and the
// registration time are not restored.
void restoreWorkInfo(WorkInfo& work, const DataRoot& root);

} // namespace k6
