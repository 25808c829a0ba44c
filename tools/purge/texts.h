#pragma once
// Operator texts of Spaceguard.

namespace k6::purge::texts {

inline constexpr char kExecute[] = "実行";
inline constexpr char kCancel[] = "キャンセル";
inline constexpr char kClose[] = "閉じる";
inline constexpr char kExplanation[]
    = "履歴を消去してハードディスクの空き容量を増やします。削除する期間を指定して下さい。";
// Period list entries, with the label year and month.
inline constexpr char kPeriodSixMonths[] = "%d年%02d月より過去の履歴を全て(６ヶ月前)";
inline constexpr char kPeriodOneYear[] = "%d年%02d月より過去の履歴を全て(１年前)";
inline constexpr char kPeriodTwoYears[] = "%d年%02d月より過去の履歴を全て(２年前)";
inline constexpr char kPeriodThreeYears[] = "%d年%02d月より過去の履歴を全て(３年前)";
// The end of a run that deleted something: how much room it made.
inline constexpr char kFreed[] = "履歴を削除して、%sの空き容量を増やしました。";
// A button that could not be made a coloured button (1 実行, 2 キャンセル, 3 閉じる).
inline constexpr char kAutoLoadFailed[] = "AutoLoad false button%d";

} // namespace k6::purge::texts
