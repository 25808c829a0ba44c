#include "common/core/live_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace k6 {

namespace {

constexpr char kTimeFormat[] = "yyyy-MM-ddTHH:mm:ss";

QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QLatin1String(kTimeFormat)) : QString();
}

bool readTime(const QJsonValue& v, QDateTime* t)
{
    if (!v.isString())
        return false;
    *t = QDateTime::fromString(v.toString(), QLatin1String(kTimeFormat));
    return t->isValid();
}

bool readText(const QJsonObject& o, const char* key, QString* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return false;
    *out = v.toString();
    return true;
}

bool readFlag(const QJsonObject& o, const char* key, bool* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        return false;
    *out = v.toBool();
    return true;
}

// A count: a whole number from 0 up to what a double carries exactly.
bool readCount(const QJsonObject& o, const char* key, qint64* out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!(d >= 0 && d <= 9007199254740992.0) || d != double(qint64(d)))
        return false;
    *out = qint64(d);
    return true;
}

bool readStation(const QJsonValue& v, LiveStation* s)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    qint64 number = 0;
    return readCount(o, "station", &number) && number >= 1 && number <= 999
        && (s->station = int(number), true) && readFlag(o, "connected", &s->connected)
        && readFlag(o, "responding", &s->responding) && readFlag(o, "remote", &s->remote)
        && readFlag(o, "inspecting", &s->inspecting) && readFlag(o, "alarm", &s->alarm)
        && readCount(o, "sheets", &s->sheets) && readCount(o, "ng", &s->ng)
        && readCount(o, "consecutive_ng", &s->consecutiveNg)
        && readText(o, "newest_ng_picture", &s->newestNgPicture);
}

bool readRun(const QJsonObject& o, LiveRun* r)
{
    return readText(o, "customer", &r->customer) && readText(o, "order_no", &r->orderNo)
        && readText(o, "product", &r->product) && readText(o, "operator", &r->operatorName)
        && readText(o, "copies", &r->copies) && readTime(o.value("started_at"), &r->startedAt);
}

} // namespace

QByteArray liveStateJson(const LiveState& state)
{
    QJsonObject root;
    root.insert("format", kLiveStateFormat);
    root.insert("line_clock", timeText(state.lineClock));
    if (state.run) {
        const LiveRun& r = *state.run;
        root.insert("run",
            QJsonObject { { "customer", r.customer }, { "order_no", r.orderNo },
                { "product", r.product }, { "operator", r.operatorName }, { "copies", r.copies },
                { "started_at", timeText(r.startedAt) } });
    } else {
        root.insert("run", QJsonValue::Null);
    }
    QJsonArray stations;
    for (const LiveStation& s : state.stations) {
        stations.append(QJsonObject { { "station", s.station }, { "connected", s.connected },
            { "responding", s.responding }, { "remote", s.remote }, { "inspecting", s.inspecting },
            { "alarm", s.alarm }, { "sheets", s.sheets }, { "ng", s.ng },
            { "consecutive_ng", s.consecutiveNg }, { "newest_ng_picture", s.newestNgPicture } });
    }
    root.insert("stations", stations);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

bool parseLiveState(const QByteArray& bytes, LiveState* state, QString* error)
{
    auto fail = [error](const char* why) {
        *error = QString::fromLatin1(why);
        return false;
    };
    if (bytes.size() > kLiveStateMaxBytes)
        return fail("larger than 1 MB");
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail("not a JSON object");
    const QJsonObject root = doc.object();
    if (root.value("format").toInt(-1) != kLiveStateFormat)
        return fail("not a live state of format 1");
    LiveState s;
    if (!readTime(root.value("line_clock"), &s.lineClock))
        return fail("no line clock");
    const QJsonValue run = root.value("run");
    if (run.isObject()) {
        LiveRun r;
        if (!readRun(run.toObject(), &r))
            return fail("an incomplete run");
        s.run = r;
    } else if (!run.isNull()) {
        return fail("no run member");
    }
    const QJsonValue stations = root.value("stations");
    if (!stations.isArray())
        return fail("no station list");
    for (const QJsonValue& v : stations.toArray()) {
        LiveStation st;
        if (!readStation(v, &st))
            return fail("an incomplete station");
        s.stations.push_back(st);
    }
    *state = std::move(s);
    return true;
}

} // namespace k6
