#pragma once
// What a picture's result code means to the operator, as the NG picture sheets, the printed
// work record and the history page's strip name it: 1 below the judge level, 2 dirt,
// 3 offset, -1 time-out, -2 not registered, -7 registration frame moved, -8 and -9
// registration pictures. Other codes have no name.
#include <QString>

namespace k6 {

namespace ngkind {
inline constexpr char kBelowLevel[] = "判定レベル未満"; // 1
inline constexpr char kDirt[] = "汚れ"; // 2
inline constexpr char kOffset[] = "位置ずれ"; // 3
inline constexpr char kTimeout[] = "タイムアウト"; // -1
inline constexpr char kUnregistered[] = "未登録"; // -2
inline constexpr char kFrameMoved[] = "登録枠移動"; // -7
inline constexpr char kRegistration[] = "登録"; // -8, -9
} // namespace ngkind

// The name of the result code, empty when it has none.
QString ngKindName(int resultCode);

} // namespace k6
