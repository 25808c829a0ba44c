#pragma once
// CMD5: the history list handed over in the list file, printed under the title "検査履歴".
#include "export/print_metrics.h"

#include <QByteArrayView>
#include <QStringList>

namespace k6 {

class PrintCanvas;

// Draws the title and the lines, breaking pages at the bottom limit; empty lines take no
// room. A line wider than the page is wrapped at the right margin and goes on at the left on
// the next line, so nothing is cut or runs off the paper.
void printHistoryList(
    PrintCanvas& canvas, const ListMetrics& m, int pageWidth, const QStringList& lines);

} // namespace k6
