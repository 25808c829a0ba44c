#pragma once
// What the history page's buttons 作業記録をコピー and 印刷 and the main window's ヘルプ hand to
// the companion programs: the work-record folder made ready, the record texts K6_Server writes
// itself, the request file (and the list file) for K6_cmd_proc, and the start of the program.
// Failures stop the export silently; the one thing the operator is told is that K6_cmd_proc
// is still at the last request, where a press would otherwise do nothing without a word.
#include "common/core/export_request.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace k6 {

// What the buttons read from the history page.
struct HistoryExportState {
    bool inspectionHistory = true; // 検査履歴 (else 操作履歴)
    qint64 fromDate = 0; // the period, yyyymmdd
    qint64 toDate = 0;
    int filterIndex = -1; // -1: the first line (all customers / all stations)
    QString filterText; // the hidden list's entry at that index, empty for -1
    int filterNumber = 0; // what the operation record's header shows for a chosen line
    int runCount = 0; // rows of the inspection-history list
    QString selectedRowTaskPath; // the task path of the selected row; empty when none
    bool rowSelected = false;
    bool detailsOpen = false;
    QStringList exportLines;
    QStringList rowTaskPaths; // the task file of every row of the inspection list, in order
};

struct ExportEnvironment {
    QString dataBase; // the folder under which ORVEL/TM35K6 lies
    QString documents; // the user's documents folder
    QString imageRoot; // DataRoot/Image
    // Starts a companion program by name; the result is not looked at.
    std::function<void(const QString& program)> startCompanion;
    // Moves a folder to the recycle bin.
    std::function<bool(const QString& path)> moveToTrash;
    // A notice for the operator (the message box, button set 0).
    std::function<void(const QString& text)> notice;
};

class ExportRequests {
public:
    explicit ExportRequests(ExportEnvironment env);

    // Button 1214. selectedTaskPath is the page's; a selected row sets it.
    void copyWorkRecords(const HistoryExportState& state, QString& selectedTaskPath);
    // Button 1215.
    void print(const HistoryExportState& state, QString& selectedTaskPath);
    // Button 1235.
    void help();

    QString workRecordFolder() const;

    // Empties the work-record folder (sub-folders to the recycle bin, files deleted) or
    // creates it. False when it is not there afterwards.
    bool prepareWorkRecordFolder();

    // Setting/cmd.txt is there and a running K6_cmd_proc holds it: both buttons refuse a new
    // request (as 削除 does) and say so. A request file that no K6_cmd_proc holds (left by
    // one that died) is removed first, and the press goes ahead.
    bool requestPending() const;

private:
    void singleRunExport(const QString& taskPath);
    void listExport(const HistoryExportState& state);
    void operationExport(const HistoryExportState& state);
    void listPrinting(const HistoryExportState& state, const QString& selectedTaskPath);
    void writeRequest(const ExportRequest& request);
    ExportRequest periodRequest(RequestKind kind, const HistoryExportState& state) const;
    void startCmdProc();

    ExportEnvironment m_env;
};

struct DataRoot;
// The environment of a press: the folders are looked up again each time, the companion
// programs started and folders trashed through the platform.
ExportEnvironment exportEnvironment(
    const DataRoot& root, std::function<void(const QString& text)> notice = {});

} // namespace k6
