#pragma once
// The board of every line's live state, as GET /api/live and the live events give it: one
// JSON object per line, built once here for both so that a page never sees two shapes. The
// line's state comes as its k6_sync stored it (the line's live_state.json); whether the line
// is silent is the database's to say, by its own clock when the state arrived.
#include "common/core/live_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace k6::plant {

// One row of the view k6.live as the plant view reads it.
struct LiveRow {
    QString line;
    QByteArray state; // the stored JSON
    QString updatedAt; // the line's clock when it wrote the state, ISO 8601
    QString receivedAt; // the database's clock when the state arrived, ISO 8601
    qint64 eventId = 0;
    bool silent = false;
};

// A line of the board, ready to send.
struct LiveLine {
    QString line;
    qint64 eventId = 0;
    bool silent = false;
    QByteArray json;
    // A station names an NG picture that has not arrived yet (an older one may stand in): the
    // line is worth asking again.
    bool picturesPending = false;
    // The line has no live state any more (renamed, or its row removed): pages drop its tile.
    bool gone = false;
};

// A newest NG picture a state names, with the moment its name carries. While a station's NG
// sheets come faster than their pictures travel, the one named has always just been saved and
// not yet arrived: the board then shows the station's newest one that has, of the run (from
// since on, its start; the named one alone without a run).
struct LivePictureRef {
    QString line;
    QString fileName;
    QDateTime takenAt;
    QDateTime since;
    QString prefix; // the name up to the station number: its station's NG pictures
};

// The pictures of the rows' states that name one (each name once per line). A name that is no
// NG picture name of ours is left out: it can name no stored picture.
std::vector<LivePictureRef> livePictureRefs(const std::vector<LiveRow>& rows);

// The picture shown for a named one: its id, and whether it is the named one itself.
struct LivePicture {
    qint64 id = 0;
    bool named = false;
};
// By line and named file name.
using LivePictureIds = QHash<QString, QHash<QString, LivePicture>>;

// {"line", "state", "updated_at", "received_at", "run", "stations"} in this order. A stored
// state this program cannot read shows the line with no run and no stations.
LiveLine liveLine(const LiveRow& row, const LivePictureIds& pictures);

// {"lines": [...]} of the lines in the order given.
QByteArray liveBoardJson(const std::vector<LiveLine>& lines);

// The run's sheets and NG over its stations, each station's NG at most its sheets, as the NG
// rate is counted everywhere in the plant view (a rate never above 100 %).
struct LiveCounts {
    qint64 sheets = 0;
    qint64 ng = 0;
};
LiveCounts liveRunCounts(const LiveState& state);

} // namespace k6::plant
