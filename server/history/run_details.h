#pragma once
// The lines of the details view of one run: date, job fields, start, end and working time on
// every second line, then one line per station record.
#include "common/core/task_record.h"

#include <QString>

#include <vector>

namespace k6 {

struct DetailsLine {
    int line = 0; // drawn line k (y = (u + 2) × k + 1)
    QString text; // the whole text of a job line, "駒%02d" of a station line
    int station = 0; // 0 for lines that are no station line
    QString inspected; // "検査数 %s" of a station line
    QString ng; // "NG %s" of a station line
    QString listText; // "駒%02d　　 検査数 %s NG %s" of a station line
};

// "稼働時間 %d時間%02d分" from one hour on, else "稼働時間 %02d分%02d秒".
QString workingTimeText(const TaskRecord& record);

std::vector<DetailsLine> detailsLines(const TaskRecord& record);

// Number of drawn lines (empty ones included): one list entry each.
int detailsLineCount(const std::vector<DetailsLine>& lines);

} // namespace k6
