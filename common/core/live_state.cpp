/*
 * Writes a live state as compact JSON and reads it back. The writer appends straight to one byte
 * array through the small append helpers, while the reader goes through QJsonDocument and one read
 * helper for each value type. Both halves spell the member names separately, so a renamed or added
 * member has to change in both. The reader fills a local state and hands it over only once every
 * member has passed.
 */
#include "common/core/live_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace k6 {

namespace {

// Whole seconds only: a time with milliseconds loses them, so the state read back no longer
// compares equal to the one written.
constexpr char kTimeFormat[] = "yyyy-MM-ddTHH:mm:ss";

// An invalid time becomes an empty string, which readTime() refuses, so such a state can be
// written but not read back.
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

// A missing key yields an undefined value, which is no string, so missing and mistyped members
// fail alike. An empty string passes.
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
    // The range is tested before the cast because converting a double outside qint64 is undefined;
    // the negated form also refuses NaN. A fraction fails the second test: 2.5 casts to 2, and 2.0
    // differs from 2.5.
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
    // The chain stops at the first member that fails, leaving the earlier ones already stored in
    // s. The comma expression stores the number once its range is known and yields true so that
    // the chain goes on.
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

// Written by hand rather than through QJsonDocument: the line writes this file up to four
// times a second beside the picture path, and building a document model first cost about as much
// as writing the file.
// The members stand in the order QJsonDocument would give them (sorted), strings escaped as
// JSON requires, numbers as integers.
namespace {

// Going byte by byte is enough: every byte of a multi-byte UTF-8 character is 0x80 or above, so
// none can be mistaken for a quote, backslash or control character.
void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and would pass the test for
        // control characters below.
        const auto u = static_cast<unsigned char>(c);
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The key goes out unescaped, so it must be plain ASCII without quotes or backslashes.
void appendMember(QByteArray& out, const char* key)
{
    out += '"';
    out += key;
    out += "\":";
}

void appendFlag(QByteArray& out, const char* key, bool value)
{
    appendMember(out, key);
    // The comma is always written, so a flag can't be the last member of an object.
    out += value ? "true," : "false,";
}

void appendCount(QByteArray& out, const char* key, qint64 value, bool last = false)
{
    appendMember(out, key);
    out += QByteArray::number(value);
    if (!last)
        out += ',';
}

void appendText(QByteArray& out, const char* key, const QString& value, bool last = false)
{
    appendMember(out, key);
    appendString(out, value);
    if (!last)
        out += ',';
}

} // namespace

QByteArray liveStateJson(const LiveState& state)
{
    QByteArray out;
    // A starting size only, 2016 bytes for eight stations; longer texts make the array grow.
    out.reserve(256 + 220 * qsizetype(state.stations.size()));
    out += '{';
    appendCount(out, "format", kLiveStateFormat);
    appendText(out, "line_clock", timeText(state.lineClock));
    appendMember(out, "run");
    if (state.run) {
        const LiveRun& r = *state.run;
        out += '{';
        appendText(out, "copies", r.copies);
        appendText(out, "customer", r.customer);
        appendText(out, "operator", r.operatorName);
        appendText(out, "order_no", r.orderNo);
        appendText(out, "product", r.product);
        appendText(out, "started_at", timeText(r.startedAt), true);
        out += "},";
    } else {
        // Written as null rather than left out, because the reader refuses a state without the
        // member.
        out += "null,";
    }
    appendMember(out, "stations");
    out += '[';
    for (std::size_t i = 0; i < state.stations.size(); ++i) {
        const LiveStation& st = state.stations[i];
        if (i > 0)
            out += ',';
        out += '{';
        appendFlag(out, "alarm", st.alarm);
        appendFlag(out, "connected", st.connected);
        appendCount(out, "consecutive_ng", st.consecutiveNg);
        appendFlag(out, "inspecting", st.inspecting);
        appendText(out, "newest_ng_picture", st.newestNgPicture);
        appendCount(out, "ng", st.ng);
        appendFlag(out, "remote", st.remote);
        appendFlag(out, "responding", st.responding);
        appendCount(out, "sheets", st.sheets);
        appendCount(out, "station", st.station, true);
        out += '}';
    }
    out += "]}";
    return out;
}

// On failure *state stays untouched and *error holds the reason; on success *error is left as it
// was. Members with unknown names are ignored.
bool parseLiveState(const QByteArray& bytes, LiveState* state, QString* error)
{
    auto fail = [error](const char* why) {
        *error = QString::fromLatin1(why);
        return false;
    };
    // Checked before parsing, so an oversize input never costs a document model. Exactly the limit
    // still passes.
    if (bytes.size() > kLiveStateMaxBytes)
        return fail("larger than 1 MB");
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail("not a JSON object");
    const QJsonObject root = doc.object();
    // The default of -1 covers a missing, mistyped or fractional format, so all of these fail the
    // comparison.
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
        // An absent member is undefined, not null, and falls to the error branch below; only an
        // explicit null means that no run is active.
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
        // Stations keep the order of the file, and an empty list is accepted.
        s.stations.push_back(st);
    }
    *state = std::move(s);
    return true;
}

} // namespace k6
