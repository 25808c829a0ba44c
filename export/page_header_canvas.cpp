/*
 * Passes drawing calls on to another canvas and puts a header ahead of the first text or picture
 * of each page. m_headerDrawn tells whether the current page has its header: headerOnce sets it
 * and newPage clears it for the next page.
 */
#include "export/page_header_canvas.h"

#include "export/texts.h"

#include <algorithm>

namespace k6 {

PageHeaderCanvas::PageHeaderCanvas(PrintCanvas& body, PageHeader header)
    : m_body(body)
    , m_header(std::move(header))
{
}

QString PageHeaderCanvas::dateText(const QDate& d)
{
    return QString::asprintf(cmdproc::texts::kPrintHeaderDate, d.year(), d.month(), d.day());
}

QString PageHeaderCanvas::pageText(int page, int pages)
{
    return QString::asprintf(cmdproc::texts::kPrintHeaderPage, page, pages);
}

void PageHeaderCanvas::headerOnce()
{
    if (m_headerDrawn)
        return;
    m_headerDrawn = true;
    // Two fifths of the margin high, its middle fifth: clear of the paper's edge and of the
    // body's first line.
    const int height = std::max(1, m_header.top * 2 / 5);
    const int y = (m_header.top - height) / 2;
    m_body.setFontHeight(height);
    m_body.text(m_header.left, y, m_header.title);
    // The larger of the two numbers is taken so that the total never falls below the current page.
    const QString right = dateText(m_header.printed) + QStringLiteral("　　")
        + pageText(m_page, std::max(m_page, m_header.pages));
    int width = 0;
    // Measured after the header font is set, as charWidth depends on the current font.
    for (QChar c : right)
        width += m_body.charWidth(c);
    m_body.text(std::max(m_header.left, m_header.right - width), y, right);
    // Zero means the body has not set a font yet, so there is none to put back.
    if (m_bodyFont > 0)
        m_body.setFontHeight(m_bodyFont);
}

void PageHeaderCanvas::setFontHeight(int dots)
{
    m_bodyFont = dots;
    m_body.setFontHeight(dots);
}

void PageHeaderCanvas::text(int x, int y, const QString& text)
{
    headerOnce();
    m_body.text(x, y, text);
}

void PageHeaderCanvas::image(const QRect& target, const QImage& image)
{
    headerOnce();
    m_body.image(target, image);
}

int PageHeaderCanvas::charWidth(QChar c)
{
    return m_body.charWidth(c);
}

void PageHeaderCanvas::newPage()
{
    headerOnce(); // a page left empty still carries its header
    m_body.newPage();
    ++m_page;
    m_headerDrawn = false;
}

} // namespace k6
