/*
 * Draws one bank of stations as a grid of cells and turns mouse presses and button clicks into
 * changes of the job's station selection. The selection object holds the state and is changed
 * through its own functions; the grid keeps only the bank shown and whether a clear is waiting.
 * Those functions get hooks that lead back here, to schedule a repaint and to emit
 * stationsDropped.
 */
#include "server/screen/selection_grid.h"

#include "common/controls/ui_font.h"
#include "server/screen/main_controls.h"
#include "server/shell/control_ids.h"
#include "server/shell/station_table.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace k6 {

namespace {

QColor usedFill()
{
    return QColor(0, 255, 0);
}
QColor unusedNumber()
{
    return QColor(128, 128, 128);
}
} // namespace

SelectionGrid::SelectionGrid(
    StationSelection& selection, const StationTable& table, MessageHost& host, QWidget* parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_table(table)
    , m_host(host)
{
    // The whole picture is painted on every redraw; nothing behind it needs erasing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Call this once: a second call would connect the signals again, and each click would then act
// twice. The bank is read at once because the signal reports later changes only.
void SelectionGrid::bindControls(MainControls& controls)
{
    if (QComboBox* banks = controls.combo(MainControl::BankList)) {
        setBank(banks->currentIndex());
        connect(banks, &QComboBox::currentIndexChanged, this, [this](int b) { setBank(b); });
    }
    if (QPushButton* all = controls.button(MainControl::SelectAll))
        connect(all, &QPushButton::clicked, this, [this] { selectShownBank(); });
    if (QPushButton* clear = controls.button(MainControl::ClearSelection))
        connect(clear, &QPushButton::clicked, this, [this] { clearSelection(); });
}

void SelectionGrid::setBank(int b)
{
    // An empty combo box reports index -1; the grid then keeps the bank it had.
    if (b < 0 || b >= kBankCount)
        return;
    m_bank = b;
    DrawSelectionGrid();
}

QRect SelectionGrid::cellRect(int k) const
{
    // Integer division can leave a strip uncovered: at width 605 a cell is 100 wide and 5 pixels
    // remain at the right. Place 7 is column 1, row 1.
    const int cw = width() / kColumns;
    const int ch = height() / kRows;
    return QRect((k % kColumns) * cw, (k / kColumns) * ch, cw, ch);
}

SelectionHooks SelectionGrid::hooks()
{
    // The hooks capture this grid, so they must not be kept beyond its lifetime.
    SelectionHooks h;
    h.redraw = [this] { DrawSelectionGrid(); };
    h.stationsDropped = [this](int s) { emit stationsDropped(s); };
    return h;
}

void SelectionGrid::DrawSelectionGrid()
{
    // Only schedules a repaint; Qt merges repeated requests, and paintEvent reads the selection as
    // it is by then.
    update();
}

void SelectionGrid::PickStation(int x, int y)
{
    // geometry() is in the parent's coordinates, as x and y must be.
    const QRect grid = geometry();
    if (!grid.contains(x, y))
        return;
    const int cw = grid.width() / kColumns;
    const int ch = grid.height() / kRows;
    if (cw <= 0 || ch <= 0)
        return;
    const int column = (x - grid.left()) / cw;
    const int row = (y - grid.top()) / ch;
    // The few pixels that integer cell sizes leave at the right and bottom edges belong to no
    // cell; counted as cells they would pick a station of the next row or bank.
    if (column >= kColumns || row >= kRows)
        return;
    // Matches stationOfCell: in bank 1, row 2 and column 3 give 24 + 12 + 3 + 1 = 40.
    const int s = m_bank * kBankSize + row * kColumns + column + 1;
    if (s > kLastStation)
        return;
    ToggleStation(m_selection, s, m_host, hooks());
}

void SelectionGrid::selectShownBank()
{
    SelectBank(m_selection, m_bank, m_host, hooks());
}

void SelectionGrid::clearSelection()
{
    // The question waits in nested steps, during which picks still count (the clear applies to
    // what is selected when the answer comes); a second クリア meanwhile has nothing to add.
    if (m_asking)
        return;
    m_asking = true;
    ClearSelection(m_selection, m_host, hooks());
    m_asking = false;
}

void SelectionGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Accepted before the checks, so a press that the page or the run refuses does not pass on to
    // the parent widget.
    event->accept();
    if (m_table.screenMode != Page::WorkRegistration || m_table.runActive != 0)
        return;
    const QPoint p = mapToParent(event->position().toPoint());
    PickStation(p.x(), p.y());
}

void SelectionGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The widget is marked opaque, so the strips outside the cells must be painted here too.
    p.fillRect(rect(), Qt::black);
    const int cw = width() / kColumns;
    const int ch = height() / kRows;
    // Besides having nothing to draw, a step of 0 would keep the line loops below from ending.
    if (cw <= 0 || ch <= 0)
        return;
    // A cell 90 high gives size 30; one 24 high would give 8 and is raised to 10.
    p.setFont(makeUiFont(QString::fromUtf8(kFontUiGothic), std::max(10, ch / 3), QFont::Bold));
    for (int k = 0; k < kBankSize; ++k) {
        const int s = stationOfCell(k);
        const QRect cell = cellRect(k);
        const bool used = m_selection.isUsed(s);
        p.fillRect(cell, used ? usedFill() : QColor(Qt::black));
        p.setPen(used ? QColor(Qt::black) : unusedNumber());
        p.drawText(cell, Qt::AlignCenter, QString::number(s));
    }
    // The lines come after the cells, whose fills would otherwise cover them.
    p.setPen(unusedNumber());
    for (int x = 0; x <= width(); x += cw)
        p.drawLine(x, 0, x, height());
    for (int y = 0; y <= height(); y += ch)
        p.drawLine(0, y, width(), y);
}

} // namespace k6
