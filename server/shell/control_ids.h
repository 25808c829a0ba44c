#pragma once
// Identifiers of the main window's controls. Every control keeps its number as its object
// name, so it can be looked up by it.
namespace k6 {

enum class MainControl : int {
    Ok = 1,
    Cancel = 2,
    // Operation page buttons
    InspectOn = 1000, // 検査ON
    UpdateRegister = 1001, // 更新/登録する
    History = 1131, // 履歴
    CloseButton = 1132, // 閉じる
    Zoom = 1133, // 縮小/拡大
    Remote = 1134, // リモート
    CounterReset = 1135, // カウンターリセット
    AlarmReset = 1136, // アラームリセット
    Register = 1137, // 登録
    // Settings panel
    SettingsGroup = 1138, // 設定
    StationListLabel = 1139,
    JudgeLevelLabel = 1140,
    StopCountLabel = 1141,
    SearchFrameLabel = 1142,
    RotationLabel = 1143,
    DirtSizeLabel = 1144,
    AuxFrameLabel = 1145,
    TriggerLabel = 1146,
    StationList = 1147,
    JudgeLevelEdit = 1148,
    StopCountEdit = 1149,
    RotationEdit = 1150,
    TriggerEdit = 1151,
    SearchFrameList = 1152,
    DirtSizeList = 1153,
    AuxFrameList = 1155,
    JudgeLevelSpin = 1156,
    StopCountSpin = 1157,
    RotationSpin = 1158,
    // History page
    PeriodFrom1 = 1160,
    PeriodFrom2 = 1161,
    PeriodFrom3 = 1162,
    PeriodTo1 = 1163,
    PeriodTo2 = 1164,
    PeriodLabel1 = 1165,
    PeriodLabel2 = 1166,
    PeriodLabel3 = 1167,
    PeriodLabel4 = 1168,
    PeriodLabel5 = 1169,
    PeriodFrom4 = 1173,
    PeriodTo4 = 1174,
    PeriodLabel6 = 1175,
    PeriodLabel7 = 1176,
    HistoryList = 1177,
    LiveView = 1180,
    HistoryPicture = 1181,
    Clock = 1183,
    Title = 1186,
    OperationPage = 1187, // 操作画面
    WorkPage = 1188, // 作業登録
    SettingsPage = 1189, // 設定
    // Work registration page
    WorkDateLabel = 1190, // 作業日
    CustomerLabel = 1191, // 顧客名
    OrderLabel = 1192, // 受注番号
    ProductLabel = 1193, // 品名
    OperatorLabel = 1194, // 担当者
    CopiesLabel = 1195, // 部数
    CustomerEdit = 1196,
    YearList = 1197,
    MonthList = 1198,
    DayList = 1199,
    YearLabel = 1200,
    MonthLabel = 1201,
    DayLabel = 1202,
    OrderEdit = 1203,
    ProductEdit = 1204,
    OperatorEdit = 1205,
    CopiesEdit = 1206,
    OrderDisplay = 1207, // job line of the header
    Create = 1208, // 作成する
    InspectOff = 1209, // 検査OFF
    StartInspection = 1210, // 検査開始 / 検査終了
    HistoryKind = 1211,
    CandidateList = 1212, // hidden: task file paths of the rows
    Details = 1213, // 詳細を見る
    CopyRecords = 1214, // 作業記録をコピー
    Print = 1215, // 印刷
    ExportList = 1216, // hidden: export lines
    StationLabel = 1217, // "     駒%02d" / "　一括操作"
    StationSetLabel = 1219, // 駒設定
    SelectionGrid = 1220,
    BankList = 1221,
    ClearSelection = 1222, // クリア
    Erase = 1223, // 消去
    SelectAll = 1224, // 全選択
    Local = 1225, // ローカル
    HistoryTable = 1227,
    RowList = 1228, // hidden: row texts
    HistoryPictureBar = 1230, // scroll bar of the NG picture
    HistoryListPicture = 1231,
    HistoryListBar = 1232,
    Logo = 1233,
    Help = 1235, // ヘルプ
    DiskLine = 1236,
    Delete = 1237, // 削除
    InfoLine = 1238,
};

inline constexpr int id(MainControl c)
{
    return static_cast<int>(c);
}

} // namespace k6
