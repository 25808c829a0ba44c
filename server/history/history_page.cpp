/*
 * Runs the history page, which shows either the inspection runs held by m_list or the operation
 * history held by m_operations, as the kind list says. A changed period, customer or kind rebuilds
 * the matching model, then refills the control lists and the table from it. A pressed run gives a
 * time range, and the strip shows the pictures found for that range. The details of a run take
 * over the same table while m_detailsOpen is set, which changes what a pressed row means.
 * makeSurface creates the drawn views, attach connects the ordinary controls, and EnterHistoryPage
 * resets and fills the page.
 */
#include "server/history/history_page.h"

#include "common/core/count_text.h"
#include "common/core/safe_file.h"
#include "common/platform/platform.h"
#include "server/history/bar_surface.h"
#include "server/history/customer_list_view.h"
#include "server/history/history_export_state.h"
#include "server/history/history_table_view.h"
#include "server/history/ng_strip_view.h"
#include "server/history/run_deletion.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_switcher.h"
#include "server/shell/data_root.h"
#include "server/shell/message_host.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace k6 {

namespace {

using M = MainControl;

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

QSize stripPicture()
{
    return { NgStripView::kPictureW, NgStripView::kPictureH };
}

// setPeriod pairs these lists with its values by position: from year, month, day, then to year,
// month, day. The two orders must stay the same.
constexpr M kPeriodLists[]
    = { M::PeriodFrom2, M::PeriodFrom3, M::PeriodFrom4, M::PeriodTo1, M::PeriodTo2, M::PeriodTo4 };

} // namespace

HistoryPage::HistoryPage(HistoryParts parts)
    : m_p(std::move(parts))
    , m_list(m_p.dataRoot.task, m_p.dataRoot.customer)
{
}

HistoryPage::~HistoryPage() = default;

int HistoryPage::tablePageRows(const LayoutMetrics& L, int tableHeight)
{
    // A page of n - 2 rows, n from the screen height; but never more rows than the table
    // shows under its heading, now that it ends above the row of buttons: otherwise the last
    // rows of a long list could never be scrolled into view.
    const int c = L.c;
    const int fromScreen = (c / 2 + L.screen.H - 7 * c / 2 - 30) / (c + 2) - 2;
    // makeSurface passes 0 because the table has no height yet; RebuildCustomerList comes back
    // with the height from the layout.
    if (tableHeight <= 0)
        return fromScreen;
    // The last - 1 is the heading. With c = 16 and H = 1080 the screen gives 1002 / 18 - 2 = 53
    // rows; a table 700 high has room for 696 / 18 - 1 = 37, so the page is 37.
    return std::max(1, std::min(fromScreen, (tableHeight - c / 4) / (c + 2) - 1));
}

// Makes the drawn surface for a control id and returns null for an id it does not draw. The two
// bar surfaces refer to a bar inside their view, so the customer list and the strip must be made
// before their bars; in the other order the bar's id gives null. The connections end with the
// views, but the lambdas capture this page, which therefore has to be alive whenever a view emits.
QWidget* HistoryPage::makeSurface(int cid, QWidget* parent)
{
    const int c = m_p.layout.c;
    if (cid == id(M::HistoryTable)) {
        m_tableView = new HistoryTableView(c, parent);
        m_tableView->setFont(m_p.controls.fonts().list);
        QObject::connect(m_tableView, &HistoryTableView::rowPressed, m_tableView,
            [this](int row, bool shift) { pressRow(row, shift); });
        QObject::connect(m_tableView, &HistoryTableView::rowDoubleClicked, m_tableView,
            [this](int row) { doubleClickRow(row); });
        m_tableView->setPageRows(tablePageRows(m_p.layout, 0));
        return m_tableView;
    }
    if (cid == id(M::HistoryListPicture)) {
        m_customerView = new CustomerListView(c, parent);
        m_customerView->setFont(m_p.controls.fonts().list);
        QObject::connect(m_customerView, &CustomerListView::linePressed, m_customerView,
            [this](int line) { pressCustomerLine(line); });
        return m_customerView;
    }
    if (cid == id(M::HistoryListBar) && m_customerView) {
        m_customerBar = new BarSurface(m_customerView->bar(), parent);
        // The wiring goes both ways: a dragged bar repaints the list, and the wheel over the list
        // repaints the bar. Neither repaint emits a signal, so the two cannot set each other off
        // in a loop.
        QObject::connect(
            m_customerBar, &BarSurface::changed, m_customerView, qOverload<>(&QWidget::update));
        QObject::connect(m_customerView, &CustomerListView::scrolled, m_customerBar,
            qOverload<>(&QWidget::update));
        return m_customerBar;
    }
    if (cid == id(M::HistoryPicture)) {
        m_stripView = new NgStripView(parent);
        m_stripView->setFont(m_p.controls.fonts().list);
        m_stripView->pump = m_p.pump;
        return m_stripView;
    }
    if (cid == kHistoryPictureBar && m_stripView) {
        m_stripBar = new BarSurface(m_stripView->bar(), parent);
        QObject::connect(m_stripBar, &BarSurface::changed, m_stripView, &NgStripView::DrawNgStrip);
        QObject::connect(
            m_stripView, &NgStripView::scrolled, m_stripBar, qOverload<>(&QWidget::update));
        return m_stripBar;
    }
    return nullptr;
}

void HistoryPage::attach()
{
    MainControls& c = m_p.controls;
    for (M m : kPeriodLists) {
        QComboBox* box = c.combo(m);
        if (!box)
            continue;
        const PeriodSide side = (m == M::PeriodFrom2 || m == M::PeriodFrom3 || m == M::PeriodFrom4)
            ? PeriodSide::From
            : PeriodSide::To;
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [this, side] {
            if (!m_settingPeriod)
                changePeriod(side);
        });
        // Typing into a list's edit part puts back the text of its selected entry.
        QObject::connect(box, &QComboBox::editTextChanged, box, [box] {
            const QString shown = box->itemText(box->currentIndex());
            // setText raises editTextChanged once more; the comparison above ends that second
            // round.
            if (box->lineEdit() && box->lineEdit()->text() != shown)
                box->lineEdit()->setText(shown);
        });
    }
    if (QPushButton* details = c.button(M::Details))
        QObject::connect(details, &QPushButton::clicked, details, [this] { ToggleDetails(); });
    if (QPushButton* erase = c.button(M::Delete))
        QObject::connect(erase, &QPushButton::clicked, erase, [this] { DeleteMarkedRuns(); });
    if (QComboBox* kind = c.combo(M::HistoryKind)) {
        QObject::connect(kind, &QComboBox::currentIndexChanged, kind, [this](int index) {
            if (m_p.table.screenMode != Page::History)
                return;
            // This has to come before the rebuild: leaveDetails puts the run list back into the
            // table and would cover the operation lines if it came after them. The kind list
            // already has its new index here, so the Delete button is set for the new kind.
            leaveDetails();
            if (index == 0) {
                RebuildCustomerList(0);
                resetPicture();
            } else {
                BuildOperationHistory();
            }
        });
    }
}

PeriodIndices HistoryPage::period() const
{
    MainControls& c = m_p.controls;
    // A missing list and a list without a selection (index -1) both count as index 0.
    auto at = [&c](M m) { return c.combo(m) ? std::max(0, c.combo(m)->currentIndex()) : 0; };
    return { at(M::PeriodFrom2), at(M::PeriodFrom3), at(M::PeriodFrom4), at(M::PeriodTo1),
        at(M::PeriodTo2), at(M::PeriodTo4) };
}

void HistoryPage::setPeriod(const PeriodIndices& p)
{
    MainControls& c = m_p.controls;
    // setCurrentIndex emits currentIndexChanged at once. Without this flag the handler in attach
    // would call changePeriod while only some of the six lists have their new value, and that
    // would call setPeriod again.
    m_settingPeriod = true;
    const int values[] = { p.fromYear, p.fromMonth, p.fromDay, p.toYear, p.toMonth, p.toDay };
    for (int i = 0; i < 6; ++i) {
        // For an empty list count() - 1 is -1; the inner max keeps the upper bound at 0, since
        // std::clamp must not get an upper bound below the lower one.
        if (QComboBox* box = c.combo(kPeriodLists[i]))
            box->setCurrentIndex(std::clamp(values[i], 0, std::max(0, box->count() - 1)));
    }
    m_settingPeriod = false;
}

// Without a kind list the page behaves as the inspection history.
bool HistoryPage::inspectionKind() const
{
    QComboBox* kind = m_p.controls.combo(M::HistoryKind);
    return !kind || kind->currentIndex() == 0;
}

void HistoryPage::EnterHistoryPage()
{
    leaveDetails();
    m_list.clearCustomer();
    RebuildCustomerList(0);
    resetPicture();
    const quint64 free = m_p.freeDisk ? m_p.freeDisk() : 0;
    // No purge starts while a run is active. Free space of exactly kDiskWarningBytes already
    // counts as low.
    if (free <= kDiskWarningBytes && m_p.table.runActive == 0 && m_p.startPurge)
        m_p.startPurge();
}

// With listsOnly 0 this also places, enables and shows the page's controls before it fills the
// lists; DeleteMarkedRuns passes 1, as the layout has not changed then. Both ways end in
// BuildHistoryList, which scrolls the table to the top.
void HistoryPage::RebuildCustomerList(int listsOnly)
{
    MainControls& c = m_p.controls;
    if (listsOnly == 0) {
        // The default period is set only once, so the operator's own choice is still there when
        // the page is entered again.
        if (!m_periodFilled) {
            m_periodFilled = true;
            setPeriod(defaultPeriod(m_p.today ? m_p.today() : QDate::currentDate()));
        }
        for (const auto& [cid, rect] : historyPeriodGeometry(m_p.layout)) {
            QWidget* w = c.widget(cid);
            if (!w)
                continue;
            w->setGeometry(rect);
            // Kept apart from the widget, because ShowNgPictures and resetPicture resize the strip
            // to fit its pictures. Its current height therefore no longer tells how much room the
            // layout gives it.
            if (cid == id(M::HistoryPicture))
                m_stripFreeHeight = rect.height();
            if (cid == id(M::HistoryTable) && m_tableView)
                m_tableView->setPageRows(tablePageRows(m_p.layout, rect.height()));
            // The strip's bar is left out here: ShowNgPictures shows it only when the pictures
            // overflow the strip.
            if (cid != kHistoryPictureBar) {
                w->setEnabled(true);
                w->show();
            }
        }
    }
    const PeriodIndices p = period();
    m_list.setFolders(m_p.dataRoot.task, m_p.dataRoot.customer);
    m_list.rebuildCustomers(p.fromDate(), p.toDate());
    if (m_customerView) {
        m_customerView->showCustomers(m_list.customerNames(), m_list.selectedCustomer());
        if (m_customerBar) {
            // The bar takes input only while the list is longer than its picture.
            const bool needed = m_customerView->bar().maximum() > 0;
            m_customerBar->setVisible(needed);
            m_customerBar->setEnabled(needed);
            m_customerBar->update();
        }
    }
    BuildHistoryList();
}

// Copies the rows of m_list into the page's control lists. The candidate list gets the task paths
// in row order, so its entry i belongs to row i of the two run lists. With no rows the export list
// holds the "no history" text instead of being empty.
void HistoryPage::fillHiddenLists()
{
    MainControls& c = m_p.controls;
    QListWidget* runs = c.list(id(M::HistoryList));
    QListWidget* rows = c.list(kRowList);
    QListWidget* exports = c.list(kExportList);
    QComboBox* candidates = c.combo(kCandidateList);
    QStringList rowTexts, paths;
    for (const RunRow& r : m_list.rows()) {
        rowTexts << r.rowText;
        paths << r.path;
    }
    for (QListWidget* l : { runs, rows, exports }) {
        if (l) {
            const QSignalBlocker block(l);
            l->clear();
        }
    }
    if (candidates) {
        const QSignalBlocker block(candidates);
        candidates->clear();
        candidates->addItems(paths);
    }
    if (runs)
        runs->addItems(rowTexts);
    if (rows)
        rows->addItems(rowTexts);
    if (exports)
        exports->addItems(
            m_list.rows().empty() ? QStringList { u8(texts::kNoHistory) } : m_list.exportLines());
}

// Builds the rows for the current period, then fills the control lists and the table from them.
// The table gets the address of m_list, not a copy of the rows, so that a later change of the
// selection needs just an update() of the view. The notice about too many rows comes last, when
// the new rows are already in place.
void HistoryPage::BuildHistoryList()
{
    const PeriodIndices p = period();
    m_list.build(p.fromDate(), p.toDate());
    fillHiddenLists();
    if (m_tableView) {
        if (m_list.rows().empty())
            m_tableView->showMessage(u8(texts::kNoHistory));
        else
            m_tableView->showRows(&m_list);
        m_tableView->setOffset(0);
    }
    if (m_list.overLimit())
        m_p.host.showMessage(u8(texts::kTooManyRows), kNotice);
}

// periodAfterChange settles the new period from the side that was changed, and the result is
// written back before it is used, because the rebuilds read the period from the lists. When the
// change was inverted, only the runs are rebuilt and the customer list stays. The operation
// history has no run pictures to show and returns early.
void HistoryPage::changePeriod(PeriodSide side)
{
    const PeriodChange change = periodAfterChange(period(), side);
    setPeriod(change.period);
    if (!inspectionKind()) {
        BuildOperationHistory();
        return;
    }
    if (change.inverted) {
        BuildHistoryList();
        showSelectedRunPictures();
        return;
    }
    RebuildCustomerList(0);
    showSelectedRunPictures();
}

void HistoryPage::pressCustomerLine(int line)
{
    if (!inspectionKind()) {
        // The filter of the operation history: the view's lines count "全ての駒" as 0.
        if (m_operations.clickFilterLine(line + 1)) {
            showOperationHistory();
            if (m_operations.overLimit())
                m_p.host.showMessage(u8(texts::kTooManyRows), kNotice);
        }
        return;
    }
    if (!inspectionKind() || !m_list.selectCustomer(line))
        return;
    // Leaving the details restores the scroll offset of the old list. Done before
    // BuildHistoryList, that offset is then set to 0 for the new customer; done after it, the new
    // list would open at the old place.
    leaveDetails();
    if (m_customerView)
        m_customerView->showCustomers(m_list.customerNames(), m_list.selectedCustomer());
    BuildHistoryList();
    resetPicture();
}

RunRange HistoryPage::rangeOf(const TaskRecord& r) const
{
    return { r.start.date(), r.start.time(), r.end.date(), r.end.time() };
}

// What a press does depends on the mode. In the operation history it selects a log entry, in the
// details it narrows the strip to one station of the open run, and in the run list it changes the
// selection, with shift passed on to m_list, and shows the pictures of the pressed run.
void HistoryPage::pressRow(int row, bool shift)
{
    if (!inspectionKind()) {
        SelectLogEntry(row);
        return;
    }
    if (!inspectionKind())
        return;
    if (m_detailsOpen) {
        const auto it = std::find_if(m_details.begin(), m_details.end(),
            [row](const DetailsLine& l) { return l.line == row; });
        // Lines without a station, such as gaps and plain text, do not react and leave the
        // pictures as they are.
        if (it == m_details.end() || it->station <= 0)
            return;
        if (m_tableView)
            m_tableView->setSelectedDetailsLine(row);
        ShowNgPictures(m_detailsRange, it->station);
        return;
    }
    if (row < 0 || row >= m_list.rowCount()) {
        // The heading or the empty area below the rows: nothing is selected any more, so that
        // export and print take the whole list again.
        m_list.clearSelection();
        if (QListWidget* runs = m_p.controls.list(id(M::HistoryList))) {
            const QSignalBlocker block(runs);
            runs->setCurrentRow(-1);
        }
        if (m_tableView)
            m_tableView->update();
        resetPicture();
        return;
    }
    m_list.clickRow(row, shift);
    if (m_tableView)
        m_tableView->update();
    selectRun(row);
}

// Indexes the rows without a check: the caller must pass a row from 0 to rowCount() - 1, as
// pressRow and showSelectedRunPictures make sure. Station 0 asks for the pictures of the whole
// run.
void HistoryPage::selectRun(int row)
{
    if (QListWidget* runs = m_p.controls.list(id(M::HistoryList))) {
        const QSignalBlocker block(runs);
        runs->setCurrentRow(row);
    }
    const RunRow& r = m_list.rows()[row];
    ShowNgPictures({ r.startDate, r.startTime, r.endDate, r.endTime }, 0);
}

void HistoryPage::showSelectedRunPictures()
{
    // The strip shows what the list shows selected: the selected run's pictures, or nothing.
    const int row = m_list.selectedRow();
    if (!m_detailsOpen && row >= 0 && row < m_list.rowCount())
        selectRun(row);
    else
        resetPicture();
}

void HistoryPage::doubleClickRow(int row)
{
    if (m_detailsOpen || !inspectionKind() || row < 0 || row >= m_list.rowCount())
        return;
    // ToggleDetails opens the selected run and is not told the row. It relies on the press that
    // begins a double click having selected that row through pressRow.
    ToggleDetails();
}

// Searches first and places the strip afterwards, because the strip's height and the need for a
// bar depend on the number of pictures. An invalid range leaves the strip as it was.
void HistoryPage::ShowNgPictures(const RunRange& range, int station)
{
    if (!range.valid() || !m_stripView)
        return;
    std::vector<NgPicture> pictures = findNgPictures(m_p.dataRoot.image, range, station);
    const NgStripGeometry g
        = ngStripGeometry(m_p.layout, stripPicture(), qint64(pictures.size()), m_stripFreeHeight);
    m_stripView->setGeometry(g.strip);
    m_stripView->setVisibleHeight(g.strip.height());
    if (m_stripBar) {
        m_stripBar->setGeometry(g.bar);
        m_stripBar->setVisible(g.overflow);
        m_stripBar->setEnabled(g.overflow);
    }
    if (pictures.empty()) {
        m_stripView->clearBlack(true);
        return;
    }
    m_stripView->setPictures(std::move(pictures));
    if (m_stripBar)
        m_stripBar->update();
    m_stripView->DrawNgStrip();
}

void HistoryPage::resetPicture()
{
    if (!m_stripView)
        return;
    // One picture's height: the place of a run without NG pictures.
    const NgStripGeometry g = ngStripGeometry(m_p.layout, stripPicture(), 0, m_stripFreeHeight);
    m_stripView->setGeometry(g.strip);
    m_stripView->setVisibleHeight(g.strip.height());
    if (m_stripBar) {
        m_stripBar->hide();
        m_stripBar->setEnabled(false);
    }
    m_stripView->clearBlack(false);
}

// Does nothing when the details are closed, so callers need not check first. Otherwise it puts
// back the button text, the table and the state of the Delete button, which stays disabled during
// an active run and in the operation history.
void HistoryPage::leaveDetails()
{
    if (!m_detailsOpen)
        return;
    m_detailsOpen = false;
    if (QPushButton* b = m_p.controls.button(M::Details))
        b->setText(u8(texts::kDetails));
    if (m_tableView) {
        if (m_list.rows().empty())
            m_tableView->showMessage(u8(texts::kNoHistory));
        else
            m_tableView->showRows(&m_list);
        // The offset saved by ToggleDetails belongs to the run list, so it is set after the runs
        // are back in the table.
        m_tableView->setOffset(m_tableOffsetBeforeDetails);
    }
    if (QWidget* erase = m_p.controls.widget(M::Delete))
        erase->setEnabled(m_p.table.runActive == 0 && inspectionKind());
}

void HistoryPage::ToggleDetails()
{
    if (m_list.rowCount() == 0 || !inspectionKind())
        return;
    if (m_detailsOpen) {
        // This comes first because showSelectedRunPictures only empties the strip while
        // m_detailsOpen is still set.
        leaveDetails();
        // A station chosen in the details showed only its pictures; the run's row is selected
        // again, and so are all its pictures.
        showSelectedRunPictures();
        return;
    }
    if (m_list.selectedPath().isEmpty())
        return;
    m_tableOffsetBeforeDetails = m_tableView ? m_tableView->offset() : 0;
    m_detailsOpen = true;
    if (QPushButton* b = m_p.controls.button(M::Details))
        b->setText(u8(texts::kBack));
    if (QWidget* erase = m_p.controls.widget(M::Delete))
        erase->setEnabled(false);
    const TaskRecord record = readTaskFile(m_list.selectedPath());
    // An unreadable task file gives details without lines. They are kept in a member because the
    // table is handed their address and pressRow looks up the pressed line in them.
    m_details = record.readable ? detailsLines(record) : std::vector<DetailsLine> {};
    m_detailsRange = rangeOf(record);
    if (QListWidget* runs = m_p.controls.list(id(M::HistoryList))) {
        const QSignalBlocker block(runs);
        runs->clear();
        QStringList texts;
        for (int k = 0; k < detailsLineCount(m_details); ++k)
            texts << QString();
        for (const DetailsLine& l : m_details)
            texts[l.line] = l.station > 0 ? l.listText : l.text;
        runs->addItems(texts);
    }
    if (m_tableView)
        m_tableView->showDetails(&m_details, -1);
}

// Counts the runs and pictures to be deleted, asks once for all of them, deletes run by run and
// rebuilds the lists. It works on task paths, since row numbers no longer fit once the list
// changes.
void HistoryPage::DeleteMarkedRuns()
{
    // The marks of the inspection list stay while the operation history is shown; they are
    // not what the operator sees then.
    if (!inspectionKind() || m_detailsOpen || m_list.selectedPath().isEmpty()
        || m_list.selectedRow() < 0)
        return;
    // The question names what goes, and exactly that goes: the rows marked when it was asked,
    // even if the marks change while it waits.
    const std::vector<int> marked = m_list.markedRows();
    if (marked.empty())
        return;
    std::vector<QString> paths;
    qint64 pictures = 0;
    for (int row : marked) {
        paths.push_back(m_list.rows()[row].path);
        pictures += runPicturesToDelete(m_p.dataRoot.image, paths.back()).size();
    }
    if (deletionWaitsForExport(m_p.dataRoot.base)) {
        m_p.host.showMessage(u8(texts::kPreviousJobRunning), kNotice);
        return;
    }
    const QString question = QString::asprintf(texts::kAskDeleteRunsCounted,
        qUtf8Printable(groupedCount(qint64(paths.size()))), qUtf8Printable(groupedCount(pictures)));
    // The kind is read again after the answer: if the page has changed to the operation history
    // while the question was open, nothing is deleted.
    if (m_p.host.ask(question, kYesNo) != kAnswerYes || !inspectionKind())
        return;
    // The upper end of the marked block, whichever way it was marked. With the anchor at row 7 and
    // the selection at 4, first is 4; when rows 4 to 7 of ten are gone, row 4 is the former row 8.
    // If the block was at the end of the list, the min below takes the last row left.
    int first = m_list.selectedRow();
    if (m_list.anchorRow() >= 0)
        first = std::min(first, m_list.anchorRow());
    // Read before the rebuild, which scrolls the table to 0.
    const int offset = m_tableView ? m_tableView->offset() : 0;
    for (const QString& path : paths) {
        m_list.setSelectedPath(path);
        // A run gets its log entry only when deleteRun reports the task file as deleted.
        if (deleteRun(m_p.dataRoot.image, path).taskFile)
            recordOperation(
                operationLog, kWholeMachine, oplog::runDeleted(QFileInfo(path).fileName()));
    }
    RebuildCustomerList(1);
    if (m_list.rowCount() > 0) {
        m_list.selectRow(std::min(first, m_list.rowCount() - 1));
        if (QListWidget* runs = m_p.controls.list(id(M::HistoryList))) {
            const QSignalBlocker block(runs);
            runs->setCurrentRow(m_list.selectedRow());
        }
    }
    if (m_tableView) {
        m_tableView->setOffset(offset);
        m_tableView->update();
    }
    // The row that takes the place of the deleted ones is selected, with its pictures.
    showSelectedRunPictures();
}

// The master folder and the column width are set before rebuild, so that the lines are built with
// them. The width function holds a plain pointer to the table view and must not be called once the
// view is gone.
void HistoryPage::BuildOperationHistory()
{
    m_operations.setMaster(m_p.dataRoot.master);
    if (m_tableView)
        m_operations.setColumns(m_tableView->textRoom(),
            [view = m_tableView](QStringView text) { return view->textWidth(text); });
    else
        m_operations.setColumns(0);
    const PeriodIndices p = period();
    m_operations.rebuild(int(p.fromDate()), int(p.toDate()));
    showOperationHistory();
    if (m_operations.overLimit())
        m_p.host.showMessage(u8(texts::kTooManyRows), kNotice);
}

// Puts the lines of m_operations on the page, after a rebuild as well as after a click on a filter
// line. The candidate list is emptied because log lines have no task path. The customer view
// serves as the station filter here, with -1 for its first line as with customers.
void HistoryPage::showOperationHistory()
{
    MainControls& c = m_p.controls;
    const QStringList& lines = m_operations.lines();
    if (QComboBox* candidates = c.combo(kCandidateList)) {
        const QSignalBlocker block(candidates);
        candidates->clear();
    }
    for (QListWidget* l : { c.list(id(M::HistoryList)), c.list(kRowList), c.list(kExportList) }) {
        if (!l)
            continue;
        const QSignalBlocker block(l);
        l->clear();
        // The rows of the operation history are its lines; export and print read the same.
        if (l != c.list(kRowList))
            l->addItems(lines);
    }
    if (m_customerView)
        m_customerView->showLines(m_operations.filterLines(), m_operations.filterIndex());
    if (m_tableView)
        m_tableView->showLogLines(&lines);
}

// An entry can cover several lines, and the whole range is highlighted, while the control list
// marks just the pressed line. A press that select gives no range for keeps the previous
// highlight.
void HistoryPage::SelectLogEntry(int line)
{
    const std::optional<oplog::LineRange> range = m_operations.select(line);
    if (!range)
        return;
    if (QListWidget* rows = m_p.controls.list(id(M::HistoryList))) {
        const QSignalBlocker block(rows);
        rows->setCurrentRow(line);
    }
    if (m_tableView)
        m_tableView->setHighlightedLines(range->first, range->count);
}

// The path goes in as a copy and may come back changed: for the inspection history with the
// details closed, a selected row replaces it with that row's task path. Writing it back keeps
// m_list in step with what was exported.
void HistoryPage::CopyWorkRecords(ExportRequests requests)
{
    QString path = m_list.selectedPath();
    requests.copyWorkRecords(historyExportState(*this, inspectionKind()), path);
    m_list.setSelectedPath(path);
}

// The path is passed and written back as in CopyWorkRecords. When a list is printed it comes back
// unchanged.
void HistoryPage::PrintRecords(ExportRequests requests)
{
    QString path = m_list.selectedPath();
    requests.print(historyExportState(*this, inspectionKind()), path);
    m_list.setSelectedPath(path);
}

// After a yes, the task and image folders go to the recycle bin as a whole, whatever period or
// customer is chosen. The customer folder is left alone.
void HistoryPage::DeleteAllHistory()
{
    if (m_p.host.ask(u8(texts::kAskDeleteHistory), kYesNo) != kAnswerYes)
        return;
    platform::moveToTrash(m_p.dataRoot.task);
    platform::moveToTrash(m_p.dataRoot.image);
    recordOperation(operationLog, kWholeMachine, oplog::entry(texts::kLogAllHistoryDeleted));
}

} // namespace k6
