#include "server/screen/station_controls.h"

#include "common/controls/ccolor_button.h"
#include "server/link/command_sink.h"
#include "server/link/picture_files.h"
#include "server/shell/data_root.h"
#include "server/shell/message_host.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"
#include "server/work/station_selection.h"

#include <climits>

namespace k6 {

namespace faces {
QColor buttonFace()
{
    return CColorButton::buttonFaceColor();
}
QColor dim()
{
    return CColorButton::dimColor();
}
} // namespace faces

namespace {

// The buttons act on "all stations" by these numbers; 97..99 never connect.
constexpr int kLastTarget = kParameterEntries - 1;

constexpr int kJudgeLevelMin = 70;
constexpr int kJudgeLevelMax = 100;
// Item counts of the panel's lists; ShowPanelValues selects an index only below these, so 0 to 2
// for the search frame.
constexpr int kSearchFrameItems = 3;
constexpr int kDirtSizeItems = 4;
constexpr int kAuxFrameItems = 10;

// Digits accumulated with saturation, so that a long run of digits cannot overflow.
int accumulate(const QString& text, int i, bool negative)
{
    // The sum is held at INT_MAX + 1, so the next step (times 10 plus a digit) still fits in long
    // long. The extra 1 lets "-2147483648" come out as exactly INT_MIN, while the same digits
    // without a sign are cut to INT_MAX.
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i].unicode() - u'0');
        if (v > INT_MAX)
            v = INT_MAX + 1LL;
    }
    if (negative)
        return static_cast<int>(-v < INT_MIN ? INT_MIN : -v);
    return static_cast<int>(v > INT_MAX ? INT_MAX : v);
}

// The integer value of a text as the C library reads it: blanks, a sign, digits; 0 without.
int integerValue(const QString& text)
{
    // Reading stops at the first character that is not a digit: "  -12abc" gives -12, and "abc"
    // gives 0.
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    return accumulate(text, i, negative);
}

// Only the decimal digits the text begins with; 0 when it begins with none.
int leadingDigits(const QString& text)
{
    // No blanks or sign are skipped, so " 5" and "+5" both give 0 here, where integerValue gives
    // 5.
    return accumulate(text, 0, false);
}

} // namespace

// ControlsParts holds references for everything but the pump function, so the objects behind them
// must outlive this one.
StationControls::StationControls(ControlsParts parts)
    : m(std::move(parts))
{
}

// ---- Helpers ---------------------------------------------------------------------------------

void StationControls::note(int station, const char* text)
{
    recordOperation(operationLog, station, oplog::entry(text));
}

void StationControls::closePendingMessage()
{
    if (m.messages.messagePending())
        m.messages.pressMessageRight();
}

// Stricter than connected: a station that has stopped answering keeps its connection but gets no
// commands.
bool StationControls::eligible(int s) const
{
    const StationState& st = m.table[s];
    return st.connection.connected && !st.noResponse;
}

// Looks at the connection alone, so a machine whose connected stations are all silent still
// passes. The handlers then run, and the send helpers drop the commands.
bool StationControls::anyConnected() const
{
    for (int s = kFirstStation; s <= kLastTarget; ++s) {
        if (m.table[s].connection.connected)
            return true;
    }
    return false;
}

// Scans the whole table from entry 0, not just the range of targets. A flag left at 1 in any entry
// holds back InspectOn, Remote, Local and Register for all stations.
bool StationControls::anyRegistrationPending() const
{
    for (int s = 0; s < kStationEntries; ++s) {
        if (m.table[s].registrationPending == 1)
            return true;
    }
    return false;
}

void StationControls::waitForHoldOff()
{
    // The hold-off is never set more than kHoldOffMs ahead; a value further off is one left
    // from before a tick wrap and is not waited for.
    wait().whilst([this] {
        const int32_t left = tickDiff(m_holdOffUntil, m.clock.tick());
        return left > 0 && left <= kHoldOffMs;
    });
}

// Other stations' socket events run in the pump step, so the station is checked again after it.
bool StationControls::sendMD(int s, int mode)
{
    if (!eligible(s))
        return false;
    wait().step();
    if (!eligible(s))
        return false;
    m.sink.sendMD(s, mode);
    return true;
}

bool StationControls::sendPB(int s, int button)
{
    if (!eligible(s))
        return false;
    wait().step();
    if (!eligible(s))
        return false;
    m.sink.sendPB(s, button);
    return true;
}

bool StationControls::sendPM(int s, const std::array<int, 7>& values)
{
    if (!eligible(s))
        return false;
    wait().step();
    if (!eligible(s))
        return false;
    CommandValues v;
    v.pm = values;
    m_lastPmTrigger = values[6];
    m.sink.sendCommand(s, wire::Command::PM, v);
    return true;
}

// The tile stores its slot counted from 0 and the table counts from 1, hence the + 1: tile slot 4
// finds the station with slot 5. A selected station that is not in the active list gives 0, and
// callers must not take that 0 for "all stations".
int StationControls::targetStation() const
{
    if (!m.tile.any())
        return 0;
    const ActiveList& list = m.table.activeList();
    // The second bound keeps the index inside the slots even if the count is larger.
    for (int i = 0; i < list.count && i < kMaxSlots; ++i) {
        const int s = list.stations[i];
        if (s > 0 && m.table.slotOf(s) == m.tile.slot + 1)
            return s;
    }
    return 0;
}

// Reads the station stored with the tile and does not consult the active list, so it can name a
// station for which targetStation gives 0.
int StationControls::chosenStation() const
{
    return m.tile.any() && m.tile.station > 0 ? m.tile.station : 0;
}

// Sets both faces of the pair, so that On and Off are never lit together. The colours show at the
// next repaint, which is left to the caller.
void StationControls::setInspectionFaces(bool on)
{
    m.view.setButtonFace(MainControl::InspectOn, on ? faces::green() : faces::dim());
    m.view.setButtonFace(MainControl::InspectOff, on ? faces::dim() : faces::red());
}

void StationControls::setRemoteFaces(bool remote)
{
    m.view.setButtonFace(MainControl::Remote, remote ? faces::green() : faces::buttonFace());
    m.view.setButtonFace(MainControl::Local, remote ? faces::buttonFace() : faces::yellow());
}

void StationControls::enableInspectionButtons(bool enabled)
{
    m.view.enableControl(MainControl::InspectOn, enabled);
    m.view.enableControl(MainControl::InspectOff, enabled);
}

void StationControls::updateButtonColours()
{
    // During a run the Remote and Local faces are left as they are; outside one they follow the
    // all-stations latch, not a selected station.
    if (m.table.runActive) {
        setInspectionFaces(false);
        return;
    }
    m.view.setButtonFace(MainControl::InspectOn, faces::dim());
    m.view.setButtonFace(MainControl::InspectOff, faces::dim());
    setRemoteFaces(m_allRemote == 1);
}

// ---- カウンターリセット, アラームリセット ------------------------------------------------------

bool StationControls::CounterReset()
{
    closePendingMessage();
    if (!anyConnected())
        return false;
    // A selection never falls through to all stations: when its station cannot be found, nothing
    // is sent or logged, and the press still counts as handled.
    if (m.tile.any()) {
        if (const int s = targetStation()) {
            sendPB(s, 0);
            note(s, texts::kLogCounterReset);
        }
        return true;
    }
    // No filter is needed here, since sendPB itself passes over stations that are not eligible.
    for (int s = kFirstStation; s <= kLastTarget; ++s)
        sendPB(s, 0);
    note(kWholeMachine, texts::kLogCounterReset);
    return true;
}

bool StationControls::AlarmReset()
{
    closePendingMessage();
    if (!anyConnected())
        return false;
    auto reset = [this](int s) {
        if (!m.table[s].connection.connected)
            return;
        // Cleared for each connected station, including a silent one to which sendPB then sends
        // nothing.
        m.table[s].stopAlarm = 0;
        sendPB(s, 2);
    };
    if (m.tile.any()) {
        if (const int s = targetStation()) {
            reset(s);
            note(s, texts::kLogAlarmReset);
        }
        return true;
    }
    for (int s = kFirstStation; s <= kLastTarget; ++s)
        reset(s);
    note(kWholeMachine, texts::kLogAlarmReset);
    return true;
}

// ---- 登録 -------------------------------------------------------------------------------------

void StationControls::registerStation(int s)
{
    StationState& st = m.table[s];
    // The month folder is prepared before the command goes out, and only for a station that has a
    // slot and while the image root is ready.
    if (st.slot > 0 && m.dataRoot.imageRootReady && !m.dataRoot.image.isEmpty()) {
        const QDate today = m.clock.localNow().date();
        prepareMonthFolder(m.dataRoot.image, s, today.year(), today.month(), st);
    }
    // One tick serves both limits: at tick 20000 the response deadline becomes 30000 and the
    // pending mark runs until 21000.
    const Tick now = m.clock.tick();
    if (st.connection.connected)
        st.responseDeadline = now + kRegisterDeadlineMs;
    // A silent station gets no pending mark, so it does not hold back the handlers that check for
    // one. The mark is set before sendPB, so that a handler run from its pump step already sees
    // the registration.
    if (!st.noResponse) {
        st.registrationPending = 1;
        st.registrationUntil = now + kRegisterPendingMs;
    }
    sendPB(s, 1);
}

bool StationControls::Register()
{
    closePendingMessage();
    if (!anyConnected())
        return false;
    if (m.tile.any()) {
        const int s = targetStation();
        // For a single station only its own pending registration blocks the press; others may
        // still be under way.
        if (s == 0 || m.table[s].registrationPending == 1)
            return false;
        registerStation(s);
        note(s, texts::kLogRegister);
        return true;
    }
    // For all stations one pending registration anywhere is enough to refuse, so that none is
    // asked again before its first request has run out.
    if (anyRegistrationPending())
        return false;
    for (int s = kFirstStation; s <= kLastTarget; ++s) {
        if (m.table[s].connection.connected && m.table[s].slot > 0)
            registerStation(s);
    }
    note(kWholeMachine, texts::kLogRegister);
    return true;
}

// ---- 検査ON, リモート, ローカル ------------------------------------------------------------

void StationControls::latchInspectionOnForAll()
{
    // Changes only the shared state and the bulk entry; the stations' own entries and commands are
    // the caller's part. ReleaseSelection later derives every station's mode from these latches.
    m.table.inspectionOn = 1;
    m_inspectLit = 1;
    m_allRemote = 1;
    m_allInspect = 1;
    m.table[kBulkEntry].presetBit1 = 2;
    m.table[kBulkEntry].modeBit1 = 2;
}

void StationControls::setInspectionOnForAll()
{
    latchInspectionOnForAll();
    setInspectionFaces(true);
    setRemoteFaces(true);
    enableInspectionButtons(true);
    m.view.repaintWindow();
}

bool StationControls::InspectOn()
{
    closePendingMessage();
    waitForHoldOff();
    // Checked after the hold-off wait, because its pump steps can change connections,
    // registrations and the run.
    if (!anyConnected() || anyRegistrationPending() || !m.table.runActive)
        return false;

    // Painted before the commands, since the loop below runs a pump step per station and the press
    // should show at once.
    setInspectionFaces(true);
    setRemoteFaces(true);
    m.view.repaintWindow();

    // The bits 0, 2 and 4 make up the MD value 6 sent next to each call; change both together, or
    // the table no longer matches the station. The preset is set too, so that Local followed by
    // Remote returns to inspecting.
    auto inspect = [](StationState& st) {
        st.modeBit0 = 0;
        st.modeBit1 = 2;
        st.modeBit2 = 4;
        st.presetBit1 = 2;
    };
    if (m.tile.any()) {
        const int s = targetStation();
        if (s != 0 && m.selection.isUsed(s)) {
            inspect(m.table[s]);
            sendMD(s, 6);
            note(s, texts::kLogInspectOn);
        }
        return true;
    }
    latchInspectionOnForAll();
    for (int s = kFirstStation; s <= kLastTarget; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        // Stored also for a used station that cannot be sent to at the moment; only the command is
        // dropped.
        inspect(m.table[s]);
        sendMD(s, 6);
    }
    note(kWholeMachine, texts::kLogInspectOn);
    return true;
}

bool StationControls::Remote()
{
    closePendingMessage();
    waitForHoldOff();
    if (!anyConnected() || anyRegistrationPending())
        return false;

    // Restores what presetBit1 remembers: a preset of 2 gives the bits 0, 2, 4 (inspecting), and a
    // preset of 0 gives 1, 0, 4 (remote, not inspecting). Bit 0 is set exactly when bit 1 is not.
    auto makeRemote = [](StationState& st) {
        st.modeBit0 = st.presetBit1 == 0 ? 1 : 0;
        st.modeBit1 = st.presetBit1;
        st.modeBit2 = 4;
    };
    bool inspecting = false;
    if (m.tile.any()) {
        const int s = targetStation();
        if (s != 0) {
            if (m.table[s].modeBit2 == 4)
                return false; // already remote: not even the faces change
            if (m.selection.isUsed(s)) {
                makeRemote(m.table[s]);
                sendMD(s, m.table[s].modeWord());
            }
            inspecting = m.table[s].presetBit1 != 0;
            note(s, texts::kLogRemote);
        }
    } else {
        // The bulk entry keeps its own preset, which decides the inspection faces below whatever
        // single stations are set to.
        StationState& bulk = m.table[kBulkEntry];
        bulk.modeBit1 = bulk.presetBit1;
        for (int s = kFirstStation; s <= kLastTarget; ++s) {
            // Stations already under remote control are left alone and get no second MD.
            if (!m.selection.isUsed(s) || m.table[s].modeBit2 != 0)
                continue;
            makeRemote(m.table[s]);
            sendMD(s, m.table[s].modeWord());
        }
        m_allRemote = 1;
        inspecting = m.table[kBulkEntry].presetBit1 == 2;
        note(kWholeMachine, texts::kLogRemote);
    }

    m.table.inspectionOn = 1;
    setRemoteFaces(true);
    // Outside a run the two inspection buttons keep their faces and their enabled state.
    if (m.table.runActive) {
        setInspectionFaces(inspecting);
        enableInspectionButtons(true);
    }
    m.view.repaintWindow();
    return true;
}

bool StationControls::Local()
{
    closePendingMessage();
    if (!anyConnected() || anyRegistrationPending())
        return false;

    // The mode a station keeps after leaving remote control.
    auto bit0After = [this](const StationState& st) {
        return (m.table.runActive || st.modeBit1 == 0) ? 1 : 0;
    };
    auto toLocal = [&](StationState& st) {
        st.modeBit0 = bit0After(st);
        st.modeBit1 = 0;
        st.modeBit2 = 0;
    };
    auto pause = [this] {
        m_holdOffUntil = m.clock.tick() + kHoldOffMs;
        wait().forMs(kLocalPauseMs);
    };

    if (m.tile.any()) {
        const int s = targetStation();
        if (s != 0 && m.selection.isUsed(s)) {
            StationState& st = m.table[s];
            st.presetBit1 = st.modeBit1;
            if (!st.connection.connected) {
                toLocal(st);
            } else {
                // First stop inspecting, then leave remote control.
                sendMD(s, st.modeBit2 | st.modeBit0);
                pause();
                toLocal(m.table[s]);
                sendMD(s, m.table[s].modeBit0);
            }
            note(s, texts::kLogLocal);
        }
    } else {
        m.table[kBulkEntry].modeBit1 = 0;
        for (int s = kFirstStation; s <= kLastTarget; ++s) {
            if (!m.selection.isUsed(s))
                continue;
            StationState& st = m.table[s];
            st.presetBit1 = st.modeBit1;
            sendMD(s, st.modeBit2 | st.modeBit0);
        }
        pause();
        for (int s = kFirstStation; s <= kLastTarget; ++s) {
            if (!m.selection.isUsed(s))
                continue;
            toLocal(m.table[s]);
            sendMD(s, m.table[s].modeBit0);
        }
        m_allRemote = 0;
        note(kWholeMachine, texts::kLogLocal);
    }

    m.table.inspectionOn = 0;
    setRemoteFaces(false);
    m.view.setButtonFace(MainControl::InspectOn, faces::dim());
    m.view.setButtonFace(MainControl::InspectOff, faces::dim());
    enableInspectionButtons(false);
    m.view.repaintWindow();
    return true;
}

// ---- 更新/登録する and the panel ----------------------------------------------------------

void StationControls::updateStation(int s, const std::array<int, 7>& values)
{
    // Taken before the parameters are overwritten, for the comparison at the end. That comparison
    // sends PB 1 directly, without the month folder, pending mark or log entry of registerStation.
    const int oldFrame = m.table[s].params.searchFrameSize;
    // The caller's seventh value is ignored: each station is sent its own trigger position, so an
    // update for all stations cannot level them.
    std::array<int, 7> pm = values;
    pm[6] = m.table[s].params.triggerPosition;
    sendPM(s, pm);

    StationState& st = m.table[s];
    // Stored even when the PM was dropped; the trigger position, index 6, is left untouched.
    for (int i = 0; i < 6; ++i)
        st.params.set(i, values[i]);
    if (st.connection.connected)
        st.responseDeadline = m.clock.tick() + kParameterDeadlineMs;
    // A new search frame needs a new reference picture.
    if (oldFrame != values[2])
        sendPB(s, 1);
}

bool StationControls::UpdateRegister()
{
    closePendingMessage();
    if (!anyConnected())
        return false;

    // A value still below its minimum (typed, never left) is raised before it is sent.
    for (MainControl field :
        { MainControl::JudgeLevelEdit, MainControl::StopCountEdit, MainControl::RotationEdit })
        settleFieldText(field);
    // The order is that of the PM command and of StationParameters::set, so the indexes must not
    // be moved. Index 6 stays 0 here and is filled in per station.
    std::array<int, 7> values {};
    values[0] = integerValue(m.view.fieldText(MainControl::JudgeLevelEdit));
    values[1] = integerValue(m.view.fieldText(MainControl::StopCountEdit));
    values[2] = m.view.listIndex(MainControl::SearchFrameList);
    // Unlike the two fields above, a sign or a leading blank makes this 0, so the rotation value
    // is never negative.
    values[3] = leadingDigits(m.view.fieldText(MainControl::RotationEdit));
    values[4] = m.view.listIndex(MainControl::DirtSizeList);
    values[5] = m.view.listIndex(MainControl::AuxFrameList);

    if (m.tile.any()) {
        const int s = targetStation();
        // Here a selected station that cannot be found or is not connected refuses the press, so
        // nothing is stored or logged.
        if (s == 0 || !m.table[s].connection.connected)
            return false;
        // A separate copy for the log, completed with the station's trigger position before
        // updateStation runs a pump step.
        std::array<int, 7> sent = values;
        sent[6] = m.table[s].params.triggerPosition;
        updateStation(s, values);
        recordOperation(operationLog, s, oplog::parametersSent(sent));
        return true;
    }
    StationParameters& bulk = m.table.bulk();
    // Stored so that the panel shows these values again when a selection is released.
    for (int i = 0; i < 6; ++i)
        bulk.set(i, values[i]);
    // Read before the loop, so it comes from an earlier PM; the log entry below reads the member
    // again after the loop has sent its own.
    bulk.triggerPosition = static_cast<int8_t>(m_lastPmTrigger);
    for (int s = kFirstStation; s <= kLastTarget; ++s) {
        if (m.table[s].connection.connected)
            updateStation(s, values);
    }
    // Each unit keeps its own トリガー位置; the entry shows the one last sent.
    std::array<int, 7> sent = values;
    sent[6] = m_lastPmTrigger;
    recordOperation(operationLog, kWholeMachine, oplog::parametersSent(sent));
    return true;
}

QString StationControls::limitField(MainControl field, const QString& text)
{
    if (text.isEmpty())
        return text;
    // Only the upper limit is tested, and a text that stands is returned character for character.
    // For the judge level "105" becomes "100", while "7" and "069" stay.
    const int v = integerValue(text);
    switch (field) {
    case MainControl::JudgeLevelEdit:
        return v > kJudgeLevelMax ? QString::number(kJudgeLevelMax) : text;
    case MainControl::StopCountEdit:
        return v > 9 ? QStringLiteral("9") : text;
    case MainControl::RotationEdit:
        return v > 15 ? QStringLiteral("15") : text;
    case MainControl::TriggerEdit:
        return v > 99 ? QStringLiteral("99") : text;
    default:
        return text;
    }
}

QString StationControls::settleField(MainControl field, const QString& text)
{
    // The minimum applies only here: "7" becomes "70" once the field is left, and "120" goes on to
    // limitField and becomes "100".
    if (field == MainControl::JudgeLevelEdit && !text.isEmpty()
        && integerValue(text) < kJudgeLevelMin)
        return QString::number(kJudgeLevelMin);
    return limitField(field, text);
}

void StationControls::onFieldTextChanged(MainControl field, const QString& text)
{
    const QString limited = limitField(field, text);
    // Written only when it differs. If the write reports a text change in turn, the limited text
    // passes limitField unchanged and the chain ends there.
    if (limited != text)
        m.view.setFieldText(field, limited);
}

void StationControls::settleFieldText(MainControl field)
{
    const QString text = m.view.fieldText(field);
    const QString settled = settleField(field, text);
    if (settled != text)
        m.view.setFieldText(field, settled);
}

void StationControls::ShowPanelValues(int index)
{
    // The index goes straight into the parameter entries, so anything outside them leaves the
    // panel as it is.
    if (index < 0 || index >= kParameterEntries)
        return;
    const StationParameters& p = m.table.params(index);
    m.view.setFieldText(MainControl::JudgeLevelEdit, QString::number(p.judgeLevel));
    m.view.setFieldText(MainControl::StopCountEdit, QString::number(p.stopCount));
    m.view.setFieldText(MainControl::RotationEdit, QString::number(p.rotationTolerance));
    // A unit may report a value the list has no item for; the list then keeps its choice.
    auto select = [this](MainControl list, int value, int items) {
        if (value >= 0 && value < items)
            m.view.setListIndex(list, value);
    };
    select(MainControl::SearchFrameList, p.searchFrameSize, kSearchFrameItems);
    select(MainControl::DirtSizeList, p.dirtSize, kDirtSizeItems);
    select(MainControl::AuxFrameList, p.auxFrame, kAuxFrameItems);
    if (index != kBulkEntry) {
        m.view.setFieldText(MainControl::TriggerEdit, QString::number(p.triggerPosition));
        m.view.showTriggerRow(true);
    } else {
        m.view.showTriggerRow(false);
    }
}

// ---- Tile selection -------------------------------------------------------------------------

void StationControls::selectStation(int s)
{
    const StationState& st = m.table[s];
    m.tile.slot = st.slot - 1;
    m.tile.station = s;
    m.view.setStationLabel(QString::asprintf(texts::kStationSelected, s));
    if (m.table.runActive && st.modeBit2 == 4) {
        setInspectionFaces(st.presetBit1 != 0);
        enableInspectionButtons(true);
    }
    setRemoteFaces(st.modeBit2 != 0);
    if (m.table.screenMode == Page::Operation) {
        m.view.repaintWindow();
    } else if (m.table.screenMode == Page::Settings) {
        m.view.showTriggerRow(true);
        ShowPanelValues(s);
    }
}

StationControls::Press StationControls::onTilePressed(int tile, int station)
{
    // The tile number is only checked for range; the station decides what is selected.
    if (tile < 0 || tile >= kTileCount || !isStationNumber(station))
        return Press::Ignored;
    const int slot = m.table.slotOf(station);
    if (slot <= 0)
        return Press::Ignored; // never connected: nothing to select
    Press result;
    // A second press on the selected tile releases it. Slots are compared, not tiles, so this
    // holds even if the station is now shown on another tile.
    if (m.tile.any() && slot - 1 == m.tile.slot) {
        ReleaseSelection();
        result = Press::Released;
    } else if (m.selection.isUsed(station)) {
        selectStation(station);
        result = Press::Selected;
    } else {
        // A station outside the job cannot be selected; pressing it drops any selection and puts
        // all stations back into the common mode.
        ReleaseSelection();
        result = Press::Released;
    }
    m.view.redrawLiveView();
    return result;
}

void StationControls::ReleaseSelection()
{
    m.tile = TileSelection {};
    m.view.setStationLabel(QString::fromUtf8(texts::kAllStations));

    m.table.inspectionOn = m_allRemote;
    setRemoteFaces(m_allRemote == 1);
    if (m.table.runActive && m_allRemote == 1) {
        m_inspectLit = m_allInspect;
        setInspectionFaces(m_allInspect == 1);
        enableInspectionButtons(true);
    }
    m.view.showTriggerRow(false);

    // Back to the mode every station has when nothing is selected.
    const int r = m_allRemote == 1 ? 4 : 0;
    const int i = m_allInspect == 1 ? 2 : 0;
    for (int s = kFirstStation; s <= kLastTarget; ++s) {
        if (!m.selection.isUsed(s) || !m.table[s].connection.connected)
            continue;
        StationState& st = m.table[s];
        st.modeBit2 = r;
        st.modeBit1 = i;
        st.presetBit1 = i;
        st.modeBit0 = i == 0 ? 1 : 0;
        wait().step();
        if (eligible(s))
            m.sink.sendMD(s, r | i | m.table[s].modeBit0);
    }

    if (m.table.screenMode == Page::Operation)
        m.view.repaintWindow();
    else if (m.table.screenMode == Page::Settings)
        ShowPanelValues(kBulkEntry);
}

} // namespace k6
