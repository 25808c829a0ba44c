#pragma once
// What the plant page warns of about the archive: the pictures reaching their size limit within
// 30 days at the rate they grew over the last 30 days, and a maintenance that has not run for
// two days (or never).
#include <QtGlobal>

#include <optional>

namespace k6::plant {

inline constexpr qint64 kLimitWarningDays = 30;
inline constexpr qint64 kMaintenanceLateSeconds = 2 * 24 * 3600;

// The pictures' size at an earlier maintenance, how long ago, and what was dropped since (which
// the growth must not hide).
struct GrowthSample {
    qint64 pictureBytes = 0;
    qint64 ageSeconds = 0;
    qint64 droppedSince = 0;
};

struct ArchiveOutlook {
    std::optional<qint64> growthBytesPerDay; // none without a sample at least a day old
    std::optional<qint64> daysToLimit; // none without a limit or without growth
    bool sizeLimitSoon = false;
    bool maintenanceLate = false;
};

ArchiveOutlook archiveOutlook(qint64 pictureBytes, std::optional<qint64> limitBytes,
    std::optional<GrowthSample> sample, std::optional<qint64> secondsSinceMaintenance);

} // namespace k6::plant
