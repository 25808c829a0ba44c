/*
 * Draws a run's work record on a canvas in two parts that must run in order. The text part walks
 * down the page from the task record and collects the run's window, station table and last y in a
 * PrintedRun. The picture part continues from that y on the same page, asks the picture source for
 * each station from 1 to 99 and lays the results out in three columns. Both start a new page when
 * the content would pass m.B.
 */
#include "export/work_record_print.h"

#include "common/core/calendar.h"
#include "common/core/count_text.h"
#include "common/core/utf16_fields.h"
#include "export/print_canvas.h"
#include "export/texts.h"

#include <QImage>

namespace k6 {

namespace {

// The format must hold exactly one %s. It is given UTF-8 bytes, which live until asprintf has
// returned.
QString fmt(const char* format, const QString& a)
{
    return QString::asprintf(format, a.toUtf8().constData());
}

// An unread part keeps its width: datePart(3, 2) gives "03", datePart(0, 4) gives four blanks.
QString datePart(int value, int width)
{
    return value < 1 ? QString(width, QLatin1Char(' '))
                     : QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

QString clockText(int hour, int minute, int second, bool endTime)
{
    // For example 9, 5, -1 gives "09:05:" and two blanks. Hour 0 is a real hour, so only negative
    // values count as missing.
    QString t = hour < 0 ? QStringLiteral("  :") : twoDigits(hour) + u':';
    if (minute < 0)
        t += endTime ? QStringLiteral("  :") : QStringLiteral(" :");
    else
        t += twoDigits(minute) + u':';
    t += second < 0 ? QStringLiteral("  ") : twoDigits(second);
    return t;
}

PrintedRun printWorkRecordText(
    PrintCanvas& canvas, const WorkRecordMetrics& m, const TaskRecord& task)
{
    using namespace cmdproc::texts;
    using P = TaskMoment::Part;
    const int L = m.page.L;
    const int U = m.U;
    const int a = halfUnits(U, 3);
    PrintedRun run;
    int y = m.page.T;
    // Set only here; the picture part draws its labels and captions without setting a height
    // itself.
    canvas.setFontHeight(m.fontHeight);

    // The record follows the finished file's order: head and date, start, end, stations.
    if (task.start.has(P::Day)) {
        const TaskMoment& s = task.start;
        canvas.text(L, y,
            QString::asprintf(kPrintInspectionDate,
                datePart(s.part(P::Year), 4).toUtf8().constData(),
                datePart(s.part(P::Month), 2).toUtf8().constData(),
                datePart(s.part(P::Day), 2).toUtf8().constData()));
        // Copies up to 999 print as the text stands; above that only the leading number is
        // printed, grouped.
        const QString& copies = task.head[TaskRecord::Copies];
        const int copiesValue = leadingInt(copies);
        const QString head[5] = {
            fmt(kPrintCustomer, task.head[TaskRecord::Customer]),
            fmt(kPrintOrder, task.head[TaskRecord::Order]),
            fmt(kPrintProduct, task.head[TaskRecord::Product]),
            fmt(kPrintOperator, task.head[TaskRecord::Operator]),
            fmt(kPrintCopies, copiesValue <= 999 ? copies : groupedCount(copiesValue)),
        };
        for (int i = 0; i < 5; ++i)
            canvas.text(L, y + (i + 1) * a, head[i]);
        // The date line and the five head lines take six steps of a, which leaves y on the next
        // free line.
        y += 6 * a;
    }
    if (task.start.has(P::Second)) {
        const TaskMoment& s = task.start;
        // Without a start second the window's start stays 0, and RunWindow::months() then yields
        // no months.
        run.window.startDate = s.date();
        run.window.startTime = s.time();
        canvas.text(L, y,
            fmt(kPrintStartTime,
                clockText(s.part(P::Hour), s.part(P::Minute), s.part(P::Second), false)));
        y += a;
    }
    if (task.end.has(P::Second)) {
        const TaskMoment& e = task.end;
        run.window.endDate = e.date();
        run.window.endTime = e.time();
        canvas.text(L, y,
            fmt(kPrintEndTime,
                clockText(e.part(P::Hour), e.part(P::Minute), e.part(P::Second), true)));
        y += a;
        // The original's unsigned 32-bit seconds: an end before the start wraps.
        const auto seconds
            = quint32(runningSeconds(task.start.date(), task.start.time(), e.date(), e.time()));
        canvas.text(L, y, runningTimeText(seconds));
        y += 3 * U;
    }
    for (const TaskStation& st : task.stations) {
        // A station outside this range still gets its printed line, but no table entry, and the
        // picture part never asks for it.
        if (st.station >= 1 && st.station <= 99) {
            run.table.used[st.station] = 1;
            run.table.inspected[st.station] = st.inspected;
            run.table.ng[st.station] = st.ng;
        }
        // The inspected count alone picks the layout: 999,999 still prints in two places,
        // 1,000,000 moves both counts into one line.
        if (st.inspected > 999999) {
            canvas.text(L, y,
                QString::asprintf(kPrintStationOneLine, st.station,
                    groupedCount(st.inspected).toUtf8().constData(),
                    groupedCount(st.ng).toUtf8().constData()));
        } else {
            canvas.text(L, y,
                QString::asprintf(kPrintStationInspected, st.station,
                    groupedCount(st.inspected).toUtf8().constData()));
            canvas.text(L + U / 2 + 12 * U, y, fmt(kPrintStationNg, groupedCount(st.ng)));
        }
        y += 2 * U;
        // Tested after the step down, so y is already valid for whatever comes next. After the
        // last station this may open the page on which the pictures begin.
        if (m.B < y) {
            canvas.newPage();
            y = m.page.T;
        }
    }
    run.y = y;
    return run;
}

void printWorkRecordPictures(PrintCanvas& canvas, const WorkRecordMetrics& m, const PrintedRun& run,
    const PictureSource& pictures)
{
    using namespace cmdproc::texts;
    const int L = m.page.L;
    const int U = m.U;
    const QSize size(320 * m.k, 240 * m.k);
    // Measured from y, a block ends at the picture's lower edge; row is taller, to leave a gap
    // before the next caption.
    const int block = halfUnits(U, 5) + size.height(); // caption and picture below y
    const int row = size.height() + halfUnits(U, 7);
    int y = run.y;
    const auto pageFor = [&] {
        if (m.B < y + block) {
            canvas.newPage();
            y = m.page.T;
        }
    };
    for (int s = 1; s <= 99; ++s) {
        // Asked even for stations without a count, since pictures may exist for them. An empty
        // source gives an empty station, so only labels and registration texts are drawn.
        const PrintStation sp = pictures ? pictures(s, run) : PrintStation {};
        // Goes by the inspected count, not by used: a station recorded with 0 gets no registration
        // part.
        const bool inRun = run.table.inspected[s] > 0;
        // Columns used in the current row; a station that prints nothing moves nothing.
        int c = 0;
        if (inRun) {
            pageFor();
            y += U;
            canvas.text(L, y, QString::asprintf(kStationLabel, s));
            const QImage& reference = sp.reference;
            if (!reference.isNull()) {
                canvas.text(L, y + halfUnits(U, 3), QString::fromUtf8(kRegistrationLabel));
                canvas.image(QRect(QPoint(L, y + halfUnits(U, 5)), size), reference);
            } else {
                canvas.text(L, y + halfUnits(U, 3), QString::fromUtf8(kRegistrationUnknown));
            }
            // The registration place is taken even when its picture is unknown, so the run's
            // pictures start in the second column.
            c = 1;
        }
        if (!sp.pictures.empty()) {
            if (!inRun)
                y += U;
            pageFor();
            if (!inRun)
                canvas.text(L, y, QString::asprintf(kStationLabel, s));
            for (const PrintedPicture& p : sp.pictures) {
                pageFor();
                const int j = c % 3;
                // The column width is divided before it is multiplied. With m.W 1000 and L 50 it
                // is 300, giving x = 50, 350 and 650.
                const int x = j == 0 ? L : L + j * ((m.W - 2 * L) / 3);
                // Loaded just before drawing, so that only one of the run's pictures is held here
                // at a time.
                const QImage image = cmdproc::loadPictureFile(p.path);
                if (image.isNull())
                    continue; // its place stays empty, the column does not move on
                canvas.text(x, y + halfUnits(U, 3),
                    QString::asprintf(kPictureCaption, p.hour, p.minute, p.second,
                        p.caption.toUtf8().constData()));
                canvas.image(QRect(QPoint(x, y + halfUnits(U, 5)), size), image);
                // A full row moves y at once, so the next picture's page test sees the new row.
                if (j == 2)
                    y += row;
                ++c;
            }
        }
        // Closes a row left partly filled. A registration and two pictures make c 3, and y has
        // already moved; with three pictures c is 4 and the second row is closed here.
        if (c % 3 != 0)
            y += row;
    }
}

void printWorkRecord(PrintCanvas& canvas, const WorkRecordMetrics& m, const TaskRecord& task,
    const PictureSource& pictures)
{
    // The text part has to come first: its result tells the picture source the window and the
    // picture part where to go on.
    const PrintedRun run = printWorkRecordText(canvas, m, task);
    printWorkRecordPictures(canvas, m, run, pictures);
}

} // namespace k6
