#include "server/history/export_requests.h"

#include "common/core/ng_picture_copy.h"
#include "common/core/safe_file.h"
#include "common/core/task_record.h"
#include "common/platform/documents_folder.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"
#include "common/platform/shell_open.h"
#include "common/platform/trash.h"
#include "common/core/work_record_files.h"
#include "server/shell/data_root.h"
#include "server/shell/texts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace k6 {

namespace {
constexpr int kEndOfDay = 235959;
}

ExportRequests::ExportRequests(ExportEnvironment env)
    : m_env(std::move(env))
{
}

QString ExportRequests::workRecordFolder() const
{
    return workRecordFolderIn(m_env.documents);
}

bool ExportRequests::prepareWorkRecordFolder()
{
    const QString folder = workRecordFolder();
    // A link in the folder's place is replaced by a folder of our own; what it leads to is
    // not ours to empty.
    if (platform::entryKindNoFollow(folder) == platform::EntryKind::Link && !QFile::remove(folder))
        return false;
    if (!isDirectory(folder))
        return QDir().mkpath(folder) && isDirectory(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link is removed as itself; what it points to is not ours.
        if (info.isDir() && !info.isSymLink()) {
            if (m_env.moveToTrash)
                m_env.moveToTrash(info.filePath());
        } else {
            QFile::remove(info.filePath());
        }
    }
    return true;
}

void ExportRequests::writeRequest(const ExportRequest& request)
{
    // A request that cannot be written is not written; the program is started all the same
    // and finds none.
    writeFileAtomically(requestFilePath(m_env.dataBase), encodeExportRequest(request));
}

void ExportRequests::startCmdProc()
{
    if (m_env.startCompanion)
        m_env.startCompanion(QStringLiteral("K6_cmd_proc"));
}

ExportRequest ExportRequests::periodRequest(RequestKind kind, const HistoryExportState& s) const
{
    ExportRequest r;
    r.kind = kind;
    r.startDate = int(s.fromDate);
    r.startTime = 0;
    r.endDate = int(s.toDate);
    r.endTime = kEndOfDay;
    return r;
}

bool ExportRequests::requestPending() const
{
    if (!platform::requestInHand(m_env.dataBase))
        return false;
    if (m_env.notice)
        m_env.notice(QString::fromUtf8(texts::kPreviousJobRunning));
    return true;
}

void ExportRequests::copyWorkRecords(const HistoryExportState& s, QString& selectedTaskPath)
{
    // K6_cmd_proc is still at the last request: a second one would do its work twice.
    if (s.runCount == 0 || requestPending())
        return;
    if (!s.inspectionHistory) {
        operationExport(s);
        return;
    }
    if (!s.detailsOpen) {
        if (!s.rowSelected) {
            listExport(s);
            return;
        }
        selectedTaskPath = s.selectedRowTaskPath;
    }
    singleRunExport(selectedTaskPath);
}

void ExportRequests::print(const HistoryExportState& s, QString& selectedTaskPath)
{
    if (s.runCount == 0 || requestPending())
        return;
    if (!s.inspectionHistory) {
        listPrinting(s, selectedTaskPath);
        return;
    }
    if (s.detailsOpen || s.rowSelected) {
        if (!s.detailsOpen)
            selectedTaskPath = s.selectedRowTaskPath;
        if (selectedTaskPath.isEmpty())
            return;
        ExportRequest r = periodRequest(RequestKind::PrintRun, s);
        r.text = selectedTaskPath;
        writeRequest(r);
        startCmdProc();
        return;
    }
    listPrinting(s, selectedTaskPath);
}

void ExportRequests::help()
{
    if (m_env.startCompanion)
        m_env.startCompanion(QStringLiteral("K6_help_open"));
}

void ExportRequests::listPrinting(const HistoryExportState& s, const QString& selectedTaskPath)
{
    if (s.exportLines.isEmpty())
        return;
    // A list file that cannot be written does not stop the request.
    writeFileAtomically(historyListFilePath(m_env.dataBase), encodeHistoryList(s.exportLines));
    ExportRequest r = periodRequest(RequestKind::PrintList, s);
    r.text = selectedTaskPath;
    writeRequest(r);
    startCmdProc();
}

void ExportRequests::singleRunExport(const QString& taskPath)
{
    if (!prepareWorkRecordFolder() || taskPath.isEmpty())
        return;
    const TaskRecord record = readTaskFile(taskPath);
    const QString recordPath
        = QDir(workRecordFolder()).filePath(QString::fromUtf8(kRunRecordFileName));
    // An unreadable task file leaves the record empty.
    const QString text = record.readable ? runRecordText(record) : QString();
    if (!writeFileAtomically(recordPath, encodeRecordText(text)))
        return;
    // The spreadsheet's copy; a failure here does not stop the export.
    writeFileAtomically(QDir(workRecordFolder()).filePath(QString::fromUtf8(kRunRecordCsvFileName)),
        encodeCsv(runStationsCsv(record)));
    ExportRequest r;
    r.kind = RequestKind::NgSheets;
    // Without a start or end section the run's dates stay 0, and the sheets show no picture.
    if (record.hasStartSection) {
        r.startDate = int(record.start.date());
        r.startTime = int(record.start.time());
    }
    if (record.hasEndSection) {
        r.endDate = int(record.end.date());
        r.endTime = int(record.end.time());
    }
    r.number = 0;
    r.text = taskPath;
    writeRequest(r);
    startCmdProc();
}

void ExportRequests::listExport(const HistoryExportState& s)
{
    if (!prepareWorkRecordFolder())
        return;
    const bool all = s.filterIndex < 0;
    writeFileAtomically(QDir(workRecordFolder()).filePath(QString::fromUtf8(kRunRecordFileName)),
        encodeRecordText(runListText(s.exportLines, all)));
    QList<TaskRecord> runs;
    for (const QString& path : s.rowTaskPaths)
        runs << readTaskFile(path);
    writeFileAtomically(QDir(workRecordFolder()).filePath(QString::fromUtf8(kRunRecordCsvFileName)),
        encodeCsv(runListCsv(runs)));
    ExportRequest r = periodRequest(RequestKind::RecordExport, s);
    r.number = all ? -1 : s.filterIndex;
    r.text = all ? QString() : s.filterText;
    writeRequest(r);
    startCmdProc();
}

void ExportRequests::operationExport(const HistoryExportState& s)
{
    if (!prepareWorkRecordFolder())
        return;
    const bool all = s.filterIndex < 0;
    writeFileAtomically(
        QDir(workRecordFolder()).filePath(QString::fromUtf8(kOperationRecordFileName)),
        encodeRecordText(operationListText(s.exportLines, all, s.filterNumber)));
    ExportRequest r = periodRequest(RequestKind::NgCopy, s);
    r.number = 0;
    r.text = all ? QString() : s.filterText;
    writeRequest(r);
    // The server's own copy first, of every NG picture of the period; the export program's
    // copy then finds these stations done.
    SilentJobHost host;
    copyNgPictures(
        { m_env.imageRoot, workRecordFolder(), s.fromDate, 0, s.toDate, kEndOfDay, 0, false },
        host);
    startCmdProc();
}

ExportEnvironment exportEnvironment(
    const DataRoot& root, std::function<void(const QString& text)> notice)
{
    return { root.base, platform::documentsFolder(), root.image,
        [](const QString& program) { platform::startCompanion(program); }, platform::moveToTrash,
        std::move(notice) };
}

} // namespace k6
