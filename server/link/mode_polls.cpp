/*
 * Keeps two counters per station in place of a queue: since replies take the oldest poll first,
 * the outdated ones are consumed before the current ones. Station numbers outside the table are
 * ignored.
 */
#include "server/link/mode_polls.h"

#include <cstddef>

namespace k6 {

ModePolls::Counts* ModePolls::at(int station)
{
    return station >= 0 && station < kConnectionRecords ? &m_counts[std::size_t(station)] : nullptr;
}

void ModePolls::pollSent(int station)
{
    if (Counts* c = at(station))
        ++c->outstanding;
}

void ModePolls::modeCommandSent(int station)
{
    // Assigned, not added, so stale cannot exceed outstanding: with 2 polls out and 1 already
    // stale it becomes 2, and the next two replies are rejected.
    if (Counts* c = at(station))
        c->stale = c->outstanding;
}

void ModePolls::reset(int station)
{
    if (Counts* c = at(station))
        *c = {};
}

bool ModePolls::takeReply(int station)
{
    Counts* c = at(station);
    if (!c || c->outstanding == 0)
        return true;
    --c->outstanding;
    if (c->stale == 0)
        return true;
    --c->stale;
    return false;
}

int ModePolls::outstanding(int station) const
{
    return station >= 0 && station < kConnectionRecords ? m_counts[std::size_t(station)].outstanding
                                                        : 0;
}

int ModePolls::stale(int station) const
{
    return station >= 0 && station < kConnectionRecords ? m_counts[std::size_t(station)].stale : 0;
}

} // namespace k6
