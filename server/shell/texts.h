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

} // namespace k6::texts
