/*
 * Moves the job between the page's controls and WorkInfo. form() takes a snapshot of the controls,
 * CommitWorkRegistration hands it to the commit function of the namespace, and the outcome is
 * written back to the edits and to the operation log. Both 作成する and leaving the page end up in
 * that one method. Questions to the operator wait inside nested steps, so other clicks can arrive
 * meanwhile; m_busy turns those away, and m_leavingRegistered keeps a finished registration from
 * being committed twice.
 */
#include "server/screen/work_page.h"

#include "common/platform/platform.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_switcher.h"
#include "server/shell/control_ids.h"
#include "server/shell/message_host.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace k6 {

namespace {

// A leaving commit that arrives while another question is open gets this value, the same as the
// operator's Yes (6).
constexpr int kStayOnPage = kAnswerYes;

// Passes everything to the window's message box; just before "登録しますか？" is shown the
// copies edit takes its grouped form, so the operator confirms the number as it will read.
class RegroupingHost final : public MessageHost {
public:
    RegroupingHost(MessageHost& inner, std::function<void()> beforeRegisterQuestion)
        : m_inner(inner)
        , m_before(std::move(beforeRegisterQuestion))
    {
    }
    // MessageHost::ask() calls this virtual method, so questions put through ask() are regrouped
    // as well as direct calls.
    void showMessage(const QString& text, int buttons) override
    {
        // Both the button set and the exact text must match. The callback runs first, so the edit
        // has already changed when the box appears.
        if (buttons == kYesNo && text == QString::fromUtf8(texts::kAskRegisterWork) && m_before)
            m_before();
        m_inner.showMessage(text, buttons);
    }
    bool messagePending() const override { return m_inner.messagePending(); }
    int messageButtons() const override { return m_inner.messageButtons(); }
    void pressMessageRight() override { m_inner.pressMessageRight(); }
    int waitForAnswer() override { return m_inner.waitForAnswer(); }

private:
    MessageHost& m_inner;
    std::function<void()> m_before;
};

// The edits whose texts are Japanese (customer, product, operator) take full-width input; the
// order number and the copies are typed as plain alphanumerics.
bool takesFullWidth(int control)
{
    return control == id(MainControl::CustomerEdit) || control == id(MainControl::ProductEdit)
        || control == id(MainControl::OperatorEdit);
}

// These edits share the focus handling and are what 消去 empties; the date lists are not among them
// and keep their choice.
constexpr MainControl kJobEdits[] = { MainControl::CustomerEdit, MainControl::OrderEdit,
    MainControl::ProductEdit, MainControl::OperatorEdit, MainControl::CopiesEdit };

} // namespace

WorkPage::WorkPage(MainControls& controls, WorkInfo& work, const StationSelection& selection,
    const StationTable& table, const DataRoot& root, const Clock& clock, MessageHost& host,
    QObject* parent)
    : QObject(parent)
    , m_controls(controls)
    , m_work(work)
    , m_selection(selection)
    , m_table(table)
    , m_root(root)
    , m_clock(clock)
    , m_host(host)
{
    // Index 0 of the year list stands for this year, so form() adds the list index to it.
    m_dates.baseYear = controls.workBaseYear();

    // The day list is connected too, so a day picked directly is checked as well as a change of
    // year or month.
    for (MainControl m : { MainControl::YearList, MainControl::MonthList, MainControl::DayList }) {
        if (QComboBox* list = controls.combo(m))
            connect(list, &QComboBox::currentIndexChanged, this, [this] { clampDay(); });
    }
    // The dropped day list is long; it opens in the smaller list font.
    if (QComboBox* days = controls.combo(MainControl::DayList))
        days->view()->setFont(controls.fonts().list);

    for (MainControl m : kJobEdits) {
        if (QLineEdit* e = controls.edit(m)) {
            e->installEventFilter(this);
            platform::setInputMethodMode(e, takesFullWidth(id(m)));
        }
    }
    if (QPushButton* create = controls.button(MainControl::Create))
        connect(create, &QPushButton::clicked, this, [this] { pressCreate(); });
    if (QPushButton* erase = controls.button(MainControl::Erase))
        connect(erase, &QPushButton::clicked, this, [this] { pressErase(); });
}

void WorkPage::attachPageSwitcher(PageSwitcher& pages)
{
    // The callback captures this page, so the page has to live as long as the switcher may call
    // it.
    m_pages = &pages;
    pages.CommitWorkRegistration = [this](int leavingFlag) { return leavePage(leavingFlag); };
}

void WorkPage::attachModeSender(CommandSink& sink, std::function<void()> pump)
{
    m_sink = &sink;
    m_pump = std::move(pump);
}

// A missing edit reads as empty text; a missing list, or one without a choice (index -1), reads as
// index 0. With base year 2020, the indexes 2, 0 and 30 give 2022, month 1, day 31.
WorkForm WorkPage::form() const
{
    WorkForm f;
    auto text = [this](MainControl m) {
        const QLineEdit* e = m_controls.edit(m);
        return e ? e->text() : QString();
    };
    f.customer = text(MainControl::CustomerEdit);
    f.order = text(MainControl::OrderEdit);
    f.product = text(MainControl::ProductEdit);
    f.operatorName = text(MainControl::OperatorEdit);
    f.copies = text(MainControl::CopiesEdit);
    auto index = [this](MainControl m) {
        const QComboBox* c = m_controls.combo(m);
        return c ? std::max(0, c->currentIndex()) : 0;
    };
    f.year = m_dates.baseYear + index(MainControl::YearList);
    f.month = index(MainControl::MonthList) + 1;
    f.day = index(MainControl::DayList) + 1;
    return f;
}

void WorkPage::showForm(const WorkForm& f)
{
    // The table points into f instead of copying the texts. The form's date is left out, so
    // showing a form never moves the date lists.
    const std::pair<MainControl, const QString*> texts[] = {
        { MainControl::CustomerEdit, &f.customer },
        { MainControl::OrderEdit, &f.order },
        { MainControl::ProductEdit, &f.product },
        { MainControl::OperatorEdit, &f.operatorName },
        { MainControl::CopiesEdit, &f.copies },
    };
    for (const auto& [control, text] : texts) {
        if (QLineEdit* e = m_controls.edit(control))
            e->setText(*text);
    }
}

void WorkPage::showStoredJob()
{
    showForm(formOf(m_work, 0, 0, 0));
}

void WorkPage::showStoredOperator()
{
    if (QLineEdit* e = m_controls.edit(MainControl::OperatorEdit))
        e->setText(m_work.operatorName);
}

void WorkPage::restoreLatestWork()
{
    // m_work has to be filled first, because showStoredJob takes the texts from it.
    restoreWorkInfo(m_work, m_root);
    showStoredJob();
}

void WorkPage::showCopies(const QString& grouped)
{
    QLineEdit* e = m_controls.edit(MainControl::CopiesEdit);
    if (!e || e->text() == grouped)
        return;
    // Caret and selection are read before setText, which drops the selection and moves the caret
    // to the end.
    const bool selected = e->hasSelectedText();
    const int start = e->selectionStart();
    const int length = int(e->selectedText().size());
    const int cursor = e->cursorPosition();
    e->setText(grouped);
    const int size = int(grouped.size());
    if (!selected) {
        e->setCursorPosition(std::min(cursor, size));
        return;
    }
    // Offsets count characters, commas included, and are cut to the new length. With start 1,
    // length 2 and the caret at 1, the call becomes setSelection(3, -2), which selects the same
    // range and leaves the caret at 1.
    const int from = std::min(start, size);
    const int to = std::min(start + length, size);
    // setSelection leaves the caret at its far end: a selection made leftwards starts there.
    if (cursor == start)
        e->setSelection(to, from - to);
    else
        e->setSelection(from, to - from);
}

void WorkPage::clampDay()
{
    QComboBox* years = m_controls.combo(MainControl::YearList);
    QComboBox* months = m_controls.combo(MainControl::MonthList);
    QComboBox* days = m_controls.combo(MainControl::DayList);
    // Without a current day there is nothing to hold in range. A year or month list without a
    // choice counts as index 0, as in form().
    if (!years || !months || !days || days->currentIndex() < 0)
        return;
    const WorkDateLists::Indexes now { std::max(0, years->currentIndex()),
        std::max(0, months->currentIndex()), days->currentIndex() };
    const WorkDateLists::Indexes held = m_dates.clamped(now);
    // Setting the index raises the list's signal and enters this method again; that ends once
    // clamped() returns the day it was given.
    if (held.day != now.day)
        days->setCurrentIndex(held.day);
}

int WorkPage::CommitWorkRegistration(int leavingFlag)
{
    // The running commit may be waiting in a message box. A second call must not start another one
    // over it, so it returns at once: 6 when leaving, else 0.
    if (m_busy)
        return leavingFlag ? kStayOnPage : 0;
    m_busy = true;
    const WorkForm typed = form();
    // The callback refers to the local snapshot, which is fine because host is gone before typed
    // is. It groups the copies as they were read, not what the edit holds later.
    RegroupingHost host(m_host, [this, &typed] { showCopies(groupCopies(typed.copies)); });
    // The k6:: prefix is needed: inside the class the plain name finds this method, which would
    // call itself.
    const CommitOutcome out = k6::CommitWorkRegistration(
        m_work, typed, leavingFlag, m_table.runActive != 0, m_selection, m_root, m_clock, host);
    // The whole form goes first, since it also writes the copies edit; the grouped copies must
    // come after it to remain visible.
    if (out.editsToShow)
        showForm(*out.editsToShow);
    if (out.copiesToShow)
        showCopies(*out.copiesToShow);
    // The log entry is built from m_work, the job as the commit left it, and not from the typed
    // texts.
    if (out.result == 1)
        recordOperation(operationLog, kWholeMachine,
            oplog::workRegistered(m_work.customer, m_work.order, m_work.product,
                m_work.operatorName, groupCopies(m_work.copies)));
    m_busy = false;
    return out.result;
}

int WorkPage::leavePage(int leavingFlag)
{
    // Just registered by 作成する: the job is stored, there is nothing to ask again.
    if (m_leavingRegistered)
        return 0;
    return CommitWorkRegistration(leavingFlag);
}

void WorkPage::pressCreate()
{
    // Only result 1 goes on; after any other result the operator stays on the page with the edits
    // as the commit left them.
    if (m_busy || CommitWorkRegistration(0) != 1)
        return;
    // Without an attached switcher the job is still registered, but the page stays and no modes
    // are sent.
    if (!m_pages)
        return;
    // The switch to the operation page lays out the header with the new job; then every
    // unit hears its mode once more, now that the job is registered.
    m_leavingRegistered = true;
    // The switcher asks leavePage during this call, so the flag is set around it alone. If it
    // stayed set, a later departure would skip its commit.
    m_pages->pressOperation();
    m_leavingRegistered = false;
    if (m_sink)
        sendCurrentModes(m_table, *m_sink, m_pump);
}

void WorkPage::pressErase()
{
    if (m_busy)
        return;
    // Held while the question is open, so an attempt to leave the page meanwhile is answered with
    // kStayOnPage.
    m_busy = true;
    const bool erase = askEraseWorkForm(m_host);
    m_busy = false;
    if (!erase)
        return;
    // Only the edits are emptied; the stored job in m_work stays, and showStoredJob can bring it
    // back.
    for (MainControl m : kJobEdits) {
        if (QLineEdit* e = m_controls.edit(m))
            e->clear();
    }
}

void WorkPage::setInputMode(bool fullWidth)
{
    platform::setInputMethodMode(nullptr, fullWidth);
}

bool WorkPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // The object name is the control's number: "1196" (customer) switches to full width,
        // "1203" (order) to plain input. A name that is no number gives 0 and so plain input.
        const int control = watched->objectName().toInt();
        platform::setInputMethodMode(watched, takesFullWidth(control));
    }
    return QObject::eventFilter(watched, event);
}

} // namespace k6
