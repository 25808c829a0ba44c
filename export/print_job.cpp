#include "export/print_job.h"

#include "common/core/export_request.h"
#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/platform/documents_folder.h"
#include "common/platform/print_dialog.h"
#include "export/history_list_print.h"
#include "export/page_header_canvas.h"
#include "export/pdf_text.h"
#include "export/print_canvas.h"
#include "export/texts.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace k6 {

namespace {

std::optional<QByteArray> readInput(const QString& path)
{
    return readRegularFile(path, kMaxPrintInputBytes);
}

QString partialPdfPath(const QString& pdfPath)
{
    // openPrinter writes to this name and finishPdf looks for it, so both must take it from here.
    return pdfPath + QStringLiteral(".part");
}

// The PDF engine does not report failed writes: the file is checked, flushed to the disk and
// only then given its name.
bool finishPdf(const PrintTarget& target, bool printed)
{
    const QString part = partialPdfPath(target.pdfPath);
    bool ok = printed && pdfFileComplete(part);
    if (ok) {
        QFile file(part);
        // ReadWrite does not truncate, so the file is opened here only to be flushed.
        ok = file.open(QIODevice::ReadWrite) && file.flush() && syncFileToDisk(file);
    }
    if (ok) {
        // QFile::rename does not replace an existing file, so an earlier PDF of that name has to
        // go first.
        QFile::remove(target.pdfPath);
        ok = QFile::rename(part, target.pdfPath);
    }
    // A painter that did not start also ends here. The flag is set through the shared pointer, so
    // the caller's copy of the target sees it.
    if (!ok) {
        QFile::remove(part);
        *target.pdfFailed = true;
        std::fprintf(stderr, "K6_cmd_proc: the PDF %s could not be written completely\n",
            qPrintable(QDir::toNativeSeparators(target.pdfPath)));
    }
    return ok;
}

// Runs draw on the printer's pages, each with its header in the top margin (10 mm); false
// when the printer could not be started or the PDF not written whole. A first pass counts the
// pages for "n / m".
template <typename Draw>
bool printOn(QPrinter& printer, const PrintTarget& target, const QString& title, Draw draw)
{
    const int dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
    PageCountCanvas counter;
    draw(counter, dpiX, dpiY);
    QPainter painter;
    bool printed = painter.begin(&printer);
    // A PDF (ours, or the one chosen in the dialog) gets back the text that was drawn.
    const bool toPdf
        = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    PdfTextRecord record;
    if (printed) {
        PainterCanvas canvas(painter, printer, toPdf ? &record : nullptr);
        PageHeader header;
        header.title = title;
        header.printed = QDate::currentDate();
        header.pages = counter.pages;
        header.left = int(dpiX * 10 / 25.4);
        header.right = int(dpiX * 200 / 25.4);
        header.top = int(dpiY * 10 / 25.4);
        PageHeaderCanvas withHeader(canvas, header);
        draw(withHeader, dpiX, dpiY);
        printed = painter.end();
    }
    if (printed && toPdf)
        printed = restorePdfTextInFile(printer.outputFileName(), record);
    if (target.pdfPath.isEmpty()) {
        if (!printed)
            *target.printerFailed = true;
        return printed;
    }
    return finishPdf(target, printed);
}

// Qt's own print dialog (all but Windows) lists the PDF file as its printer list's last entry
// when printing to a file is allowed; it is given its name and the file proposed once the
// dialog has filled its widgets, just before it is first shown.
class PdfEntryOffer : public QObject {
public:
    PdfEntryOffer(QPrintDialog& dialog, QString proposed)
        : m_dialog(dialog)
        , m_proposed(std::move(proposed))
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Show && !m_done) {
            m_done = true;
            if (auto* printers = m_dialog.findChild<QComboBox*>(QStringLiteral("printers"));
                printers && printers->count() > 0)
                printers->setItemText(
                    printers->count() - 1, QString::fromUtf8(cmdproc::texts::kPrintToPdf));
            if (auto* file = m_dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
                file->setText(QDir::toNativeSeparators(m_proposed));
        }
        return false;
    }

private:
    QPrintDialog& m_dialog;
    QString m_proposed;
    bool m_done = false;
};

} // namespace

QString proposedPdfPath(const QString& folder, const QString& title)
{
    QString name = title.trimmed();
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = u'_';
    }
    if (name.isEmpty())
        name = QStringLiteral("print");
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

bool pdfFileComplete(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    constexpr qint64 kTrailerBytes = 1024;
    // A file shorter than 1024 bytes is read from its start.
    if (!file.seek(std::max<qint64>(0, size - kTrailerBytes)))
        return false;
    const QByteArray trailer = file.read(kTrailerBytes).trimmed();
    if (!trailer.endsWith("%%EOF"))
        return false;
    const qsizetype at = trailer.lastIndexOf("startxref");
    if (at < 0)
        return false;
    bool ok = false;
    // Takes what stands between "startxref" (9 characters) and "%%EOF" (5). For "startxref", 1234
    // and "%%EOF" on three lines, 20 characters in all, that is mid(9, 6), which trims to 1234.
    const qint64 xref = trailer.mid(at + 9, trailer.size() - 5 - at - 9).trimmed().toLongLong(&ok);
    // The offset must lie inside the file; text that is not a number leaves ok false.
    if (!ok || xref <= 0 || xref >= size || !file.seek(xref))
        return false;
    return file.read(4) == "xref";
}

QString workRecordJobTitle(const QString& order)
{
    // asprintf reads %s as UTF-8, hence the conversion; the temporary bytes live until the call
    // returns.
    return QString::asprintf(cmdproc::texts::kPrintJobWorkRecord, order.toUtf8().constData());
}

QString historyListJobTitle(int fromDate, int toDate)
{
    // Each yyyymmdd number is split by decimal places into year, month and day.
    return QString::asprintf(cmdproc::texts::kPrintJobHistoryList, fromDate / 10000,
        fromDate / 100 % 100, fromDate % 100, toDate / 10000, toDate / 100 % 100, toDate % 100);
}

std::unique_ptr<QPrinter> openPrinter(
    const PrintTarget& target, QWidget* dialogParent, const QString& title)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!target.pdfPath.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        // Written beside the target and renamed when whole, so that a failed write never
        // leaves a truncated PDF under the final name.
        printer->setOutputFileName(partialPdfPath(target.pdfPath));
        printer->setResolution(target.dpi);
        // Coordinates from the paper's corner: a PDF has no unprintable edge.
        printer->setFullPage(true);
        printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    } else {
        // The printer's queue shows this name.
        printer->setDocName(title);
        QPrintDialog dialog(printer.get(), dialogParent);
        // K6_Server fills the screen behind it: a click there must not hide the dialog.
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        // An office without a printer keeps its records as PDF files.
        dialog.setOption(QAbstractPrintDialog::PrintToFile, platform::printDialogListsPdfFile());
        QString folder = platform::documentsFolder();
        if (folder.isEmpty())
            folder = QDir::homePath();
        PdfEntryOffer offer(dialog, proposedPdfPath(folder, title));
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
        if (printer->outputFormat() == QPrinter::PdfFormat) {
            // The PDF file chosen there is laid out as the program's own PDFs are.
            printer->setFullPage(true);
            printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        }
    }
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    // The queue shows this name; the document itself carries no title.
    printer->setDocName(title);
    return printer;
}

bool printWorkRecordJob(const QString& taskPath, const PrintTarget& target,
    const PictureSource& pictures, QWidget* dialogParent)
{
    // Read before the printer is opened, so that a bad file ends the job without a dialog. Both
    // passes then draw from this one record.
    const TaskRecord task = readTaskFile(taskPath);
    if (taskPath.isEmpty() || !task.readable)
        return false;
    const QString title = workRecordJobTitle(task.order());
    auto printer = openPrinter(target, dialogParent, title);
    if (!printer)
        return false;
    return printOn(*printer, target, title, [&](PrintCanvas& canvas, int dpiX, int dpiY) {
        printWorkRecord(canvas, workRecordMetrics(dpiX, dpiY), task, pictures);
    });
}

bool printHistoryListJob(
    const QString& listPath, const PrintTarget& target, QWidget* dialogParent, const QString& title)
{
    // Decoded once, before the dialog, so that both passes see the same lines even if the file
    // changes meanwhile. A failed read counts as empty.
    const QStringList lines = decodeHistoryList(readInput(listPath).value_or(QByteArray()));
    auto printer = openPrinter(target, dialogParent, title);
    if (!printer)
        return false;
    return printOn(*printer, target, title, [&](PrintCanvas& canvas, int dpiX, int dpiY) {
        const ListMetrics m = listMetrics(dpiX, dpiY);
        printHistoryList(canvas, m, a4WidthDots(dpiX), lines);
    });
}

} // namespace k6
