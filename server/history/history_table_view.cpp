/*
 * Draws the history table and turns mouse input into row numbers. One widget shows one of four
 * contents: run rows, a one-line message, the details lines or the operation log. Each show method
 * sets its own source and clears those that would win over it, and contentRows, rowAt and
 * paintEvent all branch on the same pointers. The scroll offset lives in the bar and counts rows,
 * so hit testing and painting both read it from there. The sources are borrowed pointers: the
 * owner must keep them alive while shown and call the show method again after changing them.
 */
#include "server/history/history_table_view.h"

#include "server/shell/texts.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace k6 {

namespace {

const QColor kMarkBackground(0, 128, 255);
constexpr int kBarWidth = 16;

// Rounds towards minus infinity, so that the upper part of the heading is no row either.
int floorDiv(int a, int b)
{
    // Plain division would turn -1 / 22 into 0, the first row; here it gives -((1 + 21) / 22) =
    // -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

HistoryTableView::HistoryTableView(int unit, QWidget* parent)
    : QWidget(parent)
    , m_u(unit)
{
    // Moves must arrive without a button held too, since mouseMoveEvent hands them to the bar.
    setMouseTracking(true);
}

std::array<int, 7> HistoryTableView::headingX(int u)
{
    // Whole-number arithmetic in the order written: u = 20 gives 5, 70, 173, 285, 455, 615 and
    // 735.
    return { u / 4, 3 * u + 2 * (u / 4), 17 * u / 2 + u / 4 - u / 8, 14 * u + u / 4,
        45 * u / 2 + u / 4, 61 * u / 2 + u / 4, 73 * u / 2 + u / 4 };
}

void HistoryTableView::setPageRows(int rows)
{
    // At least one row, so the bar never gets an empty page or a page step of 0.
    m_pageRows = std::max(1, rows);
    refreshBar();
}

// Unlike the other show methods this one does not reset the offset, so a table shown again does
// not jump to its top.
void HistoryTableView::showRows(const RunList* list)
{
    m_logLines = nullptr;
    m_list = list;
    m_details = nullptr;
    m_message.clear();
    refreshBar();
    update();
}

void HistoryTableView::showMessage(const QString& text)
{
    m_logLines = nullptr;
    m_list = nullptr;
    m_details = nullptr;
    m_message = text;
    m_bar.setOffset(0);
    refreshBar();
    update();
}

// The run list stays set underneath; the details win because they are tested first. The offset
// starts at 0 because the table's position means nothing here.
void HistoryTableView::showDetails(const std::vector<DetailsLine>* lines, int selectedLine)
{
    m_logLines = nullptr;
    m_details = lines;
    m_selectedLine = selectedLine;
    m_bar.setOffset(0);
    refreshBar();
    update();
}

void HistoryTableView::setSelectedDetailsLine(int line)
{
    m_selectedLine = line;
    update();
}

void HistoryTableView::showLogLines(const QStringList* lines)
{
    m_list = nullptr;
    m_details = nullptr;
    m_message.clear();
    m_logLines = lines;
    // An old highlight would land on unrelated new lines, so setHighlightedLines has to be called
    // after this.
    m_highlightFirst = -1;
    m_highlightCount = 0;
    m_bar.setOffset(0);
    refreshBar();
    update();
}

void HistoryTableView::setHighlightedLines(int first, int count)
{
    m_highlightFirst = first;
    m_highlightCount = count;
    update();
}

int HistoryTableView::textRoom() const
{
    // The bar's strip is taken off even while no bar is drawn, so the room does not depend on the
    // number of lines.
    return std::max(0, width() - kBarWidth - m_u / 4);
}

int HistoryTableView::textWidth(QStringView text) const
{
    return QFontMetrics(font()).horizontalAdvance(text.toString());
}

void HistoryTableView::setOffset(int rows)
{
    // The bar must know the current content and page before it takes an offset.
    refreshBar();
    m_bar.setOffset(rows);
    update();
}

int HistoryTableView::contentRows() const
{
    if (m_details)
        return detailsLineCount(*m_details);
    if (m_logLines)
        return int(m_logLines->size());
    return m_list ? m_list->rowCount() : 0;
}

bool HistoryTableView::barActive() const
{
    return contentRows() > m_pageRows;
}

void HistoryTableView::refreshBar()
{
    m_bar.setPlacement(QPoint(width() - kBarWidth, 0), height());
    m_bar.setContent(contentRows(), m_pageRows, 1, m_pageRows);
}

void HistoryTableView::resizeEvent(QResizeEvent*)
{
    refreshBar();
}

int HistoryTableView::rowAt(int y) const
{
    const int u = m_u;
    if (m_details)
        return floorDiv(y - 1, u + 2) + m_bar.offset();
    if (m_logLines) {
        const int line = floorDiv(y - u / 4 - 1, u + 2);
        return line < 0 ? -1 : line + m_bar.offset();
    }
    // With u = 20 the rows are 22 high, so y = 50 gives (50 - 27) / 22 = 1, plus an offset of 3 is
    // row 4. There is no upper bound: a press below the last row yields an index past the end,
    // which the receiver must check.
    const int row = floorDiv(y - u / 4 - u - 2, u + 2);
    return row < 0 ? -1 : row + m_bar.offset();
}

void HistoryTableView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(font());
    const int u = m_u;
    const int lineH = u + 2;
    const int textW = width() - kBarWidth;
    auto text = [&](int x, int y, const QString& s, const QColor& colour = Qt::black) {
        p.setPen(colour);
        p.drawText(QRect(x, y, textW - x, lineH), Qt::AlignLeft | Qt::AlignTop, s);
    };
    const int offset = m_bar.offset();
    if (m_logLines) {
        // No heading: the lines start in the first row.
        for (int k = offset; k < m_logLines->size(); ++k) {
            const int y = (k - offset) * lineH + u / 4 + 1;
            if (y > height())
                break;
            const bool lit = k >= m_highlightFirst && k < m_highlightFirst + m_highlightCount;
            if (lit)
                p.fillRect(QRect(0, y, textW, lineH), kMarkBackground);
            text(u / 4, y, m_logLines->at(k), lit ? Qt::white : Qt::black);
        }
    } else if (m_details) {
        for (const DetailsLine& line : *m_details) {
            // An entry is placed by its own line number, not by its index in the vector. The break
            // below therefore relies on entries in ascending order.
            const int k = line.line - offset;
            if (k < 0)
                continue;
            const int y = lineH * k + 1;
            if (y > height())
                break;
            // Only lines with a station can be highlighted, and only they have the two count
            // columns.
            const bool selected = line.line == m_selectedLine && line.station > 0;
            if (selected)
                p.fillRect(QRect(0, y, textW, lineH), kMarkBackground);
            const QColor colour = selected ? Qt::white : Qt::black;
            text(u / 4, y, line.text, colour);
            if (line.station > 0) {
                text(7 * u / 2 + u / 4, y, line.inspected, colour);
                text(13 * u + u / 4, y, line.ng, colour);
            }
        }
    } else {
        const auto x = headingX(u);
        for (int i = 0; i < 7; ++i)
            text(x[i], u / 4 + 1, QString::fromUtf8(texts::kHistoryHeadings[i]));
        if (!m_message.isEmpty()) {
            text(u / 4, lineH + u / 4 + 1, m_message);
        } else if (m_list) {
            const auto& rows = m_list->rows();
            for (int i = offset; i < int(rows.size()); ++i) {
                const int y = (i - offset + 1) * lineH + u / 4 + 1;
                if (y > height())
                    break;
                const bool marked = m_list->isMarked(i);
                if (marked)
                    p.fillRect(QRect(0, y, textW, lineH), kMarkBackground);
                const QColor colour = marked ? Qt::white : Qt::black;
                // Each value at the x of its heading: one string in a proportional font
                // would drift away from the headings.
                text(x[0], y, QString::asprintf("%03d", i + 1), colour);
                text(x[1], y, rows[i].date, colour);
                text(x[2], y, rows[i].time, colour);
                text(x[3], y, rows[i].customerShown, colour);
                text(x[4], y, rows[i].order, colour);
                text(x[5], y, rows[i].inspected, colour);
                text(x[6], y, rows[i].ng, colour);
            }
        }
    }
    if (barActive())
        m_bar.draw(p);
}

void HistoryTableView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint pos = e->position().toPoint();
    // An active bar keeps every press in its strip, even one that changes nothing, so no row is
    // reported from there. Without a bar the strip belongs to the rows.
    if (barActive() && pos.x() >= width() - kBarWidth) {
        if (m_bar.press(pos))
            update();
        return;
    }
    emit rowPressed(rowAt(pos.y()), e->modifiers() & Qt::ShiftModifier);
}

void HistoryTableView::mouseMoveEvent(QMouseEvent* e)
{
    if (barActive() && m_bar.move(e->position().toPoint()))
        update();
}

void HistoryTableView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && barActive() && m_bar.release(e->position().toPoint()))
        update();
}

// Qt delivers the first click as a normal press, so rowPressed has already been emitted before
// this. The heading is dropped here, whereas a single press reports it as -1.
void HistoryTableView::mouseDoubleClickEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton || pos.x() >= width() - kBarWidth)
        return;
    const int row = rowAt(pos.y());
    if (row >= 0)
        emit rowDoubleClicked(row);
}

void HistoryTableView::wheelEvent(QWheelEvent* e)
{
    // A notch is 120 units and positive when turned away from the user, hence the subtraction: 240
    // moves the offset back by two steps of one row.
    const int notches = e->angleDelta().y() / 120;
    if (notches != 0 && m_bar.setOffset(m_bar.offset() - notches * m_bar.step()))
        update();
    // Accepted even when nothing moved, so that the parent does not scroll instead.
    e->accept();
}

} // namespace k6
