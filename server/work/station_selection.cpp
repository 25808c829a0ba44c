/*
 * Changes and checks the set of stations a job uses, keeping picks within 24 consecutive numbers.
 * The three operations test the request against the lowest and highest used station, or ask the
 * operator, before they touch the flags, and call the hooks afterwards, so a hook sees the new
 * selection. The refusal functions return the notice text, and an empty string means there is no
 * objection.
 */
#include "server/work/station_selection.h"

#include "server/shell/message_host.h"
#include "server/shell/texts.h"

namespace k6 {

int StationSelection::count() const
{
    int n = 0;
    for (int s = kFirstStation; s <= kLastStation; ++s)
        n += used[s] != 0;
    return n;
}

int StationSelection::lowest() const
{
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (used[s] != 0)
            return s;
    }
    // 0 is no station number, so it can stand for "none used".
    return 0;
}

int StationSelection::highest() const
{
    for (int s = kLastStation; s >= kFirstStation; --s) {
        if (used[s] != 0)
            return s;
    }
    return 0;
}

namespace {

void redraw(const SelectionHooks& hooks)
{
    // Calling an empty std::function throws, so an unset hook is skipped here.
    if (hooks.redraw)
        hooks.redraw();
}

void dropped(const SelectionHooks& hooks, int station)
{
    if (hooks.stationsDropped)
        hooks.stationsDropped(station);
}

QString fill(const char* text, int value)
{
    // The text is a printf format and must take exactly one int.
    return QString::asprintf(text, value);
}

// The refusal of "全選択" on bank b with lo..hi used, or empty when the bank may be selected.
QString bankRefusal(int b, int lo, int hi)
{
    // Needs a selection that is not empty, since lo = 0 would refuse banks 1 to 3. With stations
    // 20 to 30 used, bank 0 is refused naming 30 and bank 1 naming 20. When both ends lie outside
    // a middle bank, the lower one is named.
    switch (b) {
    case 0:
        return hi <= 24 ? QString() : fill(texts::kBank0Refused, hi);
    case 1:
        if (lo < 25)
            return fill(texts::kBank1RefusedLow, lo);
        return hi <= 48 ? QString() : fill(texts::kBank1RefusedHigh, hi);
    case 2:
        if (lo < 49)
            return fill(texts::kBank2RefusedLow, lo);
        return hi <= 72 ? QString() : fill(texts::kBank2RefusedHigh, hi);
    default:
        return lo >= 73 ? QString() : fill(texts::kBank3Refused, lo);
    }
}

} // namespace

void ToggleStation(
    StationSelection& selection, int s, MessageHost& host, const SelectionHooks& hooks)
{
    if (!isStationNumber(s))
        return;
    // Removing a station cannot widen the span, so it needs no check.
    if (selection.used[s] != 0) {
        selection.used[s] = 0;
        dropped(hooks, s);
        redraw(hooks);
        return;
    }
    if (selection.count() > 0) {
        const int lo = selection.lowest();
        const int hi = selection.highest();
        // With 10 as the lowest station, 33 is accepted (difference 23, 24 numbers) and 34 is
        // refused. A station between the two ends passes both tests.
        if (s - lo > kMaxSelectionSpan) {
            host.showMessage(selectionSpanNotice(lo, s), kNotice);
            return;
        }
        if (hi - s > kMaxSelectionSpan) {
            host.showMessage(selectionSpanNotice(s, hi), kNotice);
            return;
        }
    }
    selection.used[s] = 1;
    selection.AllSelectedMarker = 1;
    redraw(hooks);
}

void SelectBank(StationSelection& selection, int b, MessageHost& host, const SelectionHooks& hooks)
{
    if (b < 0 || b >= kBankCount)
        return;
    // The press counts as a choice even when it is refused.
    selection.AllSelectedMarker = 1;
    if (selection.count() > 0) {
        const QString refusal = bankRefusal(b, selection.lowest(), selection.highest());
        if (!refusal.isEmpty()) {
            host.showMessage(refusal, kNotice);
            return;
        }
    }
    // Bank 2 starts at 2 * 24 + 1 = 49 and ends at 72.
    const int first = b * kBankSize + 1;
    for (int s = first; s < first + kBankSize; ++s)
        selection.used[s] = 1;
    redraw(hooks);
}

int ClearSelection(StationSelection& selection, MessageHost& host, const SelectionHooks& hooks)
{
    // The flags are not read before the answer, so picks made while the question is open are
    // cleared too.
    const int answer = host.ask(QString::fromUtf8(texts::kAskClearSelection), kYesNo);
    if (answer != kAnswerYes)
        return answer;
    // The marker stays: it records that a choice was made since start-up.
    for (int s = kFirstStation; s <= kLastStation; ++s)
        selection.used[s] = 0;
    redraw(hooks);
    dropped(hooks, kAllStationsDropped);
    return answer;
}

QString selectionSpanNotice(int lower, int higher)
{
    return QString::asprintf(texts::kSelectionSpan, lower, higher);
}

QString commitSelectionRefusal(const StationSelection& selection)
{
    if (selection.count() == 0)
        return QString::fromUtf8(texts::kSetStationsFirst);
    const int lo = selection.lowest();
    const int hi = selection.highest();
    // Checked again although picks obey the rule: decodeSelectionFile accepts any pattern of
    // flags, so a restored selection can be wider.
    if (hi - lo > kMaxSelectionSpan)
        return selectionSpanNotice(lo, hi);
    return QString();
}

QString runStartSelectionRefusal(const StationSelection& selection)
{
    if (selection.count() == 0)
        return QString::fromUtf8(texts::kSetStationsBeforeRun);
    return QString();
}

} // namespace k6
