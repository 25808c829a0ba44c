/*
 * Turns socket failures into operator text in two separate steps. winsockCodeFor reduces a Qt
 * socket error to a WinSock number; winsockErrorText looks a number up in a fixed table and puts
 * the caller's label in front of the sentence. A number without a row, 0 included, ends in the
 * generic sentence, so the result of the first can go straight into the second. The table is
 * constant and neither function keeps state, so the calls need no particular order.
 */
#include "server/link/winsock_texts.h"

#include <QHash>

namespace k6 {

namespace {

// One row of the table. The rows are not strictly ascending (10110 stands between 10102 and
// 10103), so a lookup has to scan them and cannot bisect.
struct CodeText {
    int code;
    const char* text; // UTF-8, without the label
};

// clang-format off
const CodeText kTexts[] = {
    { 10004, "システムコールの割り込みが発生しました。" },
    { 10009, "無効なファイルハンドルです。" },
    { 10013, "アクセスが拒否されました。" },
    { 10014, "無効なバッファアドレスです。" },
    { 10022, "無効な引数が渡されました。" },
    { 10024, "使用中のソケットの数が多すぎます。" },
    { 10035, "操作がブロッキングされました。" },
    { 10036, "すでにブロッキング手続きが実行されています。" },
    { 10037, "要求された操作は実行中、もしくは実行済みです。" },
    { 10038, "指定されたソケットが無効です。" },
    { 10039, "操作の実行に送信先アドレスが必要です。。" },
    { 10040, "メッセージサイズが大きすぎます。" },
    { 10041, "ソケットは要求されたプロトコルに適合していません。" },
    { 10042, "不正なプロトコルオプション。" },
    { 10043, "プロトコルがサポートされていません。" },
    { 10044, "指定されたソケットタイプはサポートされていません。" },
    { 10045, "要求された操作はサポートされていない。" },
    { 10046, "プロトコルファミリがサポートされていません。" },
    { 10047, "アドレスファミリがサポートされていません。" },
    { 10048, "アドレスは既に使用中です。" },
    { 10049, "無効なネットワークアドレスです。" },
    { 10050, "ネットワークがダウンしています。" },
    { 10051, "指定されたネットワークホストに到達できません。" },
    { 10052, "ネットワーク接続が破棄されました。" },
    { 10053, "ネットワーク接続が破棄されました。" },
    { 10054, "ネットワーク接続が相手によって破棄されました。" },
    { 10055, "バッファが不足しています。" },
    { 10056, "ソケットは既に接続されています。" },
    { 10057, "ソケットは接続されていません。" },
    { 10058, "ソケットはシャットダウンされています。" },
    { 10059, "参照の数が多すぎます。" },
    { 10060, "接続要求がタイムアウトしました。" },
    { 10061, "接続が拒否されました。" },
    { 10062, "ループ中。" },
    { 10063, "名前が長すぎます。" },
    { 10064, "ホストがダウンしています。" },
    { 10065, "ホストへの経路がありません。" },
    { 10066, "ディレクトリが空ではありません。" },
    { 10067, "プロセスの数が多すぎます。" },
    { 10068, "ユーザの数が多すぎます。" },
    { 10069, "ディスク割り当てを超過しました。" },
    { 10070, "実行しようとした操作は廃止されています。" },
    { 10071, "リモート中。" },
    { 10091, "ネットワークサブシステムが利用できません。" },
    { 10092, "Winsock.dllのバージョンが範囲外です。" },
    { 10093, "WinSockシステムが初期化されていません。" },
    { 10101, "シャットダウン処理中。" },
    { 10102, "データはこれ以上存在しません。" },
    { 10110, "データはこれ以上存在しません。" },
    { 10103, "操作は取り消されました。" },
    { 10104, "サービスプロバイダの関数テーブルが無効です。" },
    { 10105, "サービスプロバイダが無効です。" },
    { 10106, "サービスプロバイダの初期化に失敗しました。" },
    { 10107, "システムコールに失敗しました。" },
    { 10108, "サービスが見つかりません。" },
    { 10109, "タイプが見つからない。" },
    { 10111, "検索がキャンセルされました。" },
    { 10112, "操作は拒否されました。" },
    { 11001, "ホストが見つかりません。" },
    { 11002, "指定されたホストが見つからない、またはサービスの異常が発生しました。" },
    { 11003, "回復不能なエラーが発生しました。" },
    { 11004, "要求されたタイプのデータレコードが見つかりません。" },
};
// clang-format on

} // namespace

QString winsockErrorText(int code, const QString& label)
{
    for (const auto& entry : kTexts) {
        // The first match wins: a second row with the same code would never be reached.
        if (entry.code == code)
            return label + QLatin1Char(' ') + QString::fromUtf8(entry.text);
    }
    // The generic text has no full stop.
    return label + QStringLiteral(" エラーが発生しました");
}

int winsockCodeFor(QAbstractSocket::SocketError error)
{
    // Every number returned by a case has its row in kTexts; ConnectionRefusedError, for example,
    // gives 10061 and so the text of that row. A new case needs a row as well, or its message
    // falls back to the generic sentence.
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::SocketResourceError:
        return 10024; // WSAEMFILE
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    case QAbstractSocket::NetworkError:
        return 10050; // WSAENETDOWN
    case QAbstractSocket::ConnectionRefusedError:
        return 10061;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::RemoteHostClosedError:
        return 10054;
    // Errors without a case, HostNotFoundError for instance, end here; no row has the code 0.
    default:
        return 0; // shows the generic text
    }
}

} // namespace k6
