#pragma once
// The texts of K6_cmd_proc, named by meaning.
namespace k6::cmdproc::texts {

inline constexpr char kCancel[] = "キャンセル";
inline constexpr char kOk[] = "OK";

// ---- NG picture sheets ------------------------------------------------------------------------

inline constexpr char kStationLabel[] = "駒%02d";
inline constexpr char kRegistrationLabel[] = "登録";
inline constexpr char kRegistrationUnknown[] = "登録画像 不明";
inline constexpr char kNoNg[] = "NGなし";
// hour, minute, second and the caption of the picture's kind.
inline constexpr char kPictureCaption[] = "%02d:%02d:%02d %s";

inline constexpr char kCaptionBelowLevel[] = "判定レベル未満"; // 1
inline constexpr char kCaptionDirt[] = "汚れ"; // 2
inline constexpr char kCaptionOffset[] = "位置ずれ"; // 3
inline constexpr char kCaptionTimeout[] = "タイムアウト"; // -1
inline constexpr char kCaptionUnregistered[] = "未登録"; // -2
inline constexpr char kCaptionFrameMoved[] = "登録枠移動"; // -7
inline constexpr char kCaptionRegistration[] = "登録"; // -8, -9

// ---- Names in the work-record folder -----------------------------------------------------------

inline constexpr char kSheetName[] = "NG画像.jpg";
inline constexpr char kNumberedSheetName[] = "NG画像(%02d).jpg";
// Copies of a run's NG pictures: station, year, month-day, time, sequence number.
inline constexpr char kRecordPictureName[] = "駒%02d_%04d_%04d_%06d_%03d.jpg";

} // namespace k6::cmdproc::texts
