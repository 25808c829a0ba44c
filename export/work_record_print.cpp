#include "export/work_record_print.h"

#include "common/core/utf16_fields.h"
#include "export/print_canvas.h"
#include "export/print_texts.h"

#include <QImage>

namespace k6 {

namespace {

// Like the other readers of task files, a field keeps at most 63 characters.
constexpr qsizetype kMaxFieldChars = 63;

QString fmt(const char* format, const QString& a)
{
    return QString::asprintf(format, a.toUtf8().constData());
}

QString datePart(int value, int width)
{
    return value < 1 ? QString(width, QLatin1Char(' '))
                     : QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QString groupedCount(int value)
{
    if (value <= 999)
        return QString::number(value);
    QStringList groups;
    int v = value;
    while (v > 999) {
        groups.prepend(QStringLiteral("%1").arg(v % 1000, 3, 10, QLatin1Char('0')));
        v /= 1000;
    }
    groups.prepend(QString::number(v));
    return groups.join(QLatin1Char(','));
}

QString clockText(int hour, int minute, int second, bool endTime)
{
    QString t;
    t += hour < 0 ? QStringLiteral("  :")
                  : QStringLiteral("%1:").arg(hour, 2, 10, QLatin1Char('0'));
    if (minute < 0)
        t += endTime ? QStringLiteral("  :") : QStringLiteral(" :");
    else
        t += QStringLiteral("%1:").arg(minute, 2, 10, QLatin1Char('0'));
    t += second < 0 ? QStringLiteral("  ")
                    : QStringLiteral("%1").arg(second, 2, 10, QLatin1Char('0'));
    return t;
}

namespace {

// Days since 1 January 2000 as the original counted them: every year divisible by 4 is a leap
// year. Months outside 1 to 12 count only the months that exist.
qint64 dayNumber(int date)
{
    const qint64 year = date / 10000;
    const int month = date / 100 % 100;
    const int day = date % 100;
    qint64 days = 0;
    if (year > 2000) {
        const qint64 years = year - 2000;
        days = years * 365 + (years + 3) / 4; // 2000, 2004, ... before year
    }
    static constexpr int kMonthDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    for (int mo = 1; mo < month && mo <= 12; ++mo)
        days += (mo == 2 && year % 4 == 0) ? 29 : kMonthDays[mo - 1];
    return days + day - 1;
}

qint64 secondsOfDay(int time)
{
    return qint64(time / 10000) * 3600 + qint64(time / 100 % 100) * 60 + time % 100;
}

} // namespace

quint32 runningSeconds(int startDate, int startTime, int endDate, int endTime)
{
    const qint64 s = (dayNumber(endDate) - dayNumber(startDate)) * 86400 + secondsOfDay(endTime)
        - secondsOfDay(startTime);
    return quint32(s);
}

QString runningTimeText(quint32 seconds)
{
    const quint32 hours = seconds / 3600;
    const int minutes = int(seconds % 3600 / 60);
    if (hours >= 1)
        return QString::asprintf(printtexts::kRunningHours, int(hours), minutes);
    return QString::asprintf(printtexts::kRunningMinutes, minutes, int(seconds % 3600 % 60));
}

PrintedRun printWorkRecordText(
    PrintCanvas& canvas, const WorkRecordMetrics& m, QByteArrayView taskFile)
{
    using namespace printtexts;
    const int L = m.page.L;
    const int U = m.U;
    const int a = halfUnits(U, 3);
    PrintedRun run;
    int y = m.page.T;
    canvas.setFontHeight(m.fontHeight);

    enum class Section { Head, Start, End, Station };
    Section section = Section::Head;
    int index = 0;
    QString field;
    QString head[5];
    int start[7] = {};
    int end[7] = {};
    int station = 0, inspected = 0;

    const QString text = decodeUnicodeText(taskFile);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == kStartSection || c == kEndSection || c == kStationRecordStart) {
            section = c == kStartSection ? Section::Start
                : c == kEndSection       ? Section::End
                                         : Section::Station;
            index = 0;
            field.clear();
            continue;
        }
        if (c != kFieldEnd) {
            if (field.size() < kMaxFieldChars)
                field.append(ch);
            continue;
        }
        const int value = leadingInt(field);
        switch (section) {
        case Section::Head:
            if (index == 4) {
                head[4] = fmt(kCopies, value <= 999 ? field : groupedCount(value));
            } else if (index < 4) {
                static constexpr const char* kLabels[] = { kCustomer, kOrder, kProduct, kOperator };
                head[index] = fmt(kLabels[index], field);
            }
            break;
        case Section::Start:
        case Section::End: {
            int* parts = section == Section::Start ? start : end;
            if (index >= 1 && index <= 6)
                parts[index] = value;
            if (section == Section::Start && index == 3) {
                canvas.text(L, y,
                    QString::asprintf(kInspectionDate, datePart(start[1], 4).toUtf8().constData(),
                        datePart(start[2], 2).toUtf8().constData(),
                        datePart(start[3], 2).toUtf8().constData()));
                for (int i = 0; i < 5; ++i)
                    canvas.text(L, y + (i + 1) * a, head[i]);
                y += 6 * a;
            } else if (index == 6) {
                const int date = parts[1] * 10000 + parts[2] * 100 + parts[3];
                const int time = parts[4] * 10000 + parts[5] * 100 + parts[6];
                if (section == Section::Start) {
                    run.startDate = date;
                    run.startTime = time;
                    canvas.text(
                        L, y, fmt(kStartTime, clockText(parts[4], parts[5], parts[6], false)));
                    y += a;
                } else {
                    run.endDate = date;
                    run.endTime = time;
                    canvas.text(L, y, fmt(kEndTime, clockText(parts[4], parts[5], parts[6], true)));
                    y += a;
                    canvas.text(L, y,
                        runningTimeText(runningSeconds(
                            run.startDate, run.startTime, run.endDate, run.endTime)));
                    y += 3 * U;
                }
            }
            break;
        }
        case Section::Station:
            if (index == 1) {
                station = value;
            } else if (index == 2) {
                inspected = value;
            } else if (index == 3) {
                const int ng = value;
                if (station >= 1 && station <= 99) {
                    run.used[station] = 1;
                    run.inspected[station] = inspected;
                    run.ng[station] = ng;
                }
                if (inspected > 999999) {
                    canvas.text(L, y,
                        QString::asprintf(kStationOneLine, station,
                            groupedCount(inspected).toUtf8().constData(),
                            groupedCount(ng).toUtf8().constData()));
                } else {
                    canvas.text(L, y,
                        QString::asprintf(kStationInspected, station,
                            groupedCount(inspected).toUtf8().constData()));
                    canvas.text(L + U / 2 + 12 * U, y, fmt(kStationNg, groupedCount(ng)));
                }
                y += 2 * U;
                if (m.B < y) {
                    canvas.newPage();
                    y = m.page.T;
                }
            }
            break;
        }
        ++index;
        field.clear();
    }
    run.y = y;
    return run;
}

void printWorkRecordPictures(PrintCanvas& canvas, const WorkRecordMetrics& m, const PrintedRun& run,
    const PictureSource& pictures)
{
    using namespace printtexts;
    const int L = m.page.L;
    const int U = m.U;
    const QSize size(320 * m.k, 240 * m.k);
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
        const StationPictures sp = pictures ? pictures(s, run) : StationPictures {};
        const bool inRun = run.inspected[s] > 0;
        // Columns used in the current row; a station that prints nothing moves nothing.
        int c = 0;
        if (inRun) {
            pageFor();
            y += U;
            canvas.text(L, y, QString::asprintf(kStation, s));
            const QImage reference
                = sp.referencePath.isEmpty() ? QImage() : QImage(sp.referencePath);
            if (!reference.isNull()) {
                canvas.text(L, y + halfUnits(U, 3), QString::fromUtf8(kRegistration));
                canvas.image(QRect(QPoint(L, y + halfUnits(U, 5)), size), reference);
            } else {
                canvas.text(L, y + halfUnits(U, 3), QString::fromUtf8(kRegistrationUnknown));
            }
            c = 1;
        }
        if (!sp.pictures.empty()) {
            if (!inRun)
                y += U;
            pageFor();
            if (!inRun)
                canvas.text(L, y, QString::asprintf(kStation, s));
            for (const PrintedPicture& p : sp.pictures) {
                pageFor();
                const int j = c % 3;
                const int x = j == 0 ? L : L + j * ((m.W - 2 * L) / 3);
                const QImage image(p.path);
                if (image.isNull())
                    continue; // its place stays empty, the column does not move on
                canvas.text(x, y + halfUnits(U, 3),
                    QString::asprintf(
                        kCaption, p.hour, p.minute, p.second, p.caption.toUtf8().constData()));
                canvas.image(QRect(QPoint(x, y + halfUnits(U, 5)), size), image);
                if (j == 2)
                    y += row;
                ++c;
            }
        }
        if (c % 3 != 0)
            y += row;
    }
}

void printWorkRecord(PrintCanvas& canvas, const WorkRecordMetrics& m, QByteArrayView taskFile,
    const PictureSource& pictures)
{
    const PrintedRun run = printWorkRecordText(canvas, m, taskFile);
    printWorkRecordPictures(canvas, m, run, pictures);
}

} // namespace k6
