#include "export/print_metrics.h"

#include <QtGlobal>

#include <algorithm>

namespace k6 {

namespace {

// truncate(dpi × mm ÷ 25.4) without rounding errors: dpi × mm × 10 ÷ 254.
int dotsOfMillimetres(int dpi, int mm)
{
    return int(qint64(dpi) * mm * 10 / 254);
}

// truncate(s × n) with s = dpi ÷ 96.
int scaled(int dpi, int n)
{
    return int(qint64(dpi) * n / 96);
}

} // namespace

PrintPage printPage(int dpiX, int dpiY)
{
    return { dpiX / 96.0, dotsOfMillimetres(dpiX, 10), dotsOfMillimetres(dpiY, 10) };
}

int a4WidthDots(int dpiX)
{
    return dotsOfMillimetres(dpiX, 210);
}

WorkRecordMetrics workRecordMetrics(int dpiX, int dpiY)
{
    WorkRecordMetrics m;
    m.page = printPage(dpiX, dpiY);
    m.fontHeight = scaled(dpiX, 18);
    m.U = scaled(dpiX, 20);
    // truncate(dpiY × 297 ÷ 25.4 − T − U), whole dots subtracted before the division.
    const qint64 num = qint64(dpiY) * 2970 - qint64(254) * (m.page.T + m.U);
    m.B = int(num / 254); // truncates toward zero, as the original did
    m.W = a4WidthDots(dpiX);
    int k = dotsOfMillimetres(dpiX, 190) / 960;
    if (k % 2 == 1)
        k -= 1;
    m.k = std::max(k, 1);
    return m;
}

ListMetrics listMetrics(int dpiX, int dpiY)
{
    ListMetrics m;
    m.page = printPage(dpiX, dpiY);
    m.fontHeight = scaled(dpiX, 16);
    m.U = scaled(dpiX, 18);
    // truncate((dpiY × 29.7 − T − U) × 10 ÷ 27) = (dpiY × 2970 − 100 (T + U)) ÷ 270.
    const qint64 num = qint64(dpiY) * 2970 - qint64(100) * (m.page.T + m.U);
    m.B = int(num / 270);
    m.firstLine = m.page.T + (4 * m.U) / 3;
    m.advance = (m.U * 3) / 2;
    return m;
}

} // namespace k6
