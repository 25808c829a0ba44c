#pragma once
// The two print jobs of K6_cmd_proc: the printer comes from the platform's print dialog
// (A4 portrait), or, with the program's --pdf option, is a PDF file of the given resolution.
#include "export/work_record_print.h"

#include <QString>

#include <memory>

class QPrinter;
class QWidget;

namespace k6 {

struct PrintTarget {
    QString pdfPath; // empty: the print dialog and the printer chosen there
    int dpi = 600; // resolution of the PDF
    // Set when the PDF could not be written completely (a full disk, a size limit); the PDF
    // is then not left under its name. Shared by every copy of the target.
    std::shared_ptr<bool> pdfFailed = std::make_shared<bool>(false);
    // Set when the printer chosen in the dialog (or the PDF file named there) could not take
    // the printout; the operator is then told.
    std::shared_ptr<bool> printerFailed = std::make_shared<bool>(false);
};

// Whether the PDF file at path is whole: its cross-reference table lies where its trailer
// says, and the file ends with the end-of-file mark.
bool pdfFileComplete(const QString& path);

// Most of a list file the list job reads; the writer makes at most 1000 lines.
inline constexpr qint64 kMaxPrintInputBytes = 16 * 1024 * 1024;

// The printer set up for one job, or null when the dialog was cancelled. The title names the
// job in the printer's queue. The dialog stays above every other window until it is answered
// and always offers "PDFファイルに保存", proposing a file named after the job in the
// documents folder.
std::unique_ptr<QPrinter> openPrinter(
    const PrintTarget& target, QWidget* dialogParent, const QString& title = QString());

// Queue names of the two jobs: "作業記録 <受注番号>", "検査履歴 <from>～<to>" (dates yyyymmdd).
QString workRecordJobTitle(const QString& order);
QString historyListJobTitle(int fromDate, int toDate);

// The PDF file the print dialog proposes for a job: "<title>.pdf" in the folder, with the
// characters a file name cannot hold replaced by "_".
QString proposedPdfPath(const QString& folder, const QString& title);

// CMD4. A task file that cannot be read prints nothing: no dialog, no empty page. Returns
// whether a document was printed.
bool printWorkRecordJob(const QString& taskPath, const PrintTarget& target,
    const PictureSource& pictures, QWidget* dialogParent);

// CMD5, from the list file; a missing list file prints the title alone.
bool printHistoryListJob(const QString& listPath, const PrintTarget& target, QWidget* dialogParent,
    const QString& title = QString());

} // namespace k6
