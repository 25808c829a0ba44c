#pragma once
// Operator texts of the main window frame.

namespace k6::texts {

inline constexpr char kAskExit[] = "終了しますか？";
inline constexpr char kAskDeleteHistory[] = "検査履歴を削除しますか？";
inline constexpr char kCloseButton[] = "閉じる";

} // namespace k6::texts
