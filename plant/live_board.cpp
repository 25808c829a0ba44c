/*
 * Turns the stored states of the lines into the JSON that pages receive. livePictureRefs() parses
 * the rows and lists the NG pictures they name, so that ids can be looked up; liveLine() parses a
 * row again and writes its object with those ids, and liveBoardJson() joins finished objects. The
 * text is appended piece by piece in a fixed key order, so equal input gives equal bytes, which
 * the live feed needs when it compares json to find changes.
 */
#include "plant/live_board.h"

#include "common/core/picture_name.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>

namespace k6::plant {

namespace {

// A JSON string as QJsonDocument writes it (the same escapes as the rest of the API).
void appendString(QByteArray& out, const QString& text)
{
    // QJsonDocument holds an array or object at its top, so the text is wrapped: A1 becomes
    // ["A1"], 6 bytes, and the 4 from offset 1 are the quoted string.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    out.append(array.constData() + 1, array.size() - 2);
}

void appendKey(QByteArray& out, const char* key)
{
    // The key is written unescaped, so it must be a plain literal.
    out.append('"').append(key).append("\":");
}

void appendText(QByteArray& out, const char* key, const QString& text, bool nullWhenEmpty = false)
{
    appendKey(out, key);
    if (nullWhenEmpty && text.isEmpty())
        out.append("null");
    else
        appendString(out, text);
}

void appendNumber(QByteArray& out, const char* key, qint64 n)
{
    appendKey(out, key);
    out.append(QByteArray::number(n));
}

void appendFlag(QByteArray& out, const char* key, bool b)
{
    appendKey(out, key);
    out.append(b ? "true" : "false");
}

QString timeText(const QDateTime& t)
{
    // An invalid time becomes empty text, which appendText() turns into null when nullWhenEmpty is
    // set.
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

std::optional<QDateTime> ngPictureMoment(const QString& fileName)
{
    const std::optional<PictureName> n = splitNgPictureName(fileName);
    if (!n || n->year < 1)
        return std::nullopt;
    // The name's digits may still form no real date, such as 30 February; such a name counts as no
    // picture.
    const QDate d(n->year, n->month(), n->day());
    const QTime t(n->hour(), n->minute(), n->second(), n->millisecond);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

} // namespace

LiveCounts liveRunCounts(const LiveState& state)
{
    LiveCounts c;
    for (const LiveStation& s : state.stations) {
        c.sheets += s.sheets;
        // Capped per station before adding: 12 NG of 10 sheets and 3 of 20 give 13 of 30, not 15.
        c.ng += std::min(s.ng, s.sheets);
    }
    return c;
}

std::vector<LivePictureRef> livePictureRefs(const std::vector<LiveRow>& rows)
{
    std::vector<LivePictureRef> out;
    for (const LiveRow& row : rows) {
        LiveState state;
        QString error;
        if (!parseLiveState(row.state, &state, &error))
            continue;
        // Made anew for each row, so two lines may name the same file.
        QSet<QString> seen;
        for (const LiveStation& s : state.stations) {
            if (s.newestNgPicture.isEmpty() || seen.contains(s.newestNgPicture))
                continue;
            seen.insert(s.newestNgPicture);
            if (const auto t = ngPictureMoment(s.newestNgPicture)) {
                // The run's start counts only when it is not after the picture: a run from 08:00
                // with a picture of 09:15 gives 08:00, but a picture of 07:50 gives 07:50. So
                // since is never later than takenAt.
                const QDateTime since
                    = state.run && state.run->startedAt.isValid() && state.run->startedAt <= *t
                    ? state.run->startedAt
                    : *t;
                // "error_03_": the name's own spelling of the kind and station.
                out.push_back({ row.line, s.newestNgPicture, *t, since,
                    s.newestNgPicture.section(u'_', 0, 1) + u'_' });
            }
        }
    }
    return out;
}

LiveLine liveLine(const LiveRow& row, const LivePictureIds& pictures)
{
    LiveState state;
    QString error;
    const bool readable = parseLiveState(row.state, &state, &error);
    // Clears whatever a failed parse may have filled in.
    if (!readable)
        state = LiveState {};

    QByteArray out;
    out.reserve(256 + qsizetype(state.stations.size()) * 200);
    out.append('{');
    appendText(out, "line", row.line);
    out.append(',');
    // Silence wins over a run, yet the run object below is still written with its last counts.
    const char* what = row.silent ? "silent" : state.run ? "running" : "idle";
    appendText(out, "state", QString::fromLatin1(what));
    out.append(',');
    appendText(out, "updated_at", row.updatedAt, true);
    out.append(',');
    appendText(out, "received_at", row.receivedAt, true);
    out.append(',');
    appendKey(out, "run");
    if (state.run) {
        const LiveRun& r = *state.run;
        const LiveCounts counts = liveRunCounts(state);
        out.append('{');
        appendText(out, "customer", r.customer);
        out.append(',');
        appendText(out, "order_no", r.orderNo);
        out.append(',');
        appendText(out, "product", r.product);
        out.append(',');
        appendText(out, "operator", r.operatorName);
        out.append(',');
        appendText(out, "copies", r.copies);
        out.append(',');
        appendText(out, "started_at", timeText(r.startedAt), true);
        out.append(',');
        appendNumber(out, "sheets", counts.sheets);
        out.append(',');
        appendNumber(out, "ng", counts.ng);
        out.append('}');
    } else {
        out.append("null");
    }
    out.append(',');
    appendKey(out, "stations");
    out.append('[');
    // A line without looked-up pictures gets an empty hash, so its stations show null.
    const QHash<QString, LivePicture> ids = pictures.value(row.line);
    bool pending = false;
    for (size_t i = 0; i < state.stations.size(); ++i) {
        const LiveStation& s = state.stations[i];
        if (i)
            out.append(',');
        out.append('{');
        appendNumber(out, "station", s.station);
        out.append(',');
        appendFlag(out, "connected", s.connected);
        out.append(',');
        appendFlag(out, "responding", s.responding);
        out.append(',');
        appendFlag(out, "remote", s.remote);
        out.append(',');
        appendFlag(out, "inspecting", s.inspecting);
        out.append(',');
        appendFlag(out, "alarm", s.alarm);
        out.append(',');
        appendNumber(out, "sheets", s.sheets);
        out.append(',');
        appendNumber(out, "ng", s.ng);
        out.append(',');
        appendNumber(out, "consecutive_ng", s.consecutiveNg);
        out.append(',');
        appendKey(out, "newest_ng_picture_id");
        // Null until the picture itself has arrived.
        const auto id = ids.constFind(s.newestNgPicture);
        // The same test as in livePictureRefs(): a name rejected there is never looked up, and
        // without this check it would keep the line pending for good.
        const bool named = !s.newestNgPicture.isEmpty() && ngPictureMoment(s.newestNgPicture);
        if (!named || id == ids.constEnd())
            out.append("null");
        else
            out.append(QByteArray::number(id->id));
        pending |= named && (id == ids.constEnd() || !id->named);
        out.append('}');
    }
    out.append("]}");
    // Filled by position, in the order LiveLine declares its fields; gone keeps its default,
    // false.
    return { row.line, row.eventId, row.silent, out, pending };
}

QByteArray liveBoardJson(const std::vector<LiveLine>& lines)
{
    QByteArray out("{\"lines\":[");
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out.append(',');
        // Each json is already a complete object and goes in unchanged; no lines give an empty
        // array.
        out.append(lines[i].json);
    }
    out.append("]}");
    return out;
}

} // namespace k6::plant
