#include "server/shell/station_table.h"

namespace k6 {

int StationParameters::get(int i) const
{
    switch (i) {
    case 0:
        return judgeLevel;
    case 1:
        return stopCount;
    case 2:
        return searchFrameSize;
    case 3:
        return rotationTolerance;
    case 4:
        return dirtSize;
    case 5:
        return auxFrame;
    case 6:
        return triggerPosition;
    default:
        return 0;
    }
}

// Narrowing is silent: 200 survives as judgeLevel but becomes -56 in a one-byte field. The indexes
// also fix the byte order of the settings file.
void StationParameters::set(int i, int value)
{
    switch (i) {
    case 0:
        judgeLevel = static_cast<int16_t>(value);
        break;
    case 1:
        stopCount = static_cast<int8_t>(value);
        break;
    case 2:
        searchFrameSize = static_cast<int8_t>(value);
        break;
    case 3:
        rotationTolerance = static_cast<int8_t>(value);
        break;
    case 4:
        dirtSize = static_cast<int8_t>(value);
        break;
    case 5:
        auxFrame = static_cast<int8_t>(value);
        break;
    case 6:
        triggerPosition = static_cast<int8_t>(value);
        break;
    default:
        break;
    }
}

StationParameters StationParameters::bulkDefaults()
{
    StationParameters p;
    p.judgeLevel = 80;
    p.stopCount = 1;
    p.searchFrameSize = 2;
    p.rotationTolerance = 5;
    p.dirtSize = 0;
    p.auxFrame = 1;
    p.triggerPosition = 0;
    return p;
}

void StationTable::reset(Tick startTick)
{
    m_states.fill(StationState {});
    for (auto& st : m_states)
        st.responseDeadline = startTick + kInitialDeadlineLead;
    m_active = ActiveList {};
    runActive = 0;
    runEndGrace = 0;
    runEndGraceArmed = false;
    inspectionOn = 0;
    shuttingDown = 0;
    memoryError = 0;
    screenMode = Page::Operation;
}

void StationTable::startEveryUnitInModeOne()
{
    for (StationState& st : m_states) {
        st.modeBit0 = 1;
        st.modeBit1 = 0;
        st.modeBit2 = 0;
    }
}

// Slots follow the order of adding, the list the station number: adding 7 then 3 gives them slots
// 1 and 2 but the list 3, 7. Add a station once only, as the list is not searched for it first.
void StationTable::addToActiveList(int s)
{
    if (m_active.count >= kMaxSlots)
        return;
    m_active.stations[m_active.count] = s;
    (*this)[s].slot = m_active.count + 1;
    ++m_active.count;
    // Stable exchange sort over the filled part; non-positive entries stay where they are.
    for (int i = 0; i < m_active.count; ++i) {
        for (int j = 0; j + 1 < m_active.count - i; ++j) {
            int a = m_active.stations[j], b = m_active.stations[j + 1];
            if (a > 0 && b > 0 && a > b)
                std::swap(m_active.stations[j], m_active.stations[j + 1]);
        }
    }
}

int StationTable::stationOfSlot(int slot) const
{
    if (slot < 1 || slot > kMaxSlots)
        return 0;
    for (int i = 0; i < m_active.count; ++i) {
        int s = m_active.stations[i];
        if (s > 0 && (*this)[s].slot == slot)
            return s;
    }
    return 0;
}

// With t at 1000, a deadline of 6000 stays, 500 becomes 1000, and 3700000 also becomes 1000.
void StationTable::raiseDeadline(Tick& deadline, Tick t)
{
    constexpr int32_t kMaxLead = 3600000;
    if (tickAfter(t, deadline) || tickDiff(deadline, t) > kMaxLead)
        deadline = t;
}

} // namespace k6
