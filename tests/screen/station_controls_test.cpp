/*
 * Drives the station buttons, the parameter panel and the tile selection against a fake view and a
 * recording command sink. The target of a button is the selected station, or the whole set when no
 * tile is selected. A press may send commands, change the table, set the latches for all stations
 * and recolour the view, and the tests check these apart because they do not reach the same
 * stations. Time passes through the pump callback, which counts steps and moves the fake clock, so
 * waits and spacing can be measured exactly. Tests with several cases renew the table but keep the
 * controls object, whose latches and last PM trigger carry over.
 */
#include "server/screen/station_controls.h"

#include "server/link/command_sink.h"
#include "server/shell/data_root.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"

#include "fake_clock.h"
#include "fake_message_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

using namespace k6;

namespace {

// One command as it left, with the clock and the pump count at that moment, so that spacing and
// order can be checked afterwards.
struct Sent {
    Tick at;
    // Pump steps run since the fixture was built, not since the last command.
    int pumpsBefore;
    int station;
    wire::Command code;
    int value;
    std::array<int, 7> pm;
};

// Holds references to the fixture's clock and pump counter and reads them at each send, so both
// must outlive it and be built before it.
class RecordingSink final : public CommandSink {
public:
    RecordingSink(const test::FakeClock& clock, const int& pumps)
        : m_clock(clock)
        , m_pumps(pumps)
    {
    }
    void sendCommand(int station, wire::Command code, const CommandValues& v) override
    {
        sent.push_back({ m_clock.tick(), m_pumps, station, code, v.value, v.pm });
    }
    // (station, code, value) of every command, in order.
    std::vector<std::tuple<int, wire::Command, int>> plain() const
    {
        // A PM command carries its data in the seven-value array, so its single value is replaced
        // by -1 here. Tests that care about the contents look at sent[i].pm.
        std::vector<std::tuple<int, wire::Command, int>> out;
        for (const Sent& s : sent)
            out.emplace_back(s.station, s.code, s.code == wire::Command::PM ? -1 : s.value);
        return out;
    }
    std::vector<Sent> sent;

private:
    const test::FakeClock& m_clock;
    const int& m_pumps;
};

// Remembers the last thing set for each control. A control that was not touched has no map entry,
// so comparing a whole map also proves that no other control was changed.
class FakeView final : public ControlsView {
public:
    void setButtonFace(MainControl b, const QColor& face) override { faces[b] = face; }
    void enableControl(MainControl c, bool on) override { enabled[c] = on; }
    void setStationLabel(const QString& text) override { label = text; }
    void showTriggerRow(bool shown) override { triggerRow = shown; }
    // A field without text reads as empty; a list without a choice reads as -1 below.
    QString fieldText(MainControl e) const override
    {
        auto it = texts.find(e);
        return it == texts.end() ? QString() : it->second;
    }
    void setFieldText(MainControl e, const QString& text) override { texts[e] = text; }
    int listIndex(MainControl l) const override
    {
        auto it = indexes.find(l);
        return it == indexes.end() ? -1 : it->second;
    }
    void setListIndex(MainControl l, int index) override { indexes[l] = index; }
    void repaintWindow() override { ++repaints; }
    void redrawLiveView() override { ++liveRedraws; }

    // Forgets the recorded output but keeps texts and indexes, because those are also the input
    // the controls read from the panel.
    void clearRecords()
    {
        faces.clear();
        enabled.clear();
        label.reset();
        triggerRow.reset();
        repaints = 0;
        liveRedraws = 0;
    }

    std::map<MainControl, QColor> faces;
    std::map<MainControl, bool> enabled;
    // Empty until the method is called, which lets a test tell "not called" from "called with an
    // empty text". The trigger row works the same way for false.
    std::optional<QString> label;
    std::optional<bool> triggerRow;
    std::map<MainControl, QString> texts;
    std::map<MainControl, int> indexes;
    int repaints = 0;
    int liveRedraws = 0;
};

using M = MainControl;
using Faces = std::map<MainControl, QColor>;
const auto MD = wire::Command::MD;
const auto PB = wire::Command::PB;
const auto PM = wire::Command::PM;

// Holds the table, selections and fakes that the controls work on, with helpers to put a station
// into a given state without going through the buttons.
class StationControlsTest : public ::testing::Test {
protected:
    // The checks are here and not in a constructor because the ASSERT macros return from the
    // function, which a constructor does not allow.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root.image = dir.filePath("Image");
        // Marks the image root as usable. The folder is made as well, because the registration
        // tests build month folders below it.
        root.imageRootReady = 1;
        ASSERT_TRUE(QDir().mkpath(root.image));
    }

    // A unit of station s connects (it gets the next Slot) and, when used, belongs to the job.
    void connect(int s, bool used = true)
    {
        // The order of the calls decides the Slot: connecting 9 and then 3 gives station 3 Slot 2.
        table.addToActiveList(s);
        table[s].connection.hasSocket = true;
        table[s].connection.connected = true;
        selection.used[s] = used ? 1 : 0;
    }
    // Sets the selection directly, so nothing is sent and no face changes. The table counts Slots
    // from 1 and the tile from 0, hence the minus one.
    void select(int s)
    {
        tile.slot = table.slotOf(s) - 1;
        tile.station = s;
    }
    // The three mode values are stored with their weights 1, 2 and 4, and MD sends their sum: 0,
    // 2, 4 gives 6. The preset is kept apart and is not part of the sum.
    void setModes(int s, int bit0, int bit1, int bit2, int preset)
    {
        table[s].modeBit0 = bit0;
        table[s].modeBit1 = bit1;
        table[s].modeBit2 = bit2;
        table[s].presetBit1 = preset;
    }
    std::array<int, 4> modes(int s) const
    {
        const StationState& st = table[s];
        return { st.modeBit0, st.modeBit1, st.modeBit2, st.presetBit1 };
    }
    // Each command must see a higher pump count than the one before it, which means that at least
    // one pump step ran between any two sends.
    void expectEveryCommandAfterAPump() const
    {
        int last = 0;
        for (const Sent& s : sink.sent) {
            EXPECT_GT(s.pumpsBefore, last) << "station " << s.station;
            last = s.pumpsBefore;
        }
    }

    QTemporaryDir dir;
    test::FakeClock clock;
    StationTable table;
    StationSelection selection;
    TileSelection tile;
    int pumps = 0;
    // A test may set this to 0 to freeze the clock while the steps still count.
    int pumpStep = 10; // ms the clock moves per pump step
    // Refers to the clock and the counter above, so it has to stay below them.
    RecordingSink sink { clock, pumps };
    test::FakeMessageHost host;
    DataRoot root;
    FakeView view;
    // Declared last because it is built from the members above. The pump callback is its way to
    // let time pass while it waits.
    StationControls controls { ControlsParts {
        table, selection, tile, sink, clock, host, root, view, [this] {
            ++pumps;
            clock.advance(pumpStep);
        } } };
};

// ---- 検査ON -------------------------------------------------------------------------------------

TEST_F(StationControlsTest, InspectOnRefusedChangesNothingButClosesTheBox)
{
    struct Case {
        const char* name;
        bool run;
        bool connected;
        bool registering;
    };
    // Each case breaks exactly one condition for starting the inspection and keeps the other two
    // fulfilled.
    const Case cases[] = {
        { "no run", false, true, false },
        { "registration pending", true, true, true },
        { "no station connected", true, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationTable fresh;
        table = fresh;
        selection = {};
        sink.sent.clear();
        view.clearRecords();
        host.rightPresses = 0;
        if (c.connected)
            connect(2);
        else
            selection.used[2] = 1;
        // Gives the station a recognisable mode, remote without inspection, so that an unwanted
        // change would show.
        setModes(2, 1, 0, 4, 0);
        table.runActive = c.run ? 1 : 0;
        table[2].registrationPending = c.registering ? 1 : 0;
        // An open question must be closed even if the press is then refused, so the box is checked
        // apart from the result.
        host.showMessage(QStringLiteral("?"), kYesNo);

        EXPECT_FALSE(controls.InspectOn());
        EXPECT_EQ(host.rightPresses, 1);
        EXPECT_FALSE(host.pending);
        EXPECT_TRUE(sink.sent.empty());
        EXPECT_TRUE(view.faces.empty());
        EXPECT_EQ(view.repaints, 0);
        EXPECT_EQ(modes(2), (std::array<int, 4> { 1, 0, 4, 0 }));
        EXPECT_EQ(table.inspectionOn, 0);
        // The three latches are 0 or 1, so a sum of 0 means that none of them was set.
        EXPECT_EQ(controls.allRemote() + controls.allInspect() + controls.inspectLit(), 0);
    }
}

TEST_F(StationControlsTest, InspectOnForAllPutsTheJobIntoInspectionAfterTheHoldOff)
{
    connect(2);
    connect(3);
    connect(4);
    // Station 4 is connected but silent: its modes follow the button, yet no command goes to it.
    table[4].noResponse = 1;
    connect(5, false);
    selection.used[9] = 1; // in the job, never connected
    table.runActive = 1;
    // At 10 ms a step, the controls must pump about thirty times before the first command may
    // leave.
    const Tick holdOff = clock.now + 300;
    controls.setHoldOffUntil(holdOff);

    EXPECT_TRUE(controls.InspectOn());

    // Stations 4, 5 and 9 are absent for three different reasons: silent, outside the job, and not
    // connected.
    EXPECT_EQ(sink.plain(),
        (std::vector<std::tuple<int, wire::Command, int>> { { 2, MD, 6 }, { 3, MD, 6 } }));
    EXPECT_FALSE(tickBefore(sink.sent.front().at, holdOff));
    expectEveryCommandAfterAPump();
    // The table is changed for the whole job, also where nothing could be sent. Both the mode and
    // the preset take the 2, so a later return to remote brings inspection back.
    for (int s : { 2, 3, 4, 9 })
        EXPECT_EQ(modes(s), (std::array<int, 4> { 0, 2, 4, 2 })) << s;
    EXPECT_EQ(modes(5), (std::array<int, 4> { 0, 0, 0, 0 }));
    // The bulk entry follows a press for all stations, as do the latches below.
    EXPECT_EQ(table[kBulkEntry].modeBit1, 2);
    EXPECT_EQ(table[kBulkEntry].presetBit1, 2);
    EXPECT_EQ(table.inspectionOn, 1);
    EXPECT_EQ(controls.allRemote(), 1);
    EXPECT_EQ(controls.allInspect(), 1);
    EXPECT_EQ(controls.inspectLit(), 1);
    EXPECT_EQ(view.faces,
        (Faces { { M::InspectOn, faces::green() }, { M::Remote, faces::green() },
            { M::InspectOff, faces::dim() }, { M::Local, faces::buttonFace() } }));
    EXPECT_GE(view.repaints, 1);
}

TEST_F(StationControlsTest, InspectOnForTheSelectedStationTouchesOnlyIt)
{
    connect(2);
    connect(3);
    table.runActive = 1;
    select(3);

    EXPECT_TRUE(controls.InspectOn());

    // Station 2 is connected and in the job as well; the selection alone keeps it out.
    EXPECT_EQ(sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 3, MD, 6 } }));
    EXPECT_EQ(modes(3), (std::array<int, 4> { 0, 2, 4, 2 }));
    EXPECT_EQ(modes(2), (std::array<int, 4> { 0, 0, 0, 0 }));
    // The latches describe all stations together, so a press for one station must leave them
    // alone.
    EXPECT_EQ(controls.allRemote() + controls.allInspect() + controls.inspectLit(), 0);
    EXPECT_EQ(table.inspectionOn, 0);
}

// ---- リモート
// -------------------------------------------------------------------------------------

TEST_F(StationControlsTest, RemoteOnASelectedStationAlreadyRemoteDoesNothing)
{
    connect(2);
    table.runActive = 1;
    // A 4 in the third mode value means the station is already remote, so there is nothing to do
    // for it.
    setModes(2, 1, 0, 4, 0);
    select(2);
    host.showMessage(QStringLiteral("!"), kNotice);

    EXPECT_FALSE(controls.Remote());

    // The box is closed before the controls find that nothing has to change.
    EXPECT_EQ(host.rightPresses, 1);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(view.faces.empty());
    EXPECT_TRUE(view.enabled.empty());
    EXPECT_EQ(view.repaints, 0);
    EXPECT_EQ(table.inspectionOn, 0);
    EXPECT_EQ(modes(2), (std::array<int, 4> { 1, 0, 4, 0 }));
}

TEST_F(StationControlsTest, RemoteOnASelectedLocalStationRestoresItsPreset)
{
    // The preset decides what remote means for the station. With 2 it returns to inspecting, 0 + 2
    // + 4 = 6; with 0 it is remote without inspection, 1 + 0 + 4 = 5.
    struct Case {
        int preset;
        int md;
        QColor on, off;
    };
    const Case cases[] = {
        { 2, 6, faces::green(), faces::dim() },
        { 0, 5, faces::dim(), faces::red() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        StationTable fresh;
        table = fresh;
        sink.sent.clear();
        view.clearRecords();
        connect(4);
        table.runActive = 1;
        setModes(4, 1, 0, 0, c.preset);
        select(4);

        EXPECT_TRUE(controls.Remote());

        EXPECT_EQ(
            sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 4, MD, c.md } }));
        // The first value is the opposite of inspecting: 1 when the preset is 0, and 0 when it is
        // 2.
        EXPECT_EQ(modes(4), (std::array<int, 4> { c.preset ? 0 : 1, c.preset, 4, c.preset }));
        // The inspection flag goes up for a single station too, while the latch for all stations
        // stays down.
        EXPECT_EQ(table.inspectionOn, 1);
        EXPECT_EQ(controls.allRemote(), 0);
        EXPECT_EQ(view.faces,
            (Faces { { M::Remote, faces::green() }, { M::Local, faces::buttonFace() },
                { M::InspectOn, c.on }, { M::InspectOff, c.off } }));
        EXPECT_EQ(view.enabled,
            (std::map<MainControl, bool> { { M::InspectOn, true }, { M::InspectOff, true } }));
    }
}

TEST_F(StationControlsTest, RemoteForAllSkipsStationsAlreadyRemote)
{
    connect(2);
    connect(3);
    connect(6, false);
    // Station 2 is local and has to be switched; station 3 has its 4 already and is skipped.
    setModes(2, 1, 0, 0, 0);
    setModes(3, 1, 0, 4, 0);
    // Differs from station 2's own preset of 0 on purpose. The command uses the station's value
    // and gives 5, while the bulk entry takes its own 2.
    table[kBulkEntry].presetBit1 = 2;

    // No run is active here, so this button does not need one, unlike the inspection button.
    EXPECT_TRUE(controls.Remote());

    EXPECT_EQ(sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 2, MD, 5 } }));
    EXPECT_EQ(controls.allRemote(), 1);
    EXPECT_EQ(table.inspectionOn, 1);
    EXPECT_EQ(table[kBulkEntry].modeBit1, 2);
    // Outside a run 検査ON and 検査OFF keep their faces.
    EXPECT_EQ(
        view.faces, (Faces { { M::Remote, faces::green() }, { M::Local, faces::buttonFace() } }));
}

// ---- ローカル
// -------------------------------------------------------------------------------------

TEST_F(StationControlsTest, LocalForAllSendsTwoModeCommandsFourHundredMsApart)
{
    // The first command drops the inspection value and keeps remote, the second drops remote too.
    // From 0, 2, 4 the first is 4. The second is 1 in a run and 0 outside it, so a run raises the
    // first mode value. From 1, 0, 4 the pair is 5 and 1.
    struct Case {
        const char* name;
        bool run;
        std::array<int, 3> before; // bit0, bit1, bit2
        int first, second;
    };
    const Case cases[] = {
        { "inspecting in a run", true, { 0, 2, 4 }, 4, 1 },
        { "inspecting, no run", false, { 0, 2, 4 }, 4, 0 },
        { "remote, not inspecting", false, { 1, 0, 4 }, 5, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationTable fresh;
        table = fresh;
        sink.sent.clear();
        view.clearRecords();
        connect(2);
        connect(3);
        connect(4);
        table[4].noResponse = 1;
        connect(7, false);
        table.runActive = c.run ? 1 : 0;
        for (int s : { 2, 3, 4, 7 })
            setModes(s, c.before[0], c.before[1], c.before[2], 0);

        EXPECT_TRUE(controls.Local());

        // All stations get the first command before any gets the second, so the pause is waited
        // once and not once for each station.
        EXPECT_EQ(sink.plain(),
            (std::vector<std::tuple<int, wire::Command, int>> { { 2, MD, c.first },
                { 3, MD, c.first }, { 2, MD, c.second }, { 3, MD, c.second } }));
        ASSERT_EQ(sink.sent.size(), 4u);
        for (int k : { 0, 1 }) {
            // With two stations in each round, entries k and k + 2 belong to the same station.
            const int32_t apart = tickDiff(sink.sent[k + 2].at, sink.sent[k].at);
            EXPECT_GE(apart, kLocalPauseMs);
            // The wait ends on a whole pump step and each send needs a step of its own, so a few
            // steps of 10 ms are allowed on top of the pause.
            EXPECT_LT(apart, kLocalPauseMs + 5 * pumpStep);
        }
        // The hold-off counts from the last command of the first round, the one to station 3, not
        // from the second round.
        EXPECT_EQ(controls.holdOffUntil(), sink.sent[1].at + kHoldOffMs);
        expectEveryCommandAfterAPump();
        // The old inspection value moves into the preset, so Remote can restore it: 0, 2, 4 leaves
        // a preset of 2. Silent station 4 is changed in the table as well.
        for (int s : { 2, 3, 4 })
            EXPECT_EQ(modes(s), (std::array<int, 4> { c.second, 0, 0, c.before[1] })) << s;
        // Station 7 is connected but outside the job, so neither its modes nor its preset move.
        EXPECT_EQ(modes(7), (std::array<int, 4> { c.before[0], c.before[1], c.before[2], 0 }));
        EXPECT_EQ(controls.allRemote(), 0);
        EXPECT_EQ(table.inspectionOn, 0);
        EXPECT_EQ(view.faces,
            (Faces { { M::Remote, faces::buttonFace() }, { M::Local, faces::yellow() },
                { M::InspectOn, faces::dim() }, { M::InspectOff, faces::dim() } }));
        // In local mode both inspection buttons are disabled; Remote enables them again.
        EXPECT_EQ(view.enabled,
            (std::map<MainControl, bool> { { M::InspectOn, false }, { M::InspectOff, false } }));
    }
}

TEST_F(StationControlsTest, LocalForASelectedStationThatIsNotConnectedOnlyChangesItsModes)
{
    connect(2);
    connect(3);
    // Station 2 stays connected so that the press is not refused outright. Station 3 has lost its
    // unit but is still the target.
    table[3].connection.connected = false;
    setModes(3, 0, 2, 4, 0);
    select(3);

    EXPECT_TRUE(controls.Local());

    EXPECT_TRUE(sink.sent.empty());
    // The inspection value is saved as the preset even though nothing can be sent. No run is
    // active, so the first value stays 0.
    EXPECT_EQ(modes(3), (std::array<int, 4> { 0, 0, 0, 2 }));
    EXPECT_EQ(view.faces.at(M::Local), faces::yellow());
}

TEST_F(StationControlsTest, LocalIsBlockedByARegistration)
{
    connect(2);
    setModes(2, 1, 0, 4, 0);
    // No tile is selected, so a request pending at a station of the job stops the press for all of
    // them.
    table[2].registrationPending = 1;

    EXPECT_FALSE(controls.Local());
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(view.faces.empty());
    EXPECT_EQ(modes(2), (std::array<int, 4> { 1, 0, 4, 0 }));
}

// ---- 更新/登録する and the panel ------------------------------------------------------------

TEST_F(StationControlsTest, UpdateRegisterSendsPmAndPbOneOnlyWhenTheSearchFrameChanges)
{
    // The stations start with search frame 2. Choosing 1 is a change and needs PB 1 after the PM;
    // choosing 2 again sends the PM alone.
    struct Case {
        int frame;
        bool pb;
    };
    for (const Case c : { Case { 1, true }, Case { 2, false } }) {
        SCOPED_TRACE(c.frame);
        StationTable fresh;
        table = fresh;
        sink.sent.clear();
        connect(2);
        connect(3);
        connect(4);
        table[4].noResponse = 1;
        table[6].connection.connected = false; // never connected, not touched
        // Known starting values for each station, including 6, which is not connected and must
        // still have them at the end.
        for (int s : { 2, 3, 4, 6 })
            table.params(s) = StationParameters { 80, 1, 2, 5, 0, 1, 0 };
        // The trigger position is not taken from the panel in a press for all stations. Each
        // station keeps and sends its own, 7 and 9 here.
        table.params(2).triggerPosition = 7;
        table.params(3).triggerPosition = 9;
        // A value that must disappear: the bulk entry gets its trigger from an earlier PM, not
        // from what it held.
        table.bulk().triggerPosition = 55;
        view.texts[M::JudgeLevelEdit] = "85";
        view.texts[M::StopCountEdit] = "3";
        view.texts[M::RotationEdit] = "12";
        view.indexes[M::SearchFrameList] = c.frame;
        view.indexes[M::DirtSizeList] = 1;
        view.indexes[M::AuxFrameList] = 4;

        EXPECT_TRUE(controls.UpdateRegister());

        // The commands go station by station, PM and then PB, not first all PMs and then all PBs.
        std::vector<std::tuple<int, wire::Command, int>> expected { { 2, PM, -1 } };
        if (c.pb)
            expected.push_back({ 2, PB, 1 });
        expected.push_back({ 3, PM, -1 });
        if (c.pb)
            expected.push_back({ 3, PB, 1 });
        EXPECT_EQ(sink.plain(), expected);
        // The order in the array is judge level, stop count, search frame, rotation, dirt size,
        // auxiliary frame and trigger position.
        EXPECT_EQ(sink.sent[0].pm, (std::array<int, 7> { 85, 3, c.frame, 12, 1, 4, 7 }));
        // Station 3's PM is the third command when a PB stands between the two, and otherwise the
        // second.
        EXPECT_EQ(sink.sent[c.pb ? 2 : 1].pm, (std::array<int, 7> { 85, 3, c.frame, 12, 1, 4, 9 }));
        expectEveryCommandAfterAPump();

        const StationParameters stored { 85, 3, static_cast<int8_t>(c.frame), 12, 1, 4, 0 };
        for (int s : { 2, 3, 4 }) {
            StationParameters p = stored;
            // The trigger is copied from the table, so this comparison covers the other six
            // values; the PM arrays above cover the triggers.
            p.triggerPosition = table.params(s).triggerPosition;
            EXPECT_EQ(table.params(s), p) << s;
            // The deadline must still lie more than 4 seconds ahead after the last step, also for
            // silent station 4.
            EXPECT_TRUE(tickAfter(table[s].responseDeadline, clock.now + 4000)) << s;
        }
        EXPECT_EQ(table.params(6), (StationParameters { 80, 1, 2, 5, 0, 1, 0 }));
        StationParameters bulk = stored;
        // The first press takes the trigger of the PM sent before it: that of the last case,
        // or 0 before any PM.
        bulk.triggerPosition = c.frame == 1 ? 0 : 9;
        EXPECT_EQ(table.bulk(), bulk);
        // The last PM went to station 3, so its trigger of 9 is remembered. It survives the
        // renewed table, which is why the second case finds 9 in the bulk entry.
        EXPECT_EQ(controls.lastPmTriggerPosition(), 9);
    }
}

TEST_F(StationControlsTest, UpdateRegisterForTheSelectedStationLeavesTheBulkEntry)
{
    connect(2);
    connect(3);
    table.bulk() = StationParameters::bulkDefaults();
    // Station 3 has a trigger of its own, 33, which has to reach the PM although the panel gives
    // none.
    table.params(3) = StationParameters { 80, 1, 2, 5, 0, 1, 33 };
    select(3);
    view.texts[M::JudgeLevelEdit] = "90";
    view.texts[M::StopCountEdit] = "9";
    // The text is read up to the first character that is no digit, so this counts as 7.
    view.texts[M::RotationEdit] = "7x";
    view.indexes[M::SearchFrameList] = 2;
    view.indexes[M::DirtSizeList] = 3;
    view.indexes[M::AuxFrameList] = 0;

    EXPECT_TRUE(controls.UpdateRegister());

    ASSERT_EQ(sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 3, PM, -1 } }));
    EXPECT_EQ(sink.sent[0].pm, (std::array<int, 7> { 90, 9, 2, 7, 3, 0, 33 }));
    // A press for one station writes neither the bulk entry nor the other connected station.
    EXPECT_EQ(table.bulk(), StationParameters::bulkDefaults());
    EXPECT_EQ(table.params(2), StationParameters {});
}

// While typing only a value above the maximum is replaced; 判定レベル's minimum waits until
// the value is complete, or 71 to 99 could never be typed (their first digit is below 70).
// A value typed below the minimum and never left is raised before it is sent.
TEST_F(StationControlsTest, UpdateRegisterRaisesATypedValueBelowTheMinimumFirst)
{
    connect(3);
    table.params(3) = StationParameters { 80, 1, 2, 5, 0, 1, 33 };
    select(3);
    // Below the minimum of 70, as if the field had not been left yet. The press raises it in the
    // field, in the PM and in the table alike.
    view.texts[M::JudgeLevelEdit] = "9";
    view.texts[M::StopCountEdit] = "2";
    view.texts[M::RotationEdit] = "4";
    view.indexes[M::SearchFrameList] = 2;
    view.indexes[M::DirtSizeList] = 0;
    view.indexes[M::AuxFrameList] = 1;

    EXPECT_TRUE(controls.UpdateRegister());

    ASSERT_EQ(sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 3, PM, -1 } }));
    EXPECT_EQ(sink.sent[0].pm, (std::array<int, 7> { 70, 2, 2, 4, 0, 1, 33 }));
    EXPECT_EQ(view.texts[M::JudgeLevelEdit], QStringLiteral("70"));
    EXPECT_EQ(table.params(3).judgeLevel, 70);
}

// Needs no fixture, because both functions are called on the class and work on the text alone.
TEST(StationControlsFieldLimits, ReplacementWhileTypingAndWhenTheValueIsComplete)
{
    struct Case {
        MainControl field;
        const char* typed;
        const char* whileTyping;
        const char* settled;
    };
    // The upper limits are 100, 9, 15 and 99, and they apply while typing and afterwards. Only the
    // judge level has a value raised on completion: 69 becomes 70, while 0 stays 0 in the stop
    // count and the rotation. An empty text stays empty, and a number too long for an integer is
    // treated as above the maximum.
    const Case cases[] = {
        { M::JudgeLevelEdit, "5", "5", "70" },
        { M::JudgeLevelEdit, "9", "9", "70" },
        { M::JudgeLevelEdit, "69", "69", "70" },
        { M::JudgeLevelEdit, "0", "0", "70" },
        { M::JudgeLevelEdit, "70", "70", "70" },
        { M::JudgeLevelEdit, "95", "95", "95" },
        { M::JudgeLevelEdit, "100", "100", "100" },
        { M::JudgeLevelEdit, "150", "100", "100" },
        { M::JudgeLevelEdit, "99999999999999999999", "100", "100" },
        { M::JudgeLevelEdit, "", "", "" },
        { M::StopCountEdit, "12", "9", "9" },
        { M::StopCountEdit, "9", "9", "9" },
        { M::StopCountEdit, "0", "0", "0" },
        { M::RotationEdit, "16", "15", "15" },
        { M::RotationEdit, "15", "15", "15" },
        { M::RotationEdit, "0", "0", "0" },
        { M::TriggerEdit, "100", "99", "99" },
        { M::TriggerEdit, "99", "99", "99" },
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        EXPECT_EQ(StationControls::limitField(c.field, typed), QString::fromUtf8(c.whileTyping))
            << id(c.field) << " " << c.typed;
        EXPECT_EQ(StationControls::settleField(c.field, typed), QString::fromUtf8(c.settled))
            << id(c.field) << " " << c.typed;
    }
}

TEST_F(StationControlsTest, FieldChangeWritesOnlyAReplacementBack)
{
    // A 9 may still become 95, so it is left alone and nothing is written to the view.
    controls.onFieldTextChanged(M::JudgeLevelEdit, QStringLiteral("9"));
    EXPECT_EQ(view.texts.count(M::JudgeLevelEdit), 0u);
    // Above the maximum no further digit can help, so the text is replaced at once.
    controls.onFieldTextChanged(M::JudgeLevelEdit, QStringLiteral("150"));
    EXPECT_EQ(view.texts[M::JudgeLevelEdit], QStringLiteral("100"));
    controls.onFieldTextChanged(M::StopCountEdit, QStringLiteral("4"));
    EXPECT_EQ(view.texts.count(M::StopCountEdit), 0u);

    // Leaving the field raises what is below the minimum.
    view.texts[M::JudgeLevelEdit] = QStringLiteral("9");
    // The same 9 that was accepted during typing is now complete and is raised to 70.
    controls.settleFieldText(M::JudgeLevelEdit);
    EXPECT_EQ(view.texts[M::JudgeLevelEdit], QStringLiteral("70"));
    // A value within the range must come through unchanged.
    view.texts[M::JudgeLevelEdit] = QStringLiteral("95");
    controls.settleFieldText(M::JudgeLevelEdit);
    EXPECT_EQ(view.texts[M::JudgeLevelEdit], QStringLiteral("95"));
}

TEST_F(StationControlsTest, ShowPanelValuesForTheBulkEntryAndForAStation)
{
    table.bulk() = StationParameters::bulkDefaults();
    table.params(5) = StationParameters { 95, 4, 1, 11, 3, 9, 42 };

    controls.ShowPanelValues(kBulkEntry);
    // The whole map is compared, so this also proves that the trigger field is not filled for the
    // bulk entry. Its row is hidden as well.
    EXPECT_EQ(view.texts,
        (std::map<MainControl, QString> {
            { M::JudgeLevelEdit, "80" }, { M::StopCountEdit, "1" }, { M::RotationEdit, "5" } }));
    EXPECT_EQ(view.indexes,
        (std::map<MainControl, int> {
            { M::SearchFrameList, 2 }, { M::DirtSizeList, 0 }, { M::AuxFrameList, 1 } }));
    EXPECT_EQ(view.triggerRow, false);

    // A real station also has a trigger position, so the fourth field is filled and its row shown.
    controls.ShowPanelValues(5);
    EXPECT_EQ(view.texts,
        (std::map<MainControl, QString> { { M::JudgeLevelEdit, "95" }, { M::StopCountEdit, "4" },
            { M::RotationEdit, "11" }, { M::TriggerEdit, "42" } }));
    EXPECT_EQ(view.indexes,
        (std::map<MainControl, int> {
            { M::SearchFrameList, 1 }, { M::DirtSizeList, 3 }, { M::AuxFrameList, 9 } }));
    EXPECT_EQ(view.triggerRow, true);

    // A value a list has no item for leaves the list's choice.
    table.params(6) = StationParameters { 80, 1, 7, 5, -1, 12, 0 };
    // The values 7, -1 and 12 match no item, so the three lists must still show what station 5
    // left in them.
    controls.ShowPanelValues(6);
    EXPECT_EQ(view.indexes,
        (std::map<MainControl, int> {
            { M::SearchFrameList, 1 }, { M::DirtSizeList, 3 }, { M::AuxFrameList, 9 } }));
}

// ---- 登録 -------------------------------------------------------------------------------------

TEST_F(StationControlsTest, RegisterForAllPreparesFoldersAndMarksTheRequest)
{
    pumpStep = 0; // no waits here: every station sees the same tick
    for (int s : { 2, 3, 4 }) {
        connect(s);
        // Makes the station folder alone. The year and month folders below it are left to the
        // button.
        ASSERT_TRUE(QDir(root.image).mkdir(QString::asprintf("%02d", s)));
    }
    table[4].noResponse = 1;
    // A marker value that shows whether the silent station's time was touched.
    table[4].registrationUntil = 77;
    const Tick t0 = clock.now;

    EXPECT_TRUE(controls.Register());

    // Station 4 gets no command, but the loop below expects its folder and its new deadline all
    // the same.
    EXPECT_EQ(sink.plain(),
        (std::vector<std::tuple<int, wire::Command, int>> { { 2, PB, 1 }, { 3, PB, 1 } }));
    expectEveryCommandAfterAPump();
    for (int s : { 2, 3, 4 }) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(QDir(root.image + QString::asprintf("/%02d/2016/07", s)).exists());
        EXPECT_EQ(table[s].monthFolderReady, 1);
        // The clock stands still in this test, so the deadline is exactly 10 seconds after the
        // press for all three stations.
        EXPECT_EQ(table[s].responseDeadline, t0 + 10000);
    }
    for (int s : { 2, 3 }) {
        // The request is marked just where a command went out, with a limit 1 second ahead.
        EXPECT_EQ(table[s].registrationPending, 1);
        EXPECT_EQ(table[s].registrationUntil, t0 + 1000);
    }
    EXPECT_EQ(table[4].registrationPending, 0);
    EXPECT_EQ(table[4].registrationUntil, 77u);

    // While a registration is under way another one for all stations is refused.
    sink.sent.clear();
    // Stations 2 and 3 still have their request pending, and one pending station is enough to
    // refuse a press for all.
    EXPECT_FALSE(controls.Register());
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(StationControlsTest, RegisterForTheSelectedStationIsBlockedOnlyByItsOwnRequest)
{
    connect(2);
    connect(3);
    // Would block a press for all stations, but the target is station 3.
    table[2].registrationPending = 1;
    select(3);

    EXPECT_TRUE(controls.Register());
    EXPECT_EQ(sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 3, PB, 1 } }));
    EXPECT_EQ(table[3].registrationPending, 1);
    // Without the station folder the month folder is not made, the request still goes out.
    EXPECT_EQ(table[3].monthFolderReady, 0);

    // Now station 3 has a request of its own, set by the press above, and the same press is
    // refused.
    sink.sent.clear();
    EXPECT_FALSE(controls.Register());
    EXPECT_TRUE(sink.sent.empty());
}

// ---- カウンターリセット, アラームリセット ------------------------------------------------------

TEST_F(StationControlsTest, ResetsForTheSelectedStationOrForAll)
{
    struct Case {
        const char* name;
        bool alarm;
        int selected; // 0 = all
        std::vector<std::tuple<int, wire::Command, int>> sent;
        // Stations whose alarm the press must clear in the table, which can be more than those
        // that get a command.
        std::vector<int> alarmsCleared;
    };
    // PB carries 0 for the counter and 2 for the alarm. Clearing the alarm in the table needs a
    // connected station but no response, so station 4 loses its alarm without a command. Station 5
    // is not connected and keeps it.
    const std::vector<Case> cases = {
        { "counter, all", false, 0, { { 2, PB, 0 }, { 3, PB, 0 }, { 8, PB, 0 } }, {} },
        { "alarm, all", true, 0, { { 2, PB, 2 }, { 3, PB, 2 }, { 8, PB, 2 } }, { 2, 3, 4, 8 } },
        { "counter, selected", false, 3, { { 3, PB, 0 } }, {} },
        { "alarm, selected", true, 3, { { 3, PB, 2 } }, { 3 } },
        { "alarm, selected without response", true, 4, {}, { 4 } },
        { "counter, selected not connected", false, 5, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationTable fresh;
        table = fresh;
        sink.sent.clear();
        // The tile lives outside the table, so the selection of the previous case has to be
        // dropped by hand.
        tile = {};
        connect(2);
        connect(3);
        connect(4);
        table[4].noResponse = 1;
        connect(5);
        table[5].connection.connected = false;
        connect(8, false); // outside the job: the resets still reach it
        for (int s : { 2, 3, 4, 5, 8 })
            table[s].stopAlarm = 1;
        if (c.selected)
            select(c.selected);
        host.showMessage(QStringLiteral("?"), kOkCancel);

        // The press counts as handled in each case, even for station 5, where there is nothing to
        // send.
        EXPECT_TRUE(c.alarm ? controls.AlarmReset() : controls.CounterReset());

        EXPECT_FALSE(host.pending);
        EXPECT_EQ(sink.plain(), c.sent);
        expectEveryCommandAfterAPump();
        for (int s : { 2, 3, 4, 5, 8 }) {
            // Checks the stations in both directions: those listed must be cleared, and the others
            // must keep their alarm.
            const bool cleared = std::find(c.alarmsCleared.begin(), c.alarmsCleared.end(), s)
                != c.alarmsCleared.end();
            EXPECT_EQ(table[s].stopAlarm, cleared ? 0 : 1) << s;
        }
    }
}

TEST_F(StationControlsTest, ButtonsDoNothingWithoutAConnectedStation)
{
    selection.used[2] = 1;
    // The station has a place in the list and in the job but no unit, so no button has a station
    // to work on.
    table.addToActiveList(2);
    table[2].stopAlarm = 1;
    table.runActive = 1;
    // The buttons share the same start, closing the box and then looking for a connected station,
    // so one loop covers them all. The box is opened anew for each press.
    for (auto press : { &StationControls::CounterReset, &StationControls::AlarmReset,
             &StationControls::Register, &StationControls::InspectOn, &StationControls::Remote,
             &StationControls::Local, &StationControls::UpdateRegister }) {
        host.showMessage(QStringLiteral("?"), kYesNo);
        EXPECT_FALSE((controls.*press)());
        EXPECT_FALSE(host.pending);
    }
    // One closing press for each of the seven buttons, even though all of them were refused.
    EXPECT_EQ(host.rightPresses, 7);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(view.faces.empty());
    EXPECT_EQ(table[2].stopAlarm, 1);
    EXPECT_EQ(table[2].registrationPending, 0);
}

// ---- Tile selection -------------------------------------------------------------------------

TEST_F(StationControlsTest, PressOnANeverConnectedStationSelectsNothing)
{
    connect(2);
    selection.used[3] = 1; // in the job, no unit yet

    // The first argument is the tile's place, counted from 0, and the second its station, so
    // station 3 is at place 2. Ignored differs from Released: nothing at all may change.
    EXPECT_EQ(controls.onTilePressed(2, 3), StationControls::Press::Ignored);

    EXPECT_FALSE(tile.any());
    EXPECT_FALSE(view.label.has_value());
    EXPECT_TRUE(view.faces.empty());
    EXPECT_EQ(view.liveRedraws, 0);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(StationControlsTest, PressSelectsAStationOfTheJob)
{
    // Station 9 takes Slot 1, so the Slot of station 3 differs from what its number would suggest.
    connect(9);
    connect(3); // Slot 2
    table.runActive = 1;
    setModes(3, 0, 2, 4, 2);

    EXPECT_EQ(controls.onTilePressed(2, 3), StationControls::Press::Selected);

    // Slot 2 counted from 0. The value comes from the order of connection and not from the place 2
    // passed in the press.
    EXPECT_EQ(tile.slot, 1);
    EXPECT_EQ(tile.station, 3);
    EXPECT_EQ(controls.targetStation(), 3);
    EXPECT_EQ(controls.chosenStation(), 3);
    EXPECT_EQ(view.label, QString::fromUtf8("     駒03"));
    // The faces show the modes of the chosen station, here inspecting in a run, and not the state
    // of the latches.
    EXPECT_EQ(view.faces,
        (Faces { { M::InspectOn, faces::green() }, { M::InspectOff, faces::dim() },
            { M::Remote, faces::green() }, { M::Local, faces::buttonFace() } }));
    EXPECT_EQ(view.enabled,
        (std::map<MainControl, bool> { { M::InspectOn, true }, { M::InspectOff, true } }));
    EXPECT_EQ(view.repaints, 1);
    EXPECT_EQ(view.liveRedraws, 1);
    // Selecting a tile just changes what is shown; releasing it is what sends commands.
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(StationControlsTest, SelectOnTheSettingsPageShowsTheStationsValues)
{
    connect(12);
    // Without the 4 the station is local, so the local button is the lit one.
    setModes(12, 1, 0, 0, 0);
    table.params(12) = StationParameters { 77, 2, 0, 3, 1, 5, 21 };
    table.screenMode = Page::Settings;

    EXPECT_EQ(controls.onTilePressed(11, 12), StationControls::Press::Selected);

    EXPECT_EQ(view.label, QString::fromUtf8("     駒12"));
    // Outside a run the two inspection buttons get no face at all.
    EXPECT_EQ(
        view.faces, (Faces { { M::Remote, faces::buttonFace() }, { M::Local, faces::yellow() } }));
    EXPECT_EQ(view.triggerRow, true);
    EXPECT_EQ(view.texts[M::TriggerEdit], QStringLiteral("21"));
    EXPECT_EQ(view.texts[M::JudgeLevelEdit], QStringLiteral("77"));
    EXPECT_EQ(view.repaints, 0);

    // The second press on the same tile releases it, and the panel goes back to the bulk entry,
    // whose values are still 0 in a new table.
    EXPECT_EQ(controls.onTilePressed(11, 12), StationControls::Press::Released);
    EXPECT_EQ(view.triggerRow, false);
    EXPECT_EQ(view.texts[M::JudgeLevelEdit], QStringLiteral("0")); // the bulk entry
}

TEST_F(StationControlsTest, SecondPressReleasesAndResendsTheAllStationsMode)
{
    struct Case {
        const char* name;
        // Pressed with no tile selected, so that it acts on all stations. Null leaves the latches
        // down.
        bool (StationControls::*latch)(); // the button that sets the latches first
        int md;
        std::array<int, 4> modes;
        QColor remote, local;
    };
    // The latches decide what is sent on release: none gives 1, remote gives 1 + 4 = 5, and
    // inspecting gives 2 + 4 = 6.
    const Case cases[] = {
        { "local", nullptr, 1, { 1, 0, 0, 0 }, faces::buttonFace(), faces::yellow() },
        { "remote", &StationControls::Remote, 5, { 1, 0, 4, 0 }, faces::green(),
            faces::buttonFace() },
        { "inspecting", &StationControls::InspectOn, 6, { 0, 2, 4, 2 }, faces::green(),
            faces::buttonFace() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationTable fresh;
        table = fresh;
        tile = {};
        // The latches belong to the controls object and would otherwise carry over from the
        // previous case.
        controls.clearAllLatches();
        table.inspectionOn = 0;
        connect(2);
        connect(3);
        connect(4);
        table[4].noResponse = 1;
        connect(6, false);
        selection.used[7] = 1; // never connected
        table.runActive = 1;
        if (c.latch)
            (controls.*c.latch)();
        // Puts all stations back to local after the latches are set, so a mode of 5 or 6 at the
        // end can only come from the release.
        for (int s : { 2, 3, 4, 6, 7 })
            setModes(s, 1, 0, 0, 0);
        ASSERT_EQ(controls.onTilePressed(2, 3), StationControls::Press::Selected);
        // Forgets the commands of the latch button and the faces of the selection; what is
        // recorded next belongs to the release.
        sink.sent.clear();
        view.clearRecords();

        EXPECT_EQ(controls.onTilePressed(2, 3), StationControls::Press::Released);

        EXPECT_FALSE(tile.any());
        EXPECT_EQ(tile.station, -1);
        // No selection is -1 in the tile but 0 as the target, which stands for all stations.
        EXPECT_EQ(controls.targetStation(), 0);
        EXPECT_EQ(view.label, QString::fromUtf8("　一括操作"));
        EXPECT_EQ(view.triggerRow, false);
        // Both stations get the mode again, not just station 3, which was released.
        EXPECT_EQ(sink.plain(),
            (std::vector<std::tuple<int, wire::Command, int>> {
                { 2, MD, c.md }, { 3, MD, c.md } }));
        expectEveryCommandAfterAPump();
        // Silent station 4 takes the modes too, although it gets no command.
        for (int s : { 2, 3, 4 })
            EXPECT_EQ(modes(s), c.modes) << s;
        // Station 6 is outside the job and 7 has not been connected, so both keep the local mode
        // set above. Here a press of the inspection button goes further and changes unconnected
        // stations of the job as well.
        for (int s : { 6, 7 })
            EXPECT_EQ(modes(s), (std::array<int, 4> { 1, 0, 0, 0 })) << s;
        // The inspection flag follows the remote latch, even when the stations are remote without
        // inspecting.
        EXPECT_EQ(table.inspectionOn, controls.allRemote());
        EXPECT_EQ(view.faces.at(M::Remote), c.remote);
        EXPECT_EQ(view.faces.at(M::Local), c.local);
        if (controls.allRemote()) {
            EXPECT_EQ(controls.inspectLit(), controls.allInspect());
            EXPECT_EQ(
                view.faces.at(M::InspectOn), controls.allInspect() ? faces::green() : faces::dim());
            EXPECT_EQ(
                view.faces.at(M::InspectOff), controls.allInspect() ? faces::dim() : faces::red());
        } else {
            // Without the remote latch the release leaves the inspection buttons' faces alone.
            EXPECT_EQ(view.faces.count(M::InspectOn), 0u);
        }
        EXPECT_EQ(view.repaints, 1);
        EXPECT_EQ(view.liveRedraws, 1);
    }
}

TEST_F(StationControlsTest, PressOnAStationOutsideTheJobReleases)
{
    connect(2);
    connect(5, false);
    select(2);

    // Station 5 is connected but not in the job, so pressing it cannot select it. It still ends
    // the selection of station 2.
    EXPECT_EQ(controls.onTilePressed(4, 5), StationControls::Press::Released);

    EXPECT_FALSE(tile.any());
    EXPECT_EQ(view.label, QString::fromUtf8("　一括操作"));
    // No latch is set, so the job gets the local mode 1. Station 5 gets nothing.
    EXPECT_EQ(sink.plain(), (std::vector<std::tuple<int, wire::Command, int>> { { 2, MD, 1 } }));
    EXPECT_EQ(view.liveRedraws, 1);
}

TEST_F(StationControlsTest, RunFacesFollowTheRunAndTheRemoteLatch)
{
    connect(2);
    // With no tile selected this sets the latch for all stations, which the colours below depend
    // on.
    controls.Remote();
    view.clearRecords();
    controls.updateButtonColours();
    // Outside a run both inspection buttons are dim, even with remote latched.
    EXPECT_EQ(view.faces,
        (Faces { { M::InspectOn, faces::dim() }, { M::InspectOff, faces::dim() },
            { M::Remote, faces::green() }, { M::Local, faces::buttonFace() } }));

    view.clearRecords();
    table.runActive = 1;
    controls.updateButtonColours();
    // In a run the update sets just the two inspection faces. Remote is latched without
    // inspection, so the off button turns red and the on button stays dim.
    EXPECT_EQ(
        view.faces, (Faces { { M::InspectOn, faces::dim() }, { M::InspectOff, faces::red() } }));

    controls.clearAllLatches();
    table.runActive = 0;
    // With the latch gone and the run over, the faces return to local.
    controls.updateButtonColours();
    EXPECT_EQ(view.faces.at(M::Remote), faces::buttonFace());
    EXPECT_EQ(view.faces.at(M::Local), faces::yellow());
}

} // namespace
