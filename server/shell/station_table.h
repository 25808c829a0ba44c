#pragma once
// The one in-memory model of the machine's stations, shared by the whole server.
#include "common/core/tick.h"
#include "server/shell/page.h"

#include <array>
#include <cstdint>

namespace k6 {

constexpr int kStationEntries = 128; // every per-station array; 1..96 are real stations
constexpr int kFirstStation = 1;
constexpr int kLastStation = 96;
constexpr int kParameterEntries = 100; // 0 = bulk entry, 1..99 = stations
constexpr int kConnectionRecords = 100; // index = station number 0..99
constexpr int kMaxSlots = 24;
constexpr int kBankSize = 24;
constexpr int kBankCount = 4;
constexpr int kBulkEntry = 0;
constexpr int kInitialDeadlineLead = 10000; // ms after start before a silent unit counts

inline bool isStationNumber(int s)
{
    return s >= kFirstStation && s <= kLastStation;
}
inline int bankOf(int s)
{
    return (s - 1) / kBankSize;
}
inline int placeInBank(int s)
{
    return (s - 1) % kBankSize;
}

// The seven inspection parameters, always in this order.
struct StationParameters {
    int16_t judgeLevel = 0; // 判定レベル
    int8_t stopCount = 0; // 停止回数
    int8_t searchFrameSize = 0; // サーチ枠サイズ: 0 小, 1 標準, 2 大
    int8_t rotationTolerance = 0; // 許容回転角
    int8_t dirtSize = 0; // 汚れ判定サイズ: 0 OFF, 1 厳しい, 2 標準, 3 緩やか
    int8_t auxFrame = 0; // 補助登録枠: 0 OFF, 1 自動, 2..9 directions
    int8_t triggerPosition = 0; // トリガー位置

    static constexpr int kCount = 7;
    // Parameter i (0..6) as a plain int, and its setter with the field's own width.
    int get(int i) const;
    void set(int i, int value);
    static StationParameters bulkDefaults();
    bool operator==(const StationParameters&) const = default;
};

// Connection state of a station as the rest of the server sees it; the socket object itself
// is owned by the sensor link.
struct ConnectionRecord {
    bool hasSocket = false; // a connection was registered since start (kept after a close)
    bool connected = false;
    uint32_t peerAddress = 0; // IPv4, host order
    uint16_t peerPort = 0;
};

struct StationState {
    ConnectionRecord connection;
    int32_t slot = 0; // 1..24, 0 = none
    Tick responseDeadline = 0;
    uint8_t noResponse = 0;
    uint8_t firstReadPending = 0;
    Tick lastCloseTime = 0;
    int32_t registrationPending = 0;
    Tick registrationUntil = 0;
    int32_t inspectedCount = 0; // 検査数
    int32_t ngCount = 0; // エラー数
    uint32_t consecutiveNg = 0;
    uint8_t stopAlarm = 0;
    int32_t modeBit0 = 0; // 0 or 1
    int32_t modeBit1 = 0; // 0 or 2 (1 after an MG reply without the bit)
    int32_t modeBit2 = 0; // 0 or 4
    int32_t presetBit1 = 0; // 0 or 2
    int32_t imageFolderReady = 0;
    int32_t monthFolderReady = 0;
    uint16_t imagePartCounter = 0;
    uint8_t minus2Pictures = 0;
    StationParameters params;

    int32_t modeWord() const { return modeBit0 | modeBit1 | modeBit2; }
};

struct ActiveList {
    int32_t count = 0;
    std::array<int32_t, kMaxSlots> stations {}; // ascending, entries past count are 0
};

class StationTable {
public:
    StationTable() { reset(0); }

    // Everything to 0, every deadline start + 10 s, the list empty.
    void reset(Tick startTick);
    // Every entry's mode word to 1 (local, not inspecting), as each unit starts.
    void startEveryUnitInModeOne();

    StationState& operator[](int s) { return m_states[index(s)]; }
    const StationState& operator[](int s) const { return m_states[index(s)]; }
    StationParameters& params(int entry) { return (*this)[entry].params; }
    const StationParameters& params(int entry) const { return (*this)[entry].params; }
    StationParameters& bulk() { return params(kBulkEntry); }

    // Gives s the next Slot while fewer than 24 stations hold one; the list stays sorted.
    void addToActiveList(int s);
    const ActiveList& activeList() const { return m_active; }
    int slotOf(int s) const { return (*this)[s].slot; }
    // The station holding the slot, or 0.
    int stationOfSlot(int slot) const;

    // Moves a deadline later to t; a deadline more than an hour ahead can only be one left from
    // before a tick wrap, and is replaced too.
    static void raiseDeadline(Tick& deadline, Tick t);

    // Program-wide run and screen flags kept with the table.
    int32_t runActive = 0;
    Tick runEndGrace = 0; // pictures are still counted until this tick ...
    bool runEndGraceArmed = false; // ... once a run has ended
    int32_t inspectionOn = 0;
    int32_t shuttingDown = 0;
    int32_t memoryError = 0;
    Page screenMode = Page::Operation;

    bool inRunEndGrace(Tick now) const { return runEndGraceArmed && tickBefore(now, runEndGrace); }

private:
    static int index(int s) { return (s >= 0 && s < kStationEntries) ? s : 0; }
    std::array<StationState, kStationEntries> m_states {};
    ActiveList m_active;
};

} // namespace k6
