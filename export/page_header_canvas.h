#pragma once
// A page header in the top margin of every printed page: the job's title at the left margin,
// the print date and "n / m" at the right. The body is drawn through this canvas unchanged;
// the header goes on each page before the body's first drawing there, in a smaller font, and
// the body's font is set again after it. The page count comes from a first, counting pass.
#include "export/print_canvas.h"

#include <QDate>

namespace k6 {

// Counts the pages a job draws; draws nothing.
class PageCountCanvas : public PrintCanvas {
public:
    void setFontHeight(int) override { }
    void text(int, int, const QString&) override { }
    void image(const QRect&, const QImage&) override { }
    int charWidth(QChar c) override { return c.unicode() < 0x100 ? 1 : 2; }
    void newPage() override { ++pages; }

    int pages = 1;
};

struct PageHeader {
    QString title;
    QDate printed;
    int pages = 1;
    int left = 0; // the body's left margin, dots
    int right = 0; // the paper's width less the right margin, dots
    int top = 0; // the body's top margin, dots: the header stays above it
};

class PageHeaderCanvas : public PrintCanvas {
public:
    PageHeaderCanvas(PrintCanvas& body, PageHeader header);

    void setFontHeight(int dots) override;
    void text(int x, int y, const QString& text) override;
    void image(const QRect& target, const QImage& image) override;
    int charWidth(QChar c) override;
    void newPage() override;

    // The header's texts for page n.
    static QString dateText(const QDate& d);
    static QString pageText(int page, int pages);

private:
    void headerOnce();

    PrintCanvas& m_body;
    PageHeader m_header;
    int m_page = 1;
    bool m_headerDrawn = false;
    int m_bodyFont = 0;
};

} // namespace k6
