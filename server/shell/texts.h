#pragma once
// The texts the operator of K6_Server sees, named by meaning. Texts with %d are filled by the
// caller (QString::asprintf) before they are shown.

#include <QList>
#include <QString>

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
// The run's task file could not be written (the run itself goes on): at its start ...
inline constexpr char kTaskFileNotCreated[]
    = "検査記録ファイルを作成できません。この検査は履歴に残りません。";
// ... and at its end, when the end time and the counts could not be added.
inline constexpr char kTaskFileTailNotWritten[] = "検査記録ファイルに検査結果を書き込めません。";

// ---- end of work registration and inspection runs ---------------------------------------------

// ---- Work page input ---------------------------------------------------------------------

// A character the order-number edit cannot take.
inline constexpr char kTypeHalfWidth[] = "半角英数字で記入して下さい。";

// ---- end of work page input ------------------------------------------------------------------

// ==== Pages of the main window ==================================================================

// ---- Page buttons and the frame --------------------------------------------------------------
inline constexpr char kPageOperation[] = "操作画面";
inline constexpr char kPageWork[] = "作業登録";
inline constexpr char kPageSettings[] = "設定";
inline constexpr char kPageHistory[] = "履歴";
inline constexpr char kClose[] = "閉じる";
inline constexpr char kTitle[] = "管理プログラム";
inline constexpr char kNoStationConnected[] = "接続中の駒番号はありません。";
inline constexpr char kZoomOut[] = "縮小";
inline constexpr char kZoomIn[] = "拡大";
inline constexpr char kHelp[] = "ヘルプ";
inline constexpr char kDelete[] = "削除";

// ---- Header bar -------------------------------------------------------------------------------
inline constexpr char kJobLine[] = "顧客名 %1 受注番号 %2"; // QString::arg placeholders
inline constexpr char kNoValue[] = "---";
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
inline constexpr char kStationSelected[] = "     駒%02d";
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
inline constexpr const char* kDirtSizeItems[] = { "OFF", "厳しい", "標準", "緩やか" };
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
inline constexpr char kFromDay[] = "日から";
inline constexpr char kToDay[] = "日まで";

// ---- History list, run details, NG pictures, deletion ------------------------------------------
inline constexpr char kAllCustomers[] = "全ての顧客履歴";
inline constexpr char kNoCustomers[] = "顧客情報なし";
inline constexpr const char* kHistoryHeadings[]
    = { "No.", "検査日", "開始時刻", "顧客名", "受注番号", "検査数", "NG数" };
inline constexpr char kNoHistory[] = "期間中の履歴はありません。";
inline constexpr char kTooManyRows[] = "表示可能な行数を超えています。表示期間を限定して下さい。";
inline constexpr char kExportInspected[] = " 検査数 ";
inline constexpr char kExportNg[] = " NG ";
inline constexpr char kExportNgTotal[] = " NG総数 ";
inline constexpr char kBack[] = "戻る";
inline constexpr char kDetailsDate[] = "年月日　 %1年%2月%3日";
inline constexpr char kDetailsCustomer[] = "顧客名　 ";
inline constexpr char kDetailsOrder[] = "受注番号 ";
inline constexpr char kDetailsProduct[] = "品名　　 ";
inline constexpr char kDetailsOperator[] = "担当者　 ";
inline constexpr char kDetailsCopies[] = "部数　　 ";
inline constexpr char kDetailsStart[] = "開始時刻 ";
inline constexpr char kDetailsEnd[] = "終了時刻 ";
inline constexpr char kStationLine[] = "駒%02d";
inline constexpr char kStationInspected[] = "検査数 ";
inline constexpr char kStationNg[] = "NG ";
inline constexpr char kStationListGap[] = "　　 ";
inline constexpr char kNoNgPictures[] = "NGはありません";
inline constexpr char kNgCaption[] = "駒%02d %04d.%02d.%02d %02d:%02d:%02d";
// 削除's question, naming what goes: runs, then NG pictures (counts grouped).
inline constexpr char kAskDeleteRunsCounted[] = "%s件の検査記録と NG画像 %s枚を削除しますか？";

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
inline constexpr const char* kBankItems[] = { "駒01-24", "駒25-48", "駒49-72", "駒73-96" };
inline constexpr char kSelectAll[] = "全選択";
inline constexpr char kClearSelection[] = "クリア";

// ---- Frame texts and the about box ------------------------------------------------------------
inline constexpr char kAutoLoadFailed[] = "AutoLoad false button%d";
inline constexpr char kAboutMenuEntry[] = "バージョン情報 K6_Server(&A)...";
inline constexpr char kAboutTitle[] = "バージョン情報 K6_Server";
inline constexpr char kAboutVersion[] = "K6_Server Version 1.0";
inline constexpr char kAboutSecondLine[] = "丁合機 駒検査システム 管理プログラム";
inline constexpr char kAboutOk[] = "OK";
inline constexpr char kInfoLine[] = "接続中 %d 駒";

// ==== Exit of the program =======================================================================

inline constexpr char kAskExit[] = "終了しますか？";
inline constexpr char kAskDeleteHistory[] = "検査履歴を削除しますか？";
inline constexpr char kCloseButton[] = "閉じる";

// ==== Sensor server =============================================================================

// "駒05と同じIPアドレスから…"
inline QString duplicateAddress(int station)
{
    return QStringLiteral(
        "駒%1と同じIPアドレスからアクセス要求がありました。重複した駒がないか調べて下さい。")
        .arg(station, 2, 10, QLatin1Char('0'));
}

// "駒03 07 の応答がありません。…"
inline QString noResponse(const QList<int>& stations)
{
    QString text = QStringLiteral("駒");
    for (int s : stations)
        text += QStringLiteral("%1 ").arg(s, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral("の応答がありません。電源を入れ直して下さい。");
}

// ==== Operation log entries =====================================================================

inline constexpr char kLogProgramStart[] = "起動";
inline constexpr char kLogProgramEnd[] = "終了";
inline constexpr char kLogConnected[] = "接続";
inline constexpr char kLogDisconnected[] = "切断";
inline constexpr char kLogNoResponse[] = "応答なし";
inline constexpr char kLogWorkRegistered[]
    = "作業登録 顧客名 %1 受注番号 %2 品名 %3 担当者 %4 部数 %5";
inline constexpr char kLogRunStarted[] = "検査開始 %1";
inline constexpr char kLogRunEnded[] = "検査終了 検査数 %1 NG %2";
inline constexpr char kLogStopAlarm[] = "停止アラーム";
inline constexpr char kLogAlarmReset[] = "アラームリセット";
inline constexpr char kLogCounterReset[] = "カウンターリセット";
inline constexpr char kLogInspectOn[] = "検査ON";
inline constexpr char kLogInspectOff[] = "検査OFF";
inline constexpr char kLogRemote[] = "リモート";
inline constexpr char kLogLocal[] = "ローカル";
inline constexpr char kLogRegister[] = "登録";
inline constexpr char kLogParameters[] = "設定 判定レベル %d 停止回数 %d サーチ枠サイズ %d "
                                         "許容回転角 %d 汚れ判定サイズ %d 補助登録枠 %d "
                                         "トリガー位置 %d";
inline constexpr char kLogRunDeleted[] = "履歴削除 %1";
inline constexpr char kLogRunRecovered[] = "検査記録を復旧しました %1";
inline constexpr char kLogAllHistoryDeleted[] = "全履歴削除";

// ==== Records on a full disk ====================================================================

// The end of a run could not be written; it is kept and written as soon as there is room.
inline constexpr char kRecordWaitingForDisk[]
    = "ハードディスクの空き容量が不足しているため、検査結果を検査記録ファイルに書き込めません。"
      "空き容量ができしだい書き込みます。";
inline constexpr char kRecordWrittenLater[] = "検査結果を検査記録ファイルに書き込みました。";
// Once per run, at the first NG picture that could not be saved.
inline constexpr char kNgPicturesNotSaving[]
    = "ハードディスクの空き容量が不足しているため、NG画像を保存できません。";
// At the run's end: how many (grouped count).
inline constexpr char kNgPicturesNotSavedCount[]
    = "ハードディスクの空き容量不足のため、NG画像 %1枚を保存できませんでした。";
inline constexpr char kLogRecordWaiting[] = "検査記録 書き込み待ち（空き容量不足） %1";
inline constexpr char kLogRecordWritten[] = "検査記録 書き込み完了 %1";
inline constexpr char kLogNgPicturesNotSaving[] = "NG画像保存不可（空き容量不足）";
inline constexpr char kLogNgPicturesNotSaved[] = "NG画像未保存 %1枚";

// ==== Information line ==========================================================================

// In place of "接続中 %d 駒" while the job has no station: every unit is refused until then.
inline constexpr char kNoStationInJob[] = "駒が未選択です。作業登録で選んで下さい。";

// ==== One program per data root, one request at a time ========================================

// A second start on the same data root, in a message box of its own; it then ends.
inline constexpr char kAlreadyRunning[] = "K6_Server は既に起動しています。";
// 作業記録をコピー, 印刷 or 削除 while K6_cmd_proc is still at the last request.
inline constexpr char kPreviousJobRunning[] = "前の処理が終わっていません。";

} // namespace k6::texts
