/*
 * Works out from sizes and times whether the plant page has to warn about the archive.
 */
#include "plant/archive_outlook.h"

namespace k6::plant {

ArchiveOutlook archiveOutlook(qint64 pictureBytes, std::optional<qint64> limitBytes,
    std::optional<GrowthSample> sample, std::optional<qint64> secondsSinceMaintenance)
{
    constexpr qint64 day = 24 * 3600;
    ArchiveOutlook o;
    if (sample && sample->ageSeconds >= day) {
        const qint64 grown = pictureBytes + sample->droppedSince - sample->pictureBytes;
        o.growthBytesPerDay = grown * day / sample->ageSeconds;
    }
    if (limitBytes) {
        if (pictureBytes >= *limitBytes) {
            o.daysToLimit = 0;
        } else if (o.growthBytesPerDay && *o.growthBytesPerDay > 0) {
            // Rounded down: 50 GB ten days ago, 10 dropped since and 70 now make 30 grown, 3 a
            // day, so a limit of 100 is 10 days off.
            o.daysToLimit = (*limitBytes - pictureBytes) / *o.growthBytesPerDay;
        }
        o.sizeLimitSoon = o.daysToLimit && *o.daysToLimit <= kLimitWarningDays;
    }
    o.maintenanceLate
        = !secondsSinceMaintenance || *secondsSinceMaintenance > kMaintenanceLateSeconds;
    return o;
}

} // namespace k6::plant
