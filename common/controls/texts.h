#pragma once
// Operator texts of the shared controls (button captions of the message box).

namespace k6::text {

inline constexpr char kMessageBoxOk[] = "OK";
inline constexpr char kMessageBoxCancel[] = "キャンセル";
inline constexpr char kMessageBoxYes[] = "はい";
inline constexpr char kMessageBoxNo[] = "いいえ";

} // namespace k6::text
