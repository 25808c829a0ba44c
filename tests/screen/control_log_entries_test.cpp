/*
 * Presses the control panel's buttons by calling the StationControls methods directly and compares
 * what reaches the operation log. Real station, selection and tile tables carry the state. The
 * command sink drops what it gets, the panel is a pair of maps and the clock is a fake, so the log
 * is the only output examined. Each case builds all its objects afresh, as a press may change the
 * tables. The log has to be attached before the press, or there is nothing to compare.
 */
#include "server/link/command_sink.h"
#include "server/screen/station_controls.h"
#include "server/shell/data_root.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"

#include "fake_clock.h"
#include "fake_message_host.h"
#include "file_helpers.h"
#include "recording_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace k6;
using namespace k6::test;

namespace {

class NullSink final : public CommandSink {
public:
    void sendCommand(int, wire::Command, const CommandValues&) override { }
};

// Keeps texts and list positions in maps, so a test fills in what an operator would have entered
// before it presses a button. Calls that only change the look of the panel are ignored.
class PanelView final : public ControlsView {
public:
    void setButtonFace(MainControl, const QColor&) override { }
    void enableControl(MainControl, bool) override { }
    void setStationLabel(const QString&) override { }
    void showTriggerRow(bool) override { }
    QString fieldText(MainControl e) const override
    {
        // Looks up with find because operator[] would insert an entry and cannot be used in a
        // const method. A field nobody filled reads as an empty text.
        auto it = texts.find(e);
        return it == texts.end() ? QString() : it->second;
    }
    void setFieldText(MainControl e, const QString& text) override { texts[e] = text; }
    int listIndex(MainControl l) const override
    {
        // A list nobody set answers -1, the usual Qt index for no selection, and not 0, which
        // would be a real entry.
        auto it = indexes.find(l);
        return it == indexes.end() ? -1 : it->second;
    }
    void setListIndex(MainControl l, int index) override { indexes[l] = index; }
    void repaintWindow() override { }
    void redrawLiveView() override { }
    std::map<MainControl, QString> texts;
    std::map<MainControl, int> indexes;
};

// Every button that acts writes one entry: for the selected station, or station 00 when it
// acted on all stations at once.
TEST(ControlLogEntries, EachButtonWritesItsEntryForTheStationOrForAll)
{
    using M = MainControl;
    struct Case {
        const char* text;
        std::function<bool(StationControls&)> press;
        bool runActive;
    };
    const std::vector<Case> cases = {
        { "カウンターリセット", [](StationControls& c) { return c.CounterReset(); }, false },
        { "アラームリセット", [](StationControls& c) { return c.AlarmReset(); }, false },
        { "登録", [](StationControls& c) { return c.Register(); }, false },
        { "検査ON", [](StationControls& c) { return c.InspectOn(); }, true },
        { "リモート", [](StationControls& c) { return c.Remote(); }, false },
        { "ローカル", [](StationControls& c) { return c.Local(); }, false },
        { "設定 判定レベル 85 停止回数 3 サーチ枠サイズ 1 許容回転角 12 汚れ判定サイズ 2 "
          "補助登録枠 7 トリガー位置 42",
            [](StationControls& c) { return c.UpdateRegister(); }, false },
    };
    // Every button runs twice, once with no tile selected (0) and once with station 3 selected.
    for (const Case& c : cases) {
        for (int selected : { 0, 3 }) {
            SCOPED_TRACE(std::string(c.text) + (selected ? " selected" : " all"));
            FakeClock clock;
            StationTable table;
            StationSelection selection;
            TileSelection tile;
            NullSink sink;
            FakeMessageHost host;
            DataRoot root;
            PanelView view;
            view.texts[M::JudgeLevelEdit] = "85";
            view.texts[M::StopCountEdit] = "3";
            view.texts[M::RotationEdit] = "12";
            view.indexes[M::SearchFrameList] = 1;
            view.indexes[M::DirtSizeList] = 2;
            view.indexes[M::AuxFrameList] = 7;
            // Both stations get the same trigger position, so the settings entry ends in 42
            // whether it is written for station 3 or for all.
            for (int s : { 2, 3 }) {
                table.addToActiveList(s);
                table[s].connection.hasSocket = table[s].connection.connected = true;
                table[s].params.triggerPosition = 42;
                selection.used[s] = 1;
            }
            table.runActive = c.runActive ? 1 : 0;
            if (selected) {
                // The tile's slot is one less than the number slotOf gives.
                tile.slot = table.slotOf(selected) - 1;
                tile.station = selected;
            }
            StationControls controls(ControlsParts { table, selection, tile, sink, clock, host,
                root, view, [&] { clock.advance(10); } });
            RecordingLog log;
            controls.operationLog = &log;

            ASSERT_TRUE(c.press(controls));
            // The whole list is compared, so with two stations active a press for all must leave
            // one entry under 0, not one per station.
            const std::vector<LoggedEntry> expected { { selected, t(c.text) } };
            EXPECT_EQ(log.entries, expected);
        }
    }
}

// With no station in the table each of the seven buttons finds nothing to act on. Return values
// are ignored, as only the empty log matters here.
TEST(ControlLogEntries, ButtonsThatDoNothingWriteNothing)
{
    FakeClock clock;
    StationTable table; // nothing connected
    StationSelection selection;
    TileSelection tile;
    NullSink sink;
    FakeMessageHost host;
    DataRoot root;
    PanelView view;
    StationControls controls(
        ControlsParts { table, selection, tile, sink, clock, host, root, view, {} });
    RecordingLog log;
    controls.operationLog = &log;
    controls.CounterReset();
    controls.AlarmReset();
    controls.Register();
    controls.InspectOn();
    controls.Remote();
    controls.Local();
    controls.UpdateRegister();
    EXPECT_TRUE(log.entries.empty());
}

} // namespace
