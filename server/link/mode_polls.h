#pragma once
// Which mode polls (MG) of a station are still unanswered, and which of them were sent before
// the latest MD to it. A unit answers its polls in order, so a reply takes the oldest one; a
// reply to a poll older than the last MD reports the mode the unit had before that command
// and must not undo it (a slow unit would otherwise switch a station just made remote back
// to local).
#include "server/shell/station_table.h"

#include <array>

namespace k6 {

class ModePolls {
public:
    void pollSent(int station);
    void modeCommandSent(int station);
    // A new connection: nothing is outstanding on it.
    void reset(int station);
    // A mode reply of the station arrived: true when it answers a poll sent after the latest
    // MD (or answers no poll at all), so that it may be applied.
    bool takeReply(int station);

    int outstanding(int station) const;
    int stale(int station) const;

private:
    struct Counts {
        int outstanding = 0; // polls sent, not yet answered
        int stale = 0; // the oldest of them, sent before the latest MD
    };
    Counts* at(int station);
    std::array<Counts, kConnectionRecords> m_counts {};
};

} // namespace k6
