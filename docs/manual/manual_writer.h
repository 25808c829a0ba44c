#pragma once
// The operator's manual: an HTML source in Japanese whose pictures named "shot:NAME" are the
// grabbed pages, laid out on A4 and written as PDF.
#include "docs/manual/page_shots.h"

#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QAbstractTextDocumentLayout;
class QTextBlock;
class QTextDocument;

namespace k6::manual {

// The document from the source text, with the pages' pictures as its image resources, laid
// out on the pages of A4 (20 mm margins left and right, 18 mm top and bottom): every picture
// as wide as the text at most, and no heading left at the foot of a page without what follows.
std::unique_ptr<QTextDocument> buildManual(const QString& html, const std::vector<PageShot>& shots);

// The text area of a page in the document's units.
QSizeF manualPageSize();

// The top of a block's first line in the laid-out document (a line moved to the next page
// counts there).
qreal manualFirstLineTop(QAbstractTextDocumentLayout& layout, const QTextBlock& block);
// The page (from 0) that a position of the laid-out document lies on.
int pageOf(qreal y, qreal pageHeight);

// Writes the document as an A4 PDF with page numbers; the old file stays when this fails.
bool writeManualPdf(QTextDocument& document, const QString& pdfPath);

} // namespace k6::manual
