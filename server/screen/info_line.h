#pragma once
// The information line under the live view (control 1238).
#include <QString>

namespace k6 {

struct StationSelection;

// "接続中 %d 駒" with the connected units; while the job has no station, which refuses every
// unit, the hint to choose them instead.
QString infoLineText(const StationSelection& selection, int connected);

} // namespace k6
