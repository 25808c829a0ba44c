/*
 * Draws a scrollable column of text lines and turns a press into a line number. Both show methods
 * replace the lines and the selection and then refresh the bar, whose range depends on the number
 * of lines and on the height. Painting and lineAt both start from the bar's offset, so they must
 * use the same line height, u + 2.
 */
#include "server/history/customer_list_view.h"

#include "common/core/display_width.h"
#include "server/shell/texts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace k6 {

namespace {
constexpr int kCustomerColumns = 14;
const QColor kSelectedBackground(0, 128, 255);

// Rounds down below zero too, for b > 0: floorDiv(-1, 18) is -(18 / 18) = -1, where plain division
// gives 0.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

CustomerListView::CustomerListView(int unit, QWidget* parent)
    : QWidget(parent)
    , m_u(unit)
{
}

void CustomerListView::showCustomers(const QStringList& customers, int selected)
{
    m_lines.clear();
    m_lines << QString::fromUtf8(customers.isEmpty() ? texts::kNoCustomers : texts::kAllCustomers);
    for (const QString& c : customers)
        m_lines << cutToColumns(c, kCustomerColumns);
    m_selected = selected;
    refreshBar();
    update();
}

void CustomerListView::showLines(const QStringList& lines, int selected)
{
    m_lines = lines;
    m_selected = selected;
    refreshBar();
    update();
}

int CustomerListView::visibleLines() const
{
    return std::max(1, (height() - m_u / 4 - 1) / (m_u + 2));
}

void CustomerListView::refreshBar()
{
    m_bar.setPlacement(QPoint(0, 0), height());
    const int page = visibleLines();
    m_bar.setContent(int(m_lines.size()), page, 1, page);
}

void CustomerListView::resizeEvent(QResizeEvent*)
{
    refreshBar();
}

void CustomerListView::scrollBy(int notches)
{
    if (!m_bar.setOffset(m_bar.offset() - notches * m_bar.step()))
        return;
    emit scrolled();
    update();
}

// The first line's height is taken off before dividing, so that it counts as -1. With a unit of 16
// and offset 0, y = 10 gives floorDiv(-12, 18) = -1 and y = 30 gives 0, the first customer. There
// is no upper limit: a press below the last line gives a number past the end.
int CustomerListView::lineAt(int y) const
{
    const int u = m_u;
    const int line = floorDiv(y - u / 4 - u - 2, u + 2) + m_bar.offset();
    return line < 0 ? -1 : line;
}

void CustomerListView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(font());
    const int u = m_u;
    for (int i = m_bar.offset(); i < m_lines.size(); ++i) {
        const int y = (i - m_bar.offset()) * (u + 2) + u / 4 + 1;
        if (y > height())
            break;
        const bool selected = i == m_selected + 1;
        const QRect line(0, y, width(), u + 2);
        if (selected)
            p.fillRect(line, kSelectedBackground);
        p.setPen(selected ? Qt::white : Qt::black);
        p.drawText(line.adjusted(u / 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_lines[i]);
    }
}

void CustomerListView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit linePressed(lineAt(e->position().toPoint().y()));
}

void CustomerListView::wheelEvent(QWheelEvent* e)
{
    scrollBy(e->angleDelta().y() / 120);
    e->accept();
}

} // namespace k6
