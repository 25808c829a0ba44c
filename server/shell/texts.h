#pragma once
// The texts the operator of K6_Server sees, named by meaning. Texts with %d are filled by the
// caller (QString::asprintf) before they are shown.

namespace k6::texts {

// ---- Station selection of a job ------------------------------------------------------------

// Two stations more than 23 numbers apart: the lower and the higher station.
inline constexpr char kSelectionSpan[]
    = "駒番号は連番で最大24駒です。駒%dと駒%dは同時に使用できません。";
// "全選択" refused; the fixed number is the bank's far end, %d the used station in the way.
inline constexpr char kBank0Refused[]
    = "駒番号は連番で最大24駒です。駒1と駒%dは同時に使用できません。";
inline constexpr char kBank1RefusedLow[]
    = "駒番号は連番で最大24駒です。駒%dと駒48は同時に使用できません。";
inline constexpr char kBank1RefusedHigh[]
    = "駒番号は連番で最大24駒です。駒25と駒%dは同時に使用できません。";
inline constexpr char kBank2RefusedLow[]
    = "駒番号は連番で最大24駒です。駒%dと駒72は同時に使用できません。";
inline constexpr char kBank2RefusedHigh[]
    = "駒番号は連番で最大24駒です。駒49と駒%dは同時に使えません。";
inline constexpr char kBank3Refused[]
    = "駒番号は連番で最大24駒です。駒%dと駒96は同時に使えません。";
inline constexpr char kAskClearSelection[] = "クリアしますか？";
// Committing the work registration with no station chosen.
inline constexpr char kSetStationsFirst[] = "駒番号を設定して下さい。";
// Starting a run with no station chosen (this one has no full stop).
inline constexpr char kSetStationsBeforeRun[] = "駒番号を設定して下さい";

// ---- end of station selection ----------------------------------------------------------------

// ---- Work registration and inspection runs ----------------------------------------------------

// Committing the work registration with one to four of the five texts empty.
inline constexpr char kUnfilledNotice[] = "未記入項目があります。訂正して下さい。";
inline constexpr char kAskCorrectUnfilled[] = "未記入項目があります。訂正しますか？";
inline constexpr char kAskRegisterWork[] = "登録しますか？";
// "消去" on the work registration page.
inline constexpr char kAskEraseWorkInput[] = "入力した情報を消去しますか？";
// A run cannot start: exactly one text of the job is empty ...
inline constexpr char kCustomerMissing[] = "顧客名が未入力です。作業情報を作成して下さい。";
inline constexpr char kOrderMissing[] = "受注番号が未入力です。作業情報を作成して下さい。";
inline constexpr char kProductMissing[] = "品名が未入力です。作業情報を作成して下さい。";
inline constexpr char kOperatorMissing[] = "担当者が未入力です。作業情報を作成して下さい。";
inline constexpr char kCopiesMissing[] = "部数が未入力です。作業情報を作成して下さい。";
// ... or two or more are.
inline constexpr char kCreateWorkInfo[] = "作業情報を作成して下さい。";
// Faces of the run button.
inline constexpr char kRunButtonStart[] = "検査開始";
inline constexpr char kRunButtonEnd[] = "検査終了";

// ---- end of work registration and inspection runs ---------------------------------------------

// ---- Work page input ---------------------------------------------------------------------

// A character the order-number edit cannot take.
inline constexpr char kTypeHalfWidth[] = "半角英数字で記入して下さい。";

// ---- end of work page input ------------------------------------------------------------------

} // namespace k6::texts
