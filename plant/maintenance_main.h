#pragma once
// k6_plantd --maintain: the plant archive's retention, run by the daily timer or by hand.
#include <QString>

namespace k6::plant {

// 0 done, 1 stopped on the way (what was done stays and is logged), 2 refused (nothing changed).
int maintenanceMain(const QString& configPath, bool dryRun);

} // namespace k6::plant
