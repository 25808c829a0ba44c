#pragma once
// The device-unit arithmetic of the two print jobs, from the printer's resolution. All
// values are printer dots; "truncate" of the original's floating arithmetic is done in
// integers so that a resolution that gives a whole number never lands one dot short.
namespace k6 {

struct PrintPage {
    double s = 1; // dots per 96th of an inch, horizontally
    int L = 0; // left margin, 10 mm
    int T = 0; // top margin, 10 mm
};

struct WorkRecordMetrics {
    PrintPage page;
    int fontHeight = 0; // s × 18
    int U = 0; // line unit, s × 20
    int B = 0; // bottom limit: 297 mm − T − U
    int W = 0; // page width, 210 mm
    int k = 1; // image factor: images are 320k × 240k dots
};

struct ListMetrics {
    PrintPage page;
    int fontHeight = 0; // s × 16
    int U = 0; // line unit, s × 18
    int B = 0; // bottom limit
    int firstLine = 0; // y of the first line under the title
    int advance = 0; // from one line to the next
};

PrintPage printPage(int dpiX, int dpiY);
// Width of A4, 210 mm.
int a4WidthDots(int dpiX);
WorkRecordMetrics workRecordMetrics(int dpiX, int dpiY);
ListMetrics listMetrics(int dpiX, int dpiY);

// The multiples of the line unit that the work record uses: 1.5U, 2.5U, 3.5U in integers.
inline int halfUnits(int U, int halves)
{
    return halves * U / 2;
}

} // namespace k6
