#pragma once
// What an inspection run leaves for the picture files: when it started and its stamp. The run
// logic fills it at 検査開始; pictures of the run are filed under the start's year and month.
#include <QDateTime>
#include <QString>

namespace k6 {

struct RunInfo {
    QDateTime startTime; // local time of the run's start; invalid before the first run
    QString runStamp; // the second before the start, "%04d_%02d%02d_%02d%02d%02d"
};

} // namespace k6
