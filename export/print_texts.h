#pragma once
// The texts of K6_cmd_proc's printed pages, named by meaning. Formats with %s / %d are filled
// with QString::asprintf.
#include <QString>

namespace k6::printtexts {

inline constexpr char kListTitle[] = "検査履歴";

// The work record's head; the labels hold the ideographic space U+3000 as printed.
inline constexpr char kInspectionDate[] = "検査日　 %s年%s月%s日";
inline constexpr char kCustomer[] = "顧客名　 %s";
inline constexpr char kOrder[] = "受注番号 %s";
inline constexpr char kProduct[] = "品名　　 %s";
inline constexpr char kOperator[] = "担当者　 %s";
inline constexpr char kCopies[] = "部数　　 %s";
inline constexpr char kStartTime[] = "開始時刻 %s";
inline constexpr char kEndTime[] = "終了時刻 %s";
inline constexpr char kRunningHours[] = "稼働時間 %d時間%02d分";
inline constexpr char kRunningMinutes[] = "稼働時間 %02d分%02d秒";
// A station line: one line for counts above 999,999, else the count and the NG count in two
// places of the same line.
inline constexpr char kStationOneLine[] = "駒%02d　　 検査数 %s NG数 %s";
inline constexpr char kStationInspected[] = "駒%02d     検査数 %s";
inline constexpr char kStationNg[] = "NG数 %s";

// The picture part.
inline constexpr char kStation[] = "駒%02d";
inline constexpr char kRegistration[] = "登録";
inline constexpr char kRegistrationUnknown[] = "登録画像 不明";
inline constexpr char kCaption[] = "%02d:%02d:%02d %s";

inline QString listTitle()
{
    return QString::fromUtf8(kListTitle);
}

} // namespace k6::printtexts
