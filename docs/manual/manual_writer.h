#pragma once
// The operator's manual: an HTML source in Japanese whose pictures named "shot:NAME" are the
// grabbed pages, laid out on A4 and written as PDF.
#include "docs/manual/page_shots.h"

#include <QString>

#include <memory>
#include <vector>

class QTextDocument;

namespace k6::manual {

// The document from the source text, with the pages' pictures as its image resources.
std::unique_ptr<QTextDocument> buildManual(const QString& html, const std::vector<PageShot>& shots);

// Writes the document as an A4 PDF with page numbers; the old file stays when this fails.
bool writeManualPdf(QTextDocument& document, const QString& pdfPath);

} // namespace k6::manual
