/*
 * Holds the Japanese and English wording of the main window's pages as narrow string constants,
 * which the page code turns into QString with fromUtf8. Two placeholder styles occur: the job line
 * uses %1 and %2 for QString::arg, the other patterns are printf formats whose argument types and
 * order must match at the call. The item arrays are ordered lists, so moving an entry changes the
 * index it is found at.
 */
#pragma once
// Operator texts of the main window's pages, named by meaning. Texts with %d or %s are filled
// by the caller (QString::asprintf) before they are shown.

namespace k6::texts {

// ---- Page buttons and the frame --------------------------------------------------------------
inline constexpr char kPageOperation[] = "操作画面";
inline constexpr char kPageWork[] = "作業登録";
inline constexpr char kPageSettings[] = "設定";
inline constexpr char kPageHistory[] = "履歴";
inline constexpr char kClose[] = "閉じる";
inline constexpr char kTitle[] = "管理プログラム";
// Shown when the settings page is pressed while no station is connected; the page then stays as it
// is.
inline constexpr char kNoStationConnected[] = "接続中の駒番号はありません。";
// This and the next are the two faces of one button: 縮小 is offered at full scale, 拡大 at the
// reduced scale.
inline constexpr char kZoomOut[] = "縮小";
inline constexpr char kZoomIn[] = "拡大";
inline constexpr char kHelp[] = "ヘルプ";
inline constexpr char kDelete[] = "削除";

// ---- Header bar -------------------------------------------------------------------------------
inline constexpr char kJobLine[] = "顧客名 %1 受注番号 %2"; // QString::arg placeholders
inline constexpr char kNoValue[] = "---";
// Takes five integers, from year down to minute. Zero padding keeps the width steady: hour 9 and
// minute 5 read 09:05.
inline constexpr char kClockFormat[] = "%04d/%02d/%02d %02d:%02d";

// ---- Operation page ---------------------------------------------------------------------------
inline constexpr char kStartInspection[] = "検査開始";
inline constexpr char kInspectOn[] = "検査ON";
inline constexpr char kInspectOff[] = "検査OFF";
inline constexpr char kAlarmReset[] = "アラームリセット";
inline constexpr char kCounterReset[] = "カウンターリセット";
inline constexpr char kRegister[] = "登録";
inline constexpr char kRemote[] = "リモート";
inline constexpr char kLocal[] = "ローカル";
// The leading blanks are part of the text. Station 7 is written 駒07, and two digits are enough up
// to 99.
inline constexpr char kStationSelected[] = "     駒%02d";
// Starts with one full-width space, unlike the ASCII blanks of the single-station text above.
inline constexpr char kAllStations[] = "　一括操作";

// ---- Settings panel ---------------------------------------------------------------------------
inline constexpr char kSettingsGroup[] = "設定";
inline constexpr char kStationListLabel[] = "駒番号";
inline constexpr char kJudgeLevel[] = "判定レベル";
inline constexpr char kStopCount[] = "停止回数";
inline constexpr char kSearchFrameSize[] = "サーチ枠サイズ";
inline constexpr char kRotationTolerance[] = "許容回転角";
inline constexpr char kDirtSize[] = "汚れ判定サイズ";
inline constexpr char kAuxFrame[] = "補助登録枠";
inline constexpr char kTriggerPosition[] = "トリガー位置";
inline constexpr char kUpdateRegister[] = "更新/登録する";
inline constexpr char kBulkEntry[] = "一括設定";
inline constexpr const char* kSearchFrameItems[] = { "小", "標準", "大" };
// Index 0 switches off; from 1 to 3 the judgement runs from strict to loose.
inline constexpr const char* kDirtSizeItems[] = { "OFF", "厳しい", "標準", "緩やか" };
// After OFF and automatic, the eight directions run clockwise from right (index 2) to upper right
// (index 9).
inline constexpr const char* kAuxFrameItems[]
    = { "OFF", "自動", "右", "右下", "下", "左下", "左", "左上", "上", "右上" };

// ---- History page -----------------------------------------------------------------------------
inline constexpr const char* kHistoryKinds[] = { "検査履歴", "操作履歴" };
inline constexpr char kDetails[] = "詳細を見る";
inline constexpr char kCopyRecords[] = "作業記録をコピー";
inline constexpr char kPrint[] = "印刷";
inline constexpr char kPeriod[] = "表示期間";
inline constexpr char kYear[] = "年";
inline constexpr char kMonth[] = "月";
inline constexpr char kDay[] = "日";
// The day unit and the words for "from" and "until" are joined in one label, so these two replace
// the plain 日 at the ends of a period.
inline constexpr char kFromDay[] = "日から";
inline constexpr char kToDay[] = "日まで";

// ---- Work registration page -------------------------------------------------------------------
inline constexpr char kWorkDate[] = "作業日";
inline constexpr char kCustomer[] = "顧客名";
inline constexpr char kOrderNumber[] = "受注番号";
inline constexpr char kProduct[] = "品名";
inline constexpr char kOperator[] = "担当者";
inline constexpr char kCopies[] = "部数";
inline constexpr char kCreate[] = "作成する";
inline constexpr char kErase[] = "消去";
inline constexpr char kStationSet[] = "駒設定";
// The order must follow the grid's bank number, which is taken from the list index: index 2 shows
// stations 2 * 24 + 1 = 49 to 72. A change of bank size has to be carried into these texts.
inline constexpr const char* kBankItems[] = { "駒01-24", "駒25-48", "駒49-72", "駒73-96" };
inline constexpr char kSelectAll[] = "全選択";
inline constexpr char kClearSelection[] = "クリア";

// ---- Frame texts and the about box ------------------------------------------------------------
inline constexpr char kAutoLoadFailed[] = "AutoLoad false button%d";
// In a Qt menu &A makes A the access key and is not shown as an ampersand; the window title below
// therefore goes without it.
inline constexpr char kAboutMenuEntry[] = "バージョン情報 K6_Server(&A)...";
inline constexpr char kAboutTitle[] = "バージョン情報 K6_Server";
inline constexpr char kAboutVersion[] = "K6_Server Version 1.0";
inline constexpr char kAboutSecondLine[] = "丁合機 駒検査システム 管理プログラム";
inline constexpr char kAboutOk[] = "OK";
inline constexpr char kInfoLine[] = "接続中 %d 駒";

} // namespace k6::texts
