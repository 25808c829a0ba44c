#pragma once
// Operator texts of the sensor server.
#include <QList>
#include <QString>

namespace k6::texts {

// "駒05と同じIPアドレスから…"
inline QString duplicateAddress(int station)
{
    return QStringLiteral("駒%1と同じIPアドレスからアクセス要求がありました。重複した駒がないか調べて下さい。")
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

} // namespace k6::texts
