/*
 * Prints lines of text down the page, splitting each by the character widths the canvas reports.
 * The font height is set before any width is asked for. The title stands on the first page only;
 * later pages start their text at the top limit.
 */
#include "export/history_list_print.h"

#include "export/print_canvas.h"
#include "export/texts.h"

namespace k6 {

namespace {

// The pieces of line that fit into width, in order; a piece holds at least one character
// (a surrogate pair stays together).
QStringList wrapped(PrintCanvas& canvas, const QString& line, int width)
{
    QStringList pieces;
    qsizetype start = 0;
    int used = 0;
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype n
            = (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate())
            ? 2
            : 1;
        const int w = canvas.charWidth(line[i]);
        // With width 100 and characters of 40, the third would reach 120, so the piece ends after
        // two. A character wider than the whole line is still taken when it comes first, so no
        // piece is empty.
        if (used + w > width && i > start) {
            pieces.append(line.mid(start, i - start));
            start = i;
            used = 0;
        }
        used += w;
        i += n;
    }
    pieces.append(line.mid(start));
    return pieces;
}

} // namespace

void printHistoryList(
    PrintCanvas& canvas, const ListMetrics& m, int pageWidth, const QStringList& lines)
{
    const int L = m.page.L;
    canvas.setFontHeight(m.fontHeight);
    canvas.text(L, m.page.T, QString::fromUtf8(cmdproc::texts::kListTitle));
    int y = m.firstLine;
    // The left margin L is kept on the right as well.
    const int width = std::max(1, pageWidth - 2 * L);
    for (const QString& line : lines) {
        if (m.B < y) {
            canvas.newPage();
            y = m.page.T;
        }
        if (line.isEmpty())
            continue;
        const QStringList pieces = wrapped(canvas, line, width);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // The first piece was checked before the loop; a y equal to B still prints on this
            // page.
            if (i > 0 && m.B < y) {
                canvas.newPage();
                y = m.page.T;
            }
            canvas.text(L, y, pieces[i]);
            y += m.advance;
        }
    }
}

} // namespace k6
