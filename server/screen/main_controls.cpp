/*
 * Builds the main window's widgets as direct children of that window, files them in a map by
 * number and finds them again by that number. The setters for the factories and the message
 * handler have to run before create, which is the one place that uses them. From there the
 * buttons, labels, settings panel, history and work controls are made in turn, and each new widget
 * passes through add, which registers it hidden and disabled. Later calls go through the lookups,
 * which answer null when nothing fits, and through setFace and face, which handle coloured and
 * plain buttons alike.
 */
#include "server/screen/main_controls.h"

#include "common/controls/ui_font.h"
#include "server/shell/control_ids.h"
#include "server/shell/texts.h"

#include "common/controls/ccolor_button.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <algorithm>

namespace k6 {

namespace {
// Captions are plain char arrays holding UTF-8, so they are decoded here before they reach a
// widget.
QString u8(const char* s)
{
    return QString::fromUtf8(s);
}
// The dynamic property under which setFace leaves the colour and face finds it again; both must
// use the same name.
constexpr char kFaceProperty[] = "k6Face";
constexpr int kPeriodFirstYear = 2014;
constexpr int kWorkYears = 10; // the start year and the nine after it
} // namespace

// Integer division rounds the two smaller sizes down, and the floor of 10 takes over on small
// units. With c = 18 the panel gets 72 / 5 = 14 and the list 54 / 4 = 13; with c = 12 both would
// be 9 and become 10.
MainFonts MainFonts::fromUnit(int c)
{
    const QString family = u8(kFontUiGothic);
    MainFonts f;
    f.button = makeUiFont(family, c, QFont::Bold);
    f.page = makeUiFont(family, c, QFont::Normal);
    // The panel labels must fit seven full-width characters into 6d.
    f.panel = makeUiFont(family, std::max(10, 4 * c / 5), QFont::Normal);
    f.list = makeUiFont(family, std::max(10, 3 * c / 4), QFont::Normal);
    return f;
}

const std::vector<ButtonSpec>& buttonTable()
{
    using namespace texts;
    // Row order matters: createButtons counts the rows from 1 and hands that number to the factory
    // and to the failure message. OperationPage is row 10, for example, so inserting a row above
    // it would make the factory receive 11 for it. The table is built on the first call and shared
    // from then on.
    static const std::vector<ButtonSpec> table = {
        { id(MainControl::InspectOn), kInspectOn, ButtonSpec::Dim },
        { id(MainControl::UpdateRegister), kUpdateRegister, ButtonSpec::ButtonFace },
        { id(MainControl::History), kPageHistory, ButtonSpec::ButtonFace },
        { id(MainControl::CloseButton), kClose, ButtonSpec::ButtonFace },
        { id(MainControl::Zoom), kZoomOut, ButtonSpec::ButtonFace },
        { id(MainControl::Remote), kRemote, ButtonSpec::ButtonFace },
        { id(MainControl::CounterReset), kCounterReset, ButtonSpec::ButtonFace },
        { id(MainControl::AlarmReset), kAlarmReset, ButtonSpec::ButtonFace },
        { id(MainControl::Register), kRegister, ButtonSpec::ButtonFace },
        { id(MainControl::OperationPage), kPageOperation, ButtonSpec::Cyan },
        { id(MainControl::WorkPage), kPageWork, ButtonSpec::ButtonFace },
        { id(MainControl::SettingsPage), kPageSettings, ButtonSpec::ButtonFace },
        { id(MainControl::Create), kCreate, ButtonSpec::ButtonFace },
        { id(MainControl::InspectOff), kInspectOff, ButtonSpec::Dim },
        { id(MainControl::StartInspection), kStartInspection, ButtonSpec::ButtonFace },
        { id(MainControl::Details), kDetails, ButtonSpec::ButtonFace },
        { id(MainControl::CopyRecords), kCopyRecords, ButtonSpec::ButtonFace },
        { id(MainControl::Print), kPrint, ButtonSpec::ButtonFace },
        { id(MainControl::ClearSelection), kClearSelection, ButtonSpec::ButtonFace },
        { id(MainControl::Erase), kErase, ButtonSpec::ButtonFace },
        { id(MainControl::SelectAll), kSelectAll, ButtonSpec::ButtonFace },
        { id(MainControl::Local), kLocal, ButtonSpec::Yellow },
        { id(MainControl::Help), kHelp, ButtonSpec::ButtonFace },
        { id(MainControl::Delete), kDelete, ButtonSpec::ButtonFace },
    };
    return table;
}

QColor buttonFaceColor()
{
    return CColorButton::buttonFaceColor();
}

QColor dimFaceColor()
{
    return CColorButton::dimColor();
}

// Makes no widgets yet, which leaves room to set the factories before create. The metrics are
// copied, so the fonts and the logo's place come from the values given here, even if the caller's
// object changes later.
MainControls::MainControls(QWidget* window, const LayoutMetrics& metrics)
    : m_window(window)
    , m_metrics(metrics)
    , m_fonts(MainFonts::fromUnit(metrics.c))
{
}

// The common entry for every control. The object name is the number in decimal, and the map entry
// is what widget() finds. A number must be used once only: a second add with the same one replaces
// the map entry, and the first widget stays in the window but can no longer be looked up. The
// pointer must not be null.
template <class T> T* MainControls::add(T* w, int id)
{
    w->setObjectName(QString::number(id));
    w->hide();
    w->setEnabled(false);
    m_controls[id] = w;
    return w;
}

// Meant to run once per object, since another run would append the drop-downs to m_combos again
// and build a second set of widgets. The buttons must exist before the last step, which looks up
// the close button.
void MainControls::create(const QDate& today)
{
    createButtons();
    createLabels();
    createSettingsPanel();
    createHistoryControls(today);
    createWorkControls(today);

    // Drawing surfaces owned by their parts; here they only exist and take their place.
    const int surfaces[] = { id(MainControl::LiveView), id(MainControl::HistoryTable),
        id(MainControl::HistoryPicture), id(MainControl::HistoryListPicture),
        id(MainControl::HistoryListBar), kHistoryPictureBar, id(MainControl::SelectionGrid) };
    for (int cid : surfaces) {
        // A widget from the factory is registered as it comes and keeps its own palette. Without a
        // factory, or when it returns null, the number still gets a plain filled widget, so
        // lookups and layout find something there.
        if (QWidget* made = m_surfaceFactory ? m_surfaceFactory(cid, m_window) : nullptr) {
            add(made, cid);
            continue;
        }
        auto* w = add(new QWidget(m_window), cid);
        // A child widget normally lets its parent show through; filling makes the palette colour
        // set below visible.
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        const bool dark = cid == id(MainControl::SelectionGrid) || cid == id(MainControl::LiveView)
            || cid == id(MainControl::HistoryPicture);
        p.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
        w->setPalette(p);
    }
    // The logo is painted by the window itself; this control only marks its place.
    auto* logo = add(new QWidget(m_window), id(MainControl::Logo));
    // Mouse events pass through to the window beneath, as if this widget were not there.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    logo->setGeometry(m_metrics.logoRect());
    // Undoes the hiding and disabling that add has just done.
    logo->show();
    logo->setEnabled(true);

    for (int cid : { id(MainControl::HistoryList), kExportList, kRowList })
        add(new QListWidget(m_window), cid)->setFont(m_fonts.list);
    // On every page and enabled from the start: only a run disables it, until its end.
    if (QWidget* close = widget(MainControl::CloseButton))
        close->setEnabled(true);
}

// Each row ends as one of two kinds. An attached button comes from the factory, or is a
// CColorButton when no factory is set, and receives its initial face. If the factory returns null,
// the failure is reported with the row number and a plain QPushButton takes the place, so the
// window still has a working control under that identifier.
void MainControls::createButtons()
{
    int index = 0;
    for (const ButtonSpec& spec : buttonTable()) {
        ++index;
        QPushButton* b = m_factory ? m_factory(index, m_window) : new CColorButton(m_window);
        // Taken before the fallback below replaces b, because afterwards the pointer is never
        // null.
        const bool attached = b != nullptr;
        if (!b) {
            if (m_systemMessage)
                m_systemMessage(QString::asprintf(texts::kAutoLoadFailed, index));
            b = new QPushButton(m_window);
        }
        // Must come before setFace, which finds the button through the map.
        add(b, spec.id);
        b->setText(u8(spec.caption));
        b->setFont(m_fonts.button);
        // Keeps the Enter key in a dialog from pressing whichever button happens to be the
        // automatic default.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFocusPolicy(Qt::StrongFocus);
        // Must be stored before setFace is called, since setFace does nothing for a button not
        // marked as attached.
        m_attached[spec.id] = attached;
        if (attached) {
            // A factory may return another kind of push button; the cast then gives null and the
            // text colour is left alone.
            if (auto* cb = qobject_cast<CColorButton*>(b))
                cb->textColor = QColor(0, 0, 0);
            QColor face;
            switch (spec.face) {
            case ButtonSpec::ButtonFace:
                face = buttonFaceColor();
                break;
            case ButtonSpec::Dim:
                face = dimFaceColor();
                break;
            case ButtonSpec::Cyan:
                face = cyanColor();
                break;
            case ButtonSpec::Yellow:
                face = yellowColor();
                break;
            }
            setFace(static_cast<MainControl>(spec.id), face);
        }
    }
}

QLabel* MainControls::addLabel(int id, const char* text, const QFont& font)
{
    auto* l = add(new QLabel(u8(text), m_window), id);
    l->setFont(font);
    return l;
}

void MainControls::createLabels()
{
    using namespace texts;
    auto* title = addLabel(id(MainControl::Title), kTitle, m_fonts.button);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addLabel(id(MainControl::OrderDisplay), "", m_fonts.page)
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addLabel(id(MainControl::Clock), "", m_fonts.page)
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* station = addLabel(id(MainControl::StationLabel), kAllStations, m_fonts.button);
    station->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addLabel(id(MainControl::DiskLine), "", m_fonts.page)
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* disk = label(MainControl::DiskLine);
    // Lets a background colour set in the label's palette show behind the text.
    disk->setAutoFillBackground(true);
    addLabel(id(MainControl::InfoLine), "", m_fonts.list)
        ->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void MainControls::createSettingsPanel()
{
    using namespace texts;
    auto* group = add(new QGroupBox(u8(kSettingsGroup), m_window), id(MainControl::SettingsGroup));
    group->setFont(m_fonts.panel);
    // The group box is only a frame; the panel's controls are the window's own children.
    group->lower();
    const std::pair<MainControl, const char*> labels[] = {
        { MainControl::StationListLabel, kStationListLabel },
        { MainControl::JudgeLevelLabel, kJudgeLevel },
        { MainControl::StopCountLabel, kStopCount },
        { MainControl::SearchFrameLabel, kSearchFrameSize },
        { MainControl::RotationLabel, kRotationTolerance },
        { MainControl::DirtSizeLabel, kDirtSize },
        { MainControl::AuxFrameLabel, kAuxFrame },
        { MainControl::TriggerLabel, kTriggerPosition },
    };
    for (const auto& [control, text] : labels)
        addLabel(id(control), text, m_fonts.panel)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Restricts the characters, not the value, and also accepts an empty field. The upper limits
    // in the table below are applied to the spins.
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    struct Field {
        MainControl edit;
        MainControl spin;
        int max;
    };
    const Field fields[] = {
        { MainControl::JudgeLevelEdit, MainControl::JudgeLevelSpin, 100 },
        { MainControl::StopCountEdit, MainControl::StopCountSpin, 9 },
        { MainControl::RotationEdit, MainControl::RotationSpin, 99 },
    };
    // Each pair is linked in both directions. The spin starts at 0 without a signal, so its edit
    // is blank until an arrow is used or text is entered.
    for (const Field& f : fields) {
        auto* e = add(new QLineEdit(m_window), id(f.edit));
        e->setFont(m_fonts.panel);
        e->setValidator(new QRegularExpressionValidator(digits, e));
        auto* s = add(new QSpinBox(m_window), id(f.spin));
        s->setRange(0, f.max);
        s->setFont(m_fonts.panel);
        // Only the arrows of the spin are seen; the edit beside it is its buddy, as an up-down
        // control's buddy field: an arrow writes the value into the edit, typing moves the spin.
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        // The comparison avoids rewriting text that already matches, which would move the cursor.
        // Passing e as the context ends the connection when the edit is destroyed.
        QObject::connect(s, &QSpinBox::valueChanged, e, [e](int v) {
            if (e->text() != QString::number(v))
                e->setText(QString::number(v));
        });
        // Text that is no number, such as an emptied field, leaves the spin at its last value.
        QObject::connect(e, &QLineEdit::textChanged, s, [s](const QString& t) {
            bool ok = false;
            const int v = t.toInt(&ok);
            if (ok) {
                // Without the block, the spin's own signal would rewrite the edit during typing.
                // Entering 0 and then 5 sets the spin to 5 while the edit keeps "05"; unblocked,
                // the text would jump to "5".
                const QSignalBlocker block(s);
                s->setValue(v);
            }
        });
    }
    auto* trigger = add(new QLineEdit(m_window), id(MainControl::TriggerEdit));
    trigger->setFont(m_fonts.panel);
    trigger->setValidator(new QRegularExpressionValidator(digits, trigger));
    // Stops typing, while setText from the program still works.
    trigger->setReadOnly(true);

    // Generic because the item arrays may differ in length, and each length is part of the array's
    // type.
    auto items = [](const auto& array) {
        QStringList l;
        for (const char* s : array)
            l << u8(s);
        return l;
    };
    addCombo(id(MainControl::StationList), { u8(kBulkEntry) }, m_fonts.panel);
    addCombo(id(MainControl::SearchFrameList), items(kSearchFrameItems), m_fonts.panel);
    addCombo(id(MainControl::DirtSizeList), items(kDirtSizeItems), m_fonts.panel);
    addCombo(id(MainControl::AuxFrameList), items(kAuxFrameItems), m_fonts.panel);
}

// Registers a drop-down and selects its first item; an empty list stays without a selection (index
// -1).
QComboBox* MainControls::addCombo(int id, const QStringList& items, const QFont& font)
{
    auto* c = add(new QComboBox(m_window), id);
    // Drop-down lists with an edit part, as the operator's lists always were; their text is
    // never typed (the input filter swallows it) and never becomes a new item.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setFont(font);
    c->addItems(items);
    c->setMaxVisibleItems(12);
    if (!items.isEmpty())
        c->setCurrentIndex(0);
    // combos() hands out this list, so a drop-down created without addCombo would be missing from
    // it.
    m_combos << c;
    return c;
}

void MainControls::createHistoryControls(const QDate& today)
{
    using namespace texts;
    const std::pair<MainControl, const char*> labels[] = {
        { MainControl::PeriodLabel1, kPeriod },
        { MainControl::PeriodLabel2, kYear },
        { MainControl::PeriodLabel3, kYear },
        { MainControl::PeriodLabel4, kMonth },
        { MainControl::PeriodLabel5, kMonth },
        { MainControl::PeriodLabel6, kFromDay },
        { MainControl::PeriodLabel7, kToDay },
    };
    for (const auto& [control, text] : labels)
        addLabel(id(control), text, m_fonts.list)->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QStringList years, months, days;
    // The upper end is at least the first year, so a clock set too early still gives one entry. A
    // date in 2016 gives 2014, 2015 and 2016; one in 2010 gives just 2014.
    for (int y = kPeriodFirstYear; y <= std::max(kPeriodFirstYear, today.year()); ++y)
        years << QString::asprintf("%04d", y);
    // Months and days are padded to two digits here ("03"), unlike the lists of the work page
    // ("3"), so code matching item text must not mix the two.
    for (int m = 1; m <= 12; ++m)
        months << QString::asprintf("%02d", m);
    for (int d = 1; d <= 31; ++d)
        days << QString::asprintf("%02d", d);
    addCombo(id(MainControl::PeriodFrom1), {}, m_fonts.list); // customers, hidden
    addCombo(id(MainControl::PeriodFrom2), years, m_fonts.list);
    addCombo(id(MainControl::PeriodFrom3), months, m_fonts.list);
    addCombo(id(MainControl::PeriodFrom4), days, m_fonts.list);
    addCombo(id(MainControl::PeriodTo1), years, m_fonts.list);
    addCombo(id(MainControl::PeriodTo2), months, m_fonts.list);
    addCombo(id(MainControl::PeriodTo4), days, m_fonts.list);
    addCombo(kCandidateList, {}, m_fonts.list); // task file paths, hidden
    QStringList kinds;
    for (const char* k : kHistoryKinds)
        kinds << u8(k);
    addCombo(id(MainControl::HistoryKind), kinds, m_fonts.list);
}

void MainControls::createWorkControls(const QDate& today)
{
    using namespace texts;
    const std::pair<MainControl, const char*> labels[] = {
        { MainControl::WorkDateLabel, kWorkDate },
        { MainControl::CustomerLabel, kCustomer },
        { MainControl::OrderLabel, kOrderNumber },
        { MainControl::ProductLabel, kProduct },
        { MainControl::OperatorLabel, kOperator },
        { MainControl::CopiesLabel, kCopies },
        { MainControl::YearLabel, kYear },
        { MainControl::MonthLabel, kMonth },
        { MainControl::DayLabel, kDay },
        { MainControl::StationSetLabel, kStationSet },
    };
    for (const auto& [control, text] : labels)
        addLabel(id(control), text, m_fonts.page);

    for (MainControl e : { MainControl::CustomerEdit, MainControl::OrderEdit,
             MainControl::ProductEdit, MainControl::OperatorEdit, MainControl::CopiesEdit })
        add(new QLineEdit(m_window), id(e))->setFont(m_fonts.page);
    // Digits only; the grouping commas are put in by the program, never typed.
    static const QRegularExpression copies(QStringLiteral("[0-9,]*"));
    // The edits must have been made by the loop above, as the lookup result is used without a null
    // check.
    edit(MainControl::CopiesEdit)
        ->setValidator(new QRegularExpressionValidator(copies, edit(MainControl::CopiesEdit)));

    // Kept because the year list is built from it: index i stands for this year plus i. With a
    // base of 2024, index 3 is 2027. It stays as set even if the year changes while the program
    // runs.
    m_workBaseYear = today.year();
    QStringList years, months, days;
    for (int i = 0; i < kWorkYears; ++i)
        years << QString::number(m_workBaseYear + i);
    for (int m = 1; m <= 12; ++m)
        months << QString::number(m);
    for (int d = 1; d <= 31; ++d)
        days << QString::number(d);
    addCombo(id(MainControl::YearList), years, m_fonts.page)->setCurrentIndex(0);
    // Indexes count from 0 and months from 1, so March selects index 2; the day list below works
    // the same way.
    addCombo(id(MainControl::MonthList), months, m_fonts.page)->setCurrentIndex(today.month() - 1);
    addCombo(id(MainControl::DayList), days, m_fonts.page)->setCurrentIndex(today.day() - 1);
    QStringList banks;
    for (const char* b : kBankItems)
        banks << u8(b);
    addCombo(id(MainControl::BankList), banks, m_fonts.page);
}

// Uses find, so asking for an unknown number gives null and adds no entry to the map.
QWidget* MainControls::widget(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// This and the typed lookups below return null both for an unknown identifier and for a control of
// another type, so a null result does not tell which it was. Coloured and plain buttons are both
// found here.
QPushButton* MainControls::button(MainControl id) const
{
    return qobject_cast<QPushButton*>(widget(id));
}
QLabel* MainControls::label(MainControl id) const
{
    return qobject_cast<QLabel*>(widget(id));
}
QComboBox* MainControls::combo(MainControl id) const
{
    return qobject_cast<QComboBox*>(widget(id));
}
// For identifiers that are plain integers, such as kCandidateList, and not members of MainControl.
QComboBox* MainControls::combo(int id) const
{
    return qobject_cast<QComboBox*>(widget(id));
}
QLineEdit* MainControls::edit(MainControl id) const
{
    return qobject_cast<QLineEdit*>(widget(id));
}
QSpinBox* MainControls::spin(MainControl id) const
{
    return qobject_cast<QSpinBox*>(widget(id));
}
QListWidget* MainControls::list(int id) const
{
    return qobject_cast<QListWidget*>(widget(id));
}

// The numbers come out in ascending order, as the map keeps them, not in order of creation.
std::vector<int> MainControls::ids() const
{
    std::vector<int> r;
    for (const auto& [id, w] : m_controls)
        r.push_back(id);
    return r;
}

// Identifiers that are not in the button table have no entry and count as not attached.
bool MainControls::attached(MainControl id) const
{
    auto it = m_attached.find(static_cast<int>(id));
    return it != m_attached.end() && it->second;
}

void MainControls::setFace(MainControl id, const QColor& face)
{
    QPushButton* b = button(id);
    if (!b || !attached(id))
        return;
    // Recorded for every attached button, since a plain one has no face of its own for face() to
    // read back.
    b->setProperty(kFaceProperty, face);
    if (auto* cb = qobject_cast<CColorButton*>(b)) {
        cb->setFace(face);
        return;
    }
    // A plain button shows the face through its palette.
    QPalette p = b->palette();
    // Only the Button role changes; the rest of the palette stays as it was.
    p.setColor(QPalette::Button, face);
    b->setPalette(p);
    b->update();
}

// Gives an invalid QColor when there is no such button, or when it is a plain one whose face was
// never set, as after a failed attachment. Callers can test isValid() to tell this from a real
// colour.
QColor MainControls::face(MainControl id) const
{
    QPushButton* b = button(id);
    if (!b)
        return {};
    if (auto* cb = qobject_cast<CColorButton*>(b))
        return cb->face();
    return b->property(kFaceProperty).value<QColor>();
}

} // namespace k6
