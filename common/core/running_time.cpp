/*
 * Formats a count of seconds as a Japanese duration, with or without its label.
 */
#include "common/core/running_time.h"

namespace k6 {

QString runningDuration(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 rest = seconds % 3600;
    // 3725 gives 1 hour and 125 / 60 = 2 minutes; the 5 seconds are dropped.
    if (hours > 0)
        return QString::asprintf(runningtime::kHours, hours, rest / 60);
    return QString::asprintf(runningtime::kMinutes, rest / 60, rest % 60);
}

QString runningTimeText(qint64 seconds)
{
    return QString::fromUtf8(runningtime::kLabel) + runningDuration(seconds);
}

} // namespace k6
