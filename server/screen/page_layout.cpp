/*
 * Applies the current page to the main window's controls. LayoutPage reads the page from the
 * station table, asks for that page's rectangles, hides what the visibility grid does not give to
 * the page, and then hands over to one of the four layout methods, which place, fill, show and
 * enable their own controls. Hiding comes first, so a page method has the last word on controls
 * that depend on the run, the chosen tile or the history kind. The tile selection is shared by
 * reference with its owner, and the station selection is only read.
 */
#include "server/screen/page_layout.h"

#include "server/screen/header_bar.h"
#include "server/screen/main_controls.h"
#include "server/shell/control_ids.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"
#include "server/work/station_selection.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace k6 {

namespace {
// One bit for each page, so a control's pages combine into one mask. P1 | P2 | P3 is 7; on the
// work page the bit is 8, 7 & 8 is 0, and the control is hidden.
constexpr unsigned P1 = 1, P2 = 2, P3 = 4, P4 = 8, ALL = 15;

int cid(MainControl m)
{
    return id(m);
}
} // namespace

// Built once, on the first call, and then shared by reference. List an id in a single entry:
// hideOthers judges each entry alone, so a second entry without the current page would hide the
// control again. Controls that are not listed here, such as the period lists, are not touched by
// hideOthers; PageSwitcher::HideHistoryControls hides those.
const std::vector<PageVisibility>& pageVisibilityGrid()
{
    using M = MainControl;
    static const std::vector<PageVisibility> grid = [] {
        std::vector<PageVisibility> g;
        auto add = [&g](std::initializer_list<int> ids, unsigned pages) {
            for (int i : ids)
                g.push_back({ i, pages });
        };
        add({ cid(M::OperationPage), cid(M::WorkPage), cid(M::SettingsPage), cid(M::History),
                cid(M::CloseButton), cid(M::Clock), cid(M::Title), cid(M::Logo) },
            ALL);
        add({ cid(M::OrderDisplay), cid(M::Help), cid(M::DiskLine) }, P1 | P2 | P3);
        add({ cid(M::Zoom), cid(M::LiveView), cid(M::StationLabel), cid(M::InfoLine) }, P1 | P2);
        add({ cid(M::StartInspection), cid(M::InspectOn), cid(M::InspectOff), cid(M::AlarmReset),
                cid(M::CounterReset), cid(M::Register), cid(M::Remote), cid(M::Local) },
            P1);
        add({ cid(M::SettingsGroup), cid(M::JudgeLevelLabel), cid(M::StopCountLabel),
                cid(M::SearchFrameLabel), cid(M::RotationLabel), cid(M::DirtSizeLabel),
                cid(M::AuxFrameLabel), cid(M::TriggerLabel), cid(M::JudgeLevelEdit),
                cid(M::StopCountEdit), cid(M::RotationEdit), cid(M::TriggerEdit),
                cid(M::SearchFrameList), cid(M::DirtSizeList), cid(M::AuxFrameList),
                cid(M::JudgeLevelSpin), cid(M::StopCountSpin), cid(M::RotationSpin),
                cid(M::UpdateRegister) },
            P2);
        add({ cid(M::HistoryKind), cid(M::HistoryListPicture), cid(M::CopyRecords), cid(M::Delete),
                cid(M::Details), cid(M::Print) },
            P3);
        // Depends on the ids from WorkDateLabel to CopiesEdit being consecutive and belonging to
        // the work page; an id inserted between them for another page would be hidden there.
        for (int i = cid(M::WorkDateLabel); i <= cid(M::CopiesEdit); ++i)
            g.push_back({ i, P4 });
        add({ cid(M::Create), cid(M::StationSetLabel), cid(M::SelectionGrid), cid(M::BankList),
                cid(M::ClearSelection), cid(M::Erase), cid(M::SelectAll) },
            P4);
        return g;
    }();
    return grid;
}

// The metrics are copied, so a later change to the caller's object does not reach this layout. The
// other arguments are kept as references and must outlive it.
PageLayout::PageLayout(MainControls& controls, const LayoutMetrics& metrics, StationTable& table,
    const StationSelection& selection, TileSelection& tile, HeaderBar& header)
    : m_controls(controls)
    , m_metrics(metrics)
    , m_table(table)
    , m_selection(selection)
    , m_tile(tile)
    , m_header(header)
{
}

// Sets the enabled state as well as showing, so a caller that passes no second argument also
// enables the control. Where the state belongs to someone else, as with the close button, the
// widget must be shown directly.
void PageLayout::showControl(int id, bool enabled)
{
    if (QWidget* w = m_controls.widget(id)) {
        w->setEnabled(enabled);
        w->show();
    }
}

// An id without a rectangle or without a widget is skipped, and the widget keeps the geometry it
// had.
void PageLayout::place(const std::map<int, QRect>& r, int id)
{
    auto it = r.find(id);
    QWidget* w = m_controls.widget(id);
    if (it != r.end() && w)
        w->setGeometry(it->second);
}

// Disables as well as hides, so the controls of other pages cannot react while they are out of
// sight. Ids in keep stay untouched even when their mask lacks the page.
void PageLayout::hideOthers(Page page, const std::set<int>& keep)
{
    const unsigned bit = pageBit(page);
    for (const PageVisibility& v : pageVisibilityGrid()) {
        if ((v.pages & bit) || keep.count(v.id))
            continue;
        if (QWidget* w = m_controls.widget(v.id)) {
            w->hide();
            w->setEnabled(false);
        }
    }
}

// The caller must set screenMode first, as PageSwitcher::enterPage does, because the page is taken
// from there. The method can be run again on the same page to bring the controls in line with a
// changed run state or tile.
void PageLayout::LayoutPage()
{
    const Page page = m_table.screenMode;
    const auto r = pageGeometry(m_metrics, page);
    const QDateTime t = now ? now() : QDateTime::currentDateTime();
    const bool run = m_table.runActive != 0;

    // A selection whose station has left the job is released.
    if (m_tile.any() && !m_selection.isUsed(m_tile.station))
        m_tile = TileSelection {};

    // 1. Header line.
    const auto job = jobTexts ? jobTexts() : std::pair<QString, QString> {};
    m_header.UpdateHeader(m_metrics, page, job.first, job.second, t);

    // 3. What this page does not use.
    hideOthers(page, {});

    // 2. Page buttons and the close button, on every page.
    for (MainControl m : { MainControl::OperationPage, MainControl::WorkPage,
             MainControl::SettingsPage, MainControl::History }) {
        // The navigation buttons are placed and enabled on each pass, whatever the run state.
        place(r, id(m));
        showControl(id(m));
    }
    // The run disables 閉じる at its start and enables it at its end; a page shown in between
    // leaves it as the run set it.
    place(r, id(MainControl::CloseButton));
    if (QWidget* close = m_controls.widget(MainControl::CloseButton))
        close->show();
    showControl(id(MainControl::Logo));
    if (page != Page::WorkRegistration) {
        showControl(id(MainControl::Help));
        showControl(id(MainControl::DiskLine));
    }

    // Each branch may show, enable or hide controls that hideOthers left alone, so the switch has
    // to stay after that call.
    switch (page) {
    case Page::Operation:
        layoutOperation(r);
        break;
    case Page::Settings:
        layoutSettings(r);
        break;
    case Page::History:
        layoutHistory(r);
        break;
    case Page::WorkRegistration:
        layoutWork(r);
        break;
    }
    // 検査ON and 検査OFF take commands only during a run.
    for (MainControl m : { MainControl::InspectOn, MainControl::InspectOff })
        if (QWidget* w = m_controls.widget(m))
            w->setEnabled(page == Page::Operation && run);

    // The history page leaves the input mode as the previous page set it; the work page passes
    // true and the other two pass false.
    if (page != Page::History && setInputMode)
        setInputMode(page == Page::WorkRegistration);
}

// LiveView, InfoLine and Zoom are shown here but not placed: PageSwitcher::ShowLiveView(0) sets
// their rectangles. InspectOn and InspectOff are enabled here for the moment, and LayoutPage
// corrects them afterwards from the run state.
void PageLayout::layoutOperation(const std::map<int, QRect>& r)
{
    using M = MainControl;
    for (M m : { M::StartInspection, M::StationLabel, M::InspectOn, M::InspectOff, M::AlarmReset,
             M::CounterReset, M::Register, M::Remote, M::Local })
        place(r, id(m));
    QLabel* station = m_controls.label(M::StationLabel);
    station->setText(m_tile.any() ? QString::asprintf(texts::kStationSelected, m_tile.station)
                                  : QString::fromUtf8(texts::kAllStations));
    for (M m :
        { M::Remote, M::CounterReset, M::AlarmReset, M::Register, M::StartInspection, M::Local,
            M::StationLabel, M::InspectOn, M::InspectOff, M::LiveView, M::InfoLine, M::Zoom })
        showControl(id(m));
}

// Writes the entry's values into the fields without showing or enabling anything. It serves both a
// single station and the bulk entry.
void PageLayout::fillPanel(int entry)
{
    using M = MainControl;
    const StationParameters& p = m_table.params(entry);
    m_controls.edit(M::JudgeLevelEdit)->setText(QString::number(p.judgeLevel));
    m_controls.edit(M::StopCountEdit)->setText(QString::number(p.stopCount));
    m_controls.edit(M::RotationEdit)->setText(QString::number(p.rotationTolerance));
    auto select = [](QComboBox* c, int i) {
        // A stored index outside the list is ignored, so the combo box keeps its previous choice
        // instead of being cleared. With 5 items, 0 to 4 are accepted, and -1 or 5 changes
        // nothing.
        if (i >= 0 && i < c->count())
            c->setCurrentIndex(i);
    };
    select(m_controls.combo(M::SearchFrameList), p.searchFrameSize);
    select(m_controls.combo(M::DirtSizeList), p.dirtSize);
    select(m_controls.combo(M::AuxFrameList), p.auxFrame);
    // The bulk entry has no trigger position to show; layoutSettings hides the trigger field in
    // that case.
    if (entry != kBulkEntry)
        m_controls.edit(M::TriggerEdit)->setText(QString::number(p.triggerPosition));
}

void PageLayout::layoutSettings(const std::map<int, QRect>& r)
{
    using M = MainControl;
    // Unlike the operation and history pages, this one places whatever the geometry map holds, so
    // a rectangle added there takes effect without a change here.
    for (const auto& [control, rect] : r)
        place(r, control);
    if (!m_tile.any())
        m_controls.label(M::StationLabel)->setText(QString::fromUtf8(texts::kAllStations));
    // The chosen tile decides whose values the panel shows: with station 7 chosen, entry 7 is
    // filled in; with none chosen, the bulk entry is.
    const int entry = m_tile.any() ? m_tile.station : kBulkEntry;
    // A connected hook replaces the default filling altogether, so it has to fill in all the
    // fields itself.
    if (showPanelValues)
        showPanelValues(entry);
    else
        fillPanel(entry);
    for (M m : { M::UpdateRegister, M::SettingsGroup, M::JudgeLevelEdit, M::StopCountEdit,
             M::RotationEdit, M::SearchFrameList, M::DirtSizeList, M::AuxFrameList,
             M::JudgeLevelSpin, M::StopCountSpin, M::RotationSpin, M::JudgeLevelLabel,
             M::StopCountLabel, M::SearchFrameLabel, M::RotationLabel, M::DirtSizeLabel,
             M::AuxFrameLabel, M::StationLabel, M::LiveView, M::InfoLine, M::Zoom })
        showControl(id(m));
    if (m_tile.any()) {
        showControl(id(M::TriggerLabel));
        showControl(id(M::TriggerEdit), false); // display only
    } else {
        // The grid gives both trigger controls to this page, so hideOthers leaves them visible
        // after a visit with a tile chosen. They must be hidden explicitly when there is none.
        for (M m : { M::TriggerLabel, M::TriggerEdit }) {
            m_controls.widget(m)->hide();
            m_controls.widget(m)->setEnabled(false);
        }
    }
    // The group box is a frame behind the panel's fields.
    m_controls.widget(M::SettingsGroup)->lower();
}

void PageLayout::layoutHistory(const std::map<int, QRect>& r)
{
    using M = MainControl;
    for (M m : { M::HistoryKind, M::HistoryListPicture, M::HistoryListBar, M::Details,
             M::CopyRecords, M::Print })
        place(r, id(m));
    showControl(id(M::HistoryKind));
    showControl(id(M::HistoryListPicture));
    showControl(id(M::CopyRecords));
    // Index 0 is the kind that offers details and printing. PageSwitcher::pressHistory sets the
    // index to 0 before it asks for the layout, so entering the page starts with both buttons
    // shown.
    const bool firstKind = m_controls.combo(M::HistoryKind)->currentIndex() == 0;
    for (M m : { M::Details, M::Print }) {
        if (firstKind) {
            showControl(id(m));
        } else {
            // Needed when the kind changes while the page stays the same: the grid keeps these
            // buttons for the history page, so hideOthers does not remove them.
            m_controls.widget(m)->hide();
            m_controls.widget(m)->setEnabled(false);
        }
    }
    // 削除 acts on the marked inspection runs only; the operation history has none.
    showControl(id(M::Delete), m_table.runActive == 0 && firstKind);
}

void PageLayout::layoutWork(const std::map<int, QRect>& r)
{
    using M = MainControl;
    // The work page is positioned on its first visit only; later visits refresh values and states.
    // The comparison is with P4 alone, so controls shared by all pages (mask 15) are left to
    // LayoutPage.
    if (!m_workLaidOut) {
        for (const PageVisibility& v : pageVisibilityGrid())
            if (v.pages == P4)
                place(r, v.id);
        m_workLaidOut = true;
    }
    const bool run = m_table.runActive != 0;
    const int lowest = m_selection.lowest();
    // Opens the bank that holds the lowest selected station, or the first bank when nothing is
    // selected. A changed index also reaches SelectionGrid::setBank through the combo box's
    // signal.
    m_controls.combo(M::BankList)->setCurrentIndex(lowest > 0 ? bankOf(lowest) : 0);
    // During a run the date lists keep the values they had; otherwise each layout of this page
    // sets them back to today.
    if (!run) {
        const QDate today = (now ? now() : QDateTime::currentDateTime()).date();
        // The year list starts at the base year. With a base of 2020, the year 2024 gives index 4;
        // a clock set before the base year gives 0 instead of a negative index.
        m_controls.combo(M::YearList)
            ->setCurrentIndex(std::max(0, today.year() - m_controls.workBaseYear()));
        // Months and days count from 1, list indexes from 0.
        m_controls.combo(M::MonthList)->setCurrentIndex(today.month() - 1);
        m_controls.combo(M::DayList)->setCurrentIndex(today.day() - 1);
    }
    for (int i = id(M::WorkDateLabel); i <= id(M::CopiesLabel); ++i)
        showControl(i);
    for (M m : { M::YearLabel, M::MonthLabel, M::DayLabel, M::BankList, M::StationSetLabel,
             M::SelectionGrid })
        showControl(id(m));
    // During a run the inputs stay visible but are locked, so the job's data can be read and not
    // changed.
    for (M m :
        { M::CustomerEdit, M::YearList, M::MonthList, M::DayList, M::OrderEdit, M::ProductEdit,
            M::OperatorEdit, M::CopiesEdit, M::Create, M::ClearSelection, M::Erase, M::SelectAll })
        showControl(id(m), !run);
    for (M m : { M::Help, M::DiskLine }) {
        m_controls.widget(m)->hide();
        m_controls.widget(m)->setEnabled(false);
    }
    if (drawSelectionGrid)
        drawSelectionGrid();
}

} // namespace k6
