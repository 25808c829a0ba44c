#include "export/print_job.h"

#include "common/core/export_request.h"
#include "export/history_list_print.h"
#include "export/page_header_canvas.h"
#include "export/print_canvas.h"
#include "export/texts.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <optional>

namespace k6 {

namespace {

std::optional<QByteArray> readInput(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(kMaxPrintInputBytes);
}

// Runs draw on the printer's pages, each with its header in the top margin (10 mm); false
// when the printer could not be started. A first pass counts the pages for "n / m".
template <typename Draw> bool printOn(QPrinter& printer, const QString& title, Draw draw)
{
    const int dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
    PageCountCanvas counter;
    draw(counter, dpiX, dpiY);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    PainterCanvas canvas(painter, printer);
    PageHeader header;
    header.title = title;
    header.printed = QDate::currentDate();
    header.pages = counter.pages;
    header.left = int(dpiX * 10 / 25.4);
    header.right = int(dpiX * 200 / 25.4);
    header.top = int(dpiY * 10 / 25.4);
    PageHeaderCanvas withHeader(canvas, header);
    draw(withHeader, dpiX, dpiY);
    return painter.end();
}

} // namespace

QString workRecordJobTitle(const QString& order)
{
    return QString::asprintf(cmdproc::texts::kPrintJobWorkRecord, order.toUtf8().constData());
}

QString historyListJobTitle(int fromDate, int toDate)
{
    return QString::asprintf(cmdproc::texts::kPrintJobHistoryList, fromDate / 10000,
        fromDate / 100 % 100, fromDate % 100, toDate / 10000, toDate / 100 % 100, toDate % 100);
}

std::unique_ptr<QPrinter> openPrinter(
    const PrintTarget& target, QWidget* dialogParent, const QString& title)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!target.pdfPath.isEmpty()) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(target.pdfPath);
        printer->setResolution(target.dpi);
        // Coordinates from the paper's corner: a PDF has no unprintable edge.
        printer->setFullPage(true);
        printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    } else {
        QPrintDialog dialog(printer.get(), dialogParent);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        dialog.setPrintRange(QAbstractPrintDialog::AllPages);
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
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
    const TaskRecord task = readTaskFile(taskPath);
    if (taskPath.isEmpty() || !task.readable)
        return false;
    const QString title = workRecordJobTitle(task.order());
    auto printer = openPrinter(target, dialogParent, title);
    if (!printer)
        return false;
    return printOn(*printer, title, [&](PrintCanvas& canvas, int dpiX, int dpiY) {
        printWorkRecord(canvas, workRecordMetrics(dpiX, dpiY), task, pictures);
    });
}

bool printHistoryListJob(
    const QString& listPath, const PrintTarget& target, QWidget* dialogParent, const QString& title)
{
    const QStringList lines = decodeHistoryList(readInput(listPath).value_or(QByteArray()));
    auto printer = openPrinter(target, dialogParent, title);
    if (!printer)
        return false;
    return printOn(*printer, title, [&](PrintCanvas& canvas, int dpiX, int dpiY) {
        const ListMetrics m = listMetrics(dpiX, dpiY);
        printHistoryList(canvas, m, a4WidthDots(dpiX), lines);
    });
}

} // namespace k6
