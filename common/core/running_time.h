#pragma once
// The running time of a run as every program shows it: the history page's details, the
// record files, the printed record and the plant page. From one hour on "%d時間%02d分"
// (hours, minutes), else "%02d分%02d秒" (minutes, seconds); the parts are the C++ quotient and
// remainder, so a negative count (an end before its start) gives negative parts.
#include <QString>

namespace k6 {

namespace runningtime {
inline constexpr char kLabel[] = "稼働時間 ";
inline constexpr char kHours[] = "%lld時間%02lld分";
inline constexpr char kMinutes[] = "%02lld分%02lld秒";
} // namespace runningtime

// The running time alone, as the plant page shows it beside its own label.
QString runningDuration(qint64 seconds);
// "稼働時間 " and the running time. The records (作業記録.txt and its print) pass the seconds
// as the unsigned 32-bit count they have always used, so an end before the start wraps there;
// the history page's details pass them as they are.
QString runningTimeText(qint64 seconds);

} // namespace k6
