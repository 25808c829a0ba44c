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

// ---- Names in the work-record folder -----------------------------------------------------------

inline constexpr char kSheetName[] = "NG画像.jpg";
inline constexpr char kNumberedSheetName[] = "NG画像(%02d).jpg";
// Copies of a run's NG pictures: station, year, month-day, time, sequence number.
inline constexpr char kRecordPictureName[] = "駒%02d_%04d_%04d_%06d_%03d.jpg";

// ---- Printing ---------------------------------------------------------------------------------
// The work record's head; the labels hold the ideographic space U+3000 as printed. Its
// picture part uses the station label, registration texts and caption of the sheets above.

inline constexpr char kListTitle[] = "検査履歴";
inline constexpr char kPrintInspectionDate[] = "検査日　 %s年%s月%s日";
inline constexpr char kPrintCustomer[] = "顧客名　 %s";
inline constexpr char kPrintOrder[] = "受注番号 %s";
inline constexpr char kPrintProduct[] = "品名　　 %s";
inline constexpr char kPrintOperator[] = "担当者　 %s";
inline constexpr char kPrintCopies[] = "部数　　 %s";
inline constexpr char kPrintStartTime[] = "開始時刻 %s";
inline constexpr char kPrintEndTime[] = "終了時刻 %s";
// The page header in the top margin of a printout: print date, page n of m.
inline constexpr char kPrintHeaderDate[] = "印刷日 %04d/%02d/%02d";
inline constexpr char kPrintHeaderPage[] = "%d / %d";
// Names of the print jobs in the printer's queue: the order number, the period.
inline constexpr char kPrintJobWorkRecord[] = "作業記録 %s";
inline constexpr char kPrintJobHistoryList[] = "検査履歴 %04d.%02d.%02d～%04d.%02d.%02d";
// A station line: one line for counts above 999,999, else the count and the NG count in two
// places of the same line.
inline constexpr char kPrintStationOneLine[] = "駒%02d　　 検査数 %s NG数 %s";
inline constexpr char kPrintStationInspected[] = "駒%02d     検査数 %s";
inline constexpr char kPrintStationNg[] = "NG数 %s";

} // namespace k6::cmdproc::texts

namespace k6::cmdproc::texts {

// ---- Notices to the operator -------------------------------------------------------------------

// The print dialog's entry that writes the printout as a PDF file (offered also when no
// printer is installed).
inline constexpr char kPrintToPdf[] = "PDFファイルに保存";
// The printer (or the PDF file chosen in the print dialog) could not take the printout.
inline constexpr char kPrintFailed[]
    = "印刷できませんでした。プリンターまたは保存先を確かめて、もう一度印刷してください。";
// No program could show the work-record folder after 作業記録をコピー; the files are there.
inline constexpr char kFolderNotOpened[]
    = "作業記録フォルダーを開けるアプリケーションがありません。"
      "記録はドキュメントの「作業記録」フォルダーにコピーしました。";

} // namespace k6::cmdproc::texts
