#pragma once
// The stations that the current job uses, the rules for changing them, and the checks that
// the work registration and the run start apply to them.
#include "server/shell/station_table.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace k6 {

class MessageHost;

// A job uses at most 24 stations whose numbers lie within 24 consecutive numbers.
constexpr int kMaxSelectionSpan = kBankSize - 1;

struct StationSelection {
    // 1 = station s (1..96) belongs to the job, 0 = not; index 0 and 97.. are never set.
    std::array<int32_t, kStationEntries> used {};
    // 1 once "全選択" was pressed or a station was picked (or restored from the file).
    int32_t AllSelectedMarker = 0;

    bool isUsed(int s) const { return isStationNumber(s) && used[s] != 0; }
    int count() const;
    // Lowest and highest used station, 0 when none is used.
    int lowest() const;
    int highest() const;

    bool operator==(const StationSelection&) const = default;
};

// What the selection operations tell the window around them. Both may be left empty.
struct SelectionHooks {
    // After every change of the selection: the selection grid redraws.
    std::function<void()> redraw;
    // A station left the selection: the operation screen forgets its chosen station and its
    // enlarged station when they equal the argument. The argument 0 (kAllStationsDropped)
    // means the whole selection was cleared: both become none whatever they were.
    std::function<void(int station)> stationsDropped;
};
constexpr int kAllStationsDropped = 0;

// The operator picked station s on the grid: removes it, or adds it when the span rule allows
// (otherwise a notice names the conflicting pair and nothing changes).
void ToggleStation(
    StationSelection& selection, int s, MessageHost& host, const SelectionHooks& hooks = {});
// "全選択" for bank b (0..3): all 24 stations of the bank, when every used station lies in it.
void SelectBank(
    StationSelection& selection, int b, MessageHost& host, const SelectionHooks& hooks = {});
// "クリア": asks first and waits for the answer; the clear applies to whatever is selected
// when the answer arrives. Returns the answer (kAnswerYes or kAnswerNo).
int ClearSelection(
    StationSelection& selection, MessageHost& host, const SelectionHooks& hooks = {});

// The span notice for two stations, lower first.
QString selectionSpanNotice(int lower, int higher);
// Why the work registration cannot be committed with this selection; empty when it can.
QString commitSelectionRefusal(const StationSelection& selection);
// Why a run cannot start with this selection; empty when it can.
QString runStartSelectionRefusal(const StationSelection& selection);

} // namespace k6
