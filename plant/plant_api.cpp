/*
 * Turns a parsed HTTP request into a response for the plant view. answer() checks the login, then
 * the method, and hands over to route(), which picks a built-in file, a question or a database
 * query by path. Handlers return an ApiResponse, and failed queries become error answers through
 * fromStatus(). serializeResponse() writes the bytes, with the common headers from
 * answerHeaders(). Database connections belong to the threads, while the remembered logins and the
 * failure counters are shared between them under m_mutex.
 */
#include "plant/plant_api.h"

#include "plant/password_hash.h"
#include "plant/plant_database.h"
#include "plant/plant_questions.h"
#include "plant/run_filter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <array>
#include <cstdio>
#include <memory>

namespace k6::plant {

namespace {

constexpr int kMaxVerified = 32;
// Longer Authorization headers are refused before any decoding or hashing, which bounds the work a
// request can cause.
constexpr qsizetype kMaxAuthorization = 1024;
constexpr int kSilentSeconds = 10 * 60;

constexpr auto kJson = "application/json; charset=utf-8";
// The page loads only its own script, style and pictures; nothing from a record can run.
constexpr auto kSecurityPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; "
                                 "img-src 'self'; connect-src 'self'; base-uri 'none'; "
                                 "form-action 'none'; frame-ancestors 'none'";

// For failures only: callers deal with Ok first, and an Ok passed in here would come out as a 500.
ApiResponse fromStatus(PlantDatabase::Status status)
{
    switch (status) {
    case PlantDatabase::Status::NotFound:
        return ApiResponse::error(404, "not found");
    case PlantDatabase::Status::TooLarge:
        return ApiResponse::error(404, "the stored bytes are no picture");
    case PlantDatabase::Status::Unavailable:
        return ApiResponse::error(503, "database unavailable");
    default:
        return ApiResponse::error(500, "database error");
    }
}

// Lower-case, as the database's encode(…, 'hex') writes it, so that one picture has one
// address.
bool isSha256Hex(const QByteArray& text)
{
    // A SHA-256 has 32 bytes, so 64 digits. Capital letters are refused as well, not converted.
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QDateTime parseLocal(const QString& iso)
{
    QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    // Changes only how the time is read: the date and clock digits stay and now count as local
    // time. Text that is no date stays invalid, which the caller has to test.
    t.setTimeSpec(Qt::LocalTime);
    return t;
}

} // namespace

ApiResponse ApiResponse::json(int status, const QJsonObject& object)
{
    ApiResponse r;
    r.status = status;
    r.contentType = kJson;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Live data and errors alike are kept out of the browser's cache, so that each load asks
    // again.
    r.headers.emplaceBack("Cache-Control", "no-store");
    return r;
}

ApiResponse ApiResponse::error(int status, const char* message)
{
    return json(status, QJsonObject { { "error", QString::fromLatin1(message) } });
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

QList<std::pair<QByteArray, QByteArray>> answerHeaders(const ApiResponse& response, bool close)
{
    QList<std::pair<QByteArray, QByteArray>> out;
    // Room for the response's own headers and the six that may be added here.
    out.reserve(response.headers.size() + 6);
    if (!response.contentType.isEmpty())
        out.emplaceBack("Content-Type", response.contentType);
    out.emplaceBack("Content-Length", QByteArray::number(response.body.size()));
    out.append(response.headers);
    out.emplaceBack("X-Content-Type-Options", "nosniff");
    out.emplaceBack("Content-Security-Policy", kSecurityPolicy);
    out.emplaceBack("Referrer-Policy", "no-referrer");
    if (close)
        out.emplaceBack("Connection", "close");
    return out;
}

QByteArray serializeResponse(const ApiResponse& response, bool headOnly, bool close)
{
    QByteArray out;
    out.reserve(response.body.size() + 512);
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
        + "\r\n";
    // Content-Length comes from the full body even when headOnly drops it below, so a HEAD request
    // learns the size that a GET would bring.
    for (const auto& [key, value] : answerHeaders(response, close))
        out += key + ": " + value + "\r\n";
    out += "\r\n";
    if (!headOnly)
        out += response.body;
    return out;
}

bool lineIsSilent(const QDate& today, std::optional<qint64> quietSeconds)
{
    // Qt counts Monday as 1 and Sunday as 7, so on Saturday and Sunday no line is called silent,
    // however long it has been quiet.
    if (today.dayOfWeek() > 5)
        return false;
    // On a working day a line without a known quiet time counts as silent. The limit itself does
    // not: 600 seconds is still fine, 601 is silent.
    return !quietSeconds || *quietSeconds > kSilentSeconds;
}

PlantApi::PlantApi(Options options)
    : m_options(std::move(options))
    , m_questions(
          std::make_unique<PlantQuestions>([this]() -> PlantDatabase& { return database(); }))
{
    // Eight 32-bit words make a 32-byte key, drawn anew for each PlantApi. Remembered logins are
    // MACs under this key, so they mean nothing to another instance or after a restart.
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    m_cacheKey = QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words));
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTime(); };
}

PlantApi::~PlantApi() = default;

PlantDatabase& PlantApi::database()
{
    // One connection per worker thread, kept for the thread's life.
    thread_local std::unique_ptr<PlantDatabase> db;
    // The variable belongs to the thread, not to the object. If two PlantApi objects with
    // different connection strings share a thread, each change between them replaces the
    // connection, and a reference returned earlier is then dangling.
    if (!db || db->conninfo() != m_options.conninfo)
        db = std::make_unique<PlantDatabase>(m_options.conninfo);
    return *db;
}

bool PlantApi::knownCredentials(const QByteArray& mac)
{
    QMutexLocker lock(&m_mutex);
    bool known = false;
    // Goes through the whole list without stopping at a match, so that the time does not tell
    // which entry matched.
    for (const QByteArray& v : std::as_const(m_verified))
        known |= constantTimeEquals(v, mac);
    return known;
}

// Tells beforehand whether a login would be new to authorized(), whose PBKDF2 check is slow. It
// has to cut and hash the header exactly as authorized() does, or a remembered login would look
// new.
bool PlantApi::needsPasswordCheck(const QByteArray& header)
{
    if (!authenticationEnabled() || header.isEmpty() || header.size() > kMaxAuthorization)
        return false;
    const QByteArray token = header.mid(6).trimmed();
    return !knownCredentials(
        QMessageAuthenticationCode::hash(token, m_cacheKey, QCryptographicHash::Sha256));
}

bool PlantApi::authorized(const QByteArray& header)
{
    if (!authenticationEnabled())
        return true;
    // The scheme name may be in any case, as HTTP allows. Its five letters and the space are the
    // six bytes cut off next.
    if (header.size() > kMaxAuthorization || !header.toLower().startsWith("basic "))
        return false;
    const QByteArray token = header.mid(6).trimmed();
    const QByteArray mac
        = QMessageAuthenticationCode::hash(token, m_cacheKey, QCryptographicHash::Sha256);
    // The quick way for requests after the first: a browser sends the login each time, and the
    // password hash would be far too slow to repeat for every picture.
    if (knownCredentials(mac))
        return true;
    // A single bad character fails the whole decoding. The pair is then empty and has no colon,
    // and the request is refused at the end, after the same checks as any other.
    const auto decoded
        = QByteArray::fromBase64Encoding(token, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray pair = decoded ? *decoded : QByteArray();
    // Split at the first colon, since a password may contain colons but a user name may not:
    // "viewer:a:b" gives the user "viewer" and the password "a:b".
    const qsizetype colon = pair.indexOf(':');
    const QByteArray user = colon < 0 ? pair : pair.left(colon);
    const QString password = colon < 0 ? QString() : QString::fromUtf8(pair.mid(colon + 1));
    // Both checks always run, so that a wrong user name costs as much as a wrong password.
    const bool userOk
        = constantTimeEquals(QCryptographicHash::hash(user, QCryptographicHash::Sha256),
            QCryptographicHash::hash(m_options.user.toUtf8(), QCryptographicHash::Sha256));
    const bool passwordOk = verifyPassword(password, m_options.passwordHash);
    if (!(userOk && passwordOk && colon >= 0))
        return false;
    // Locked only now, so that the slow password check does not hold up other threads.
    QMutexLocker lock(&m_mutex);
    // The login checked longest ago goes, however recently it was used; its next request simply
    // takes the slow way again.
    if (m_verified.size() >= kMaxVerified)
        m_verified.removeFirst();
    m_verified.append(mac);
    return true;
}

void PlantApi::noteFailedLogin(const QString& peer)
{
    // Neither the user name nor the password is written: a password typed into the wrong
    // field would otherwise end up in the log. At most one line a minute.
    QMutexLocker lock(&m_mutex);
    ++m_failedSinceLog;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The count goes on while the log is quiet. The first failure is printed at once; five more
    // within the minute wait for the next failure after it, which then reports six. Only the last
    // address is named.
    if (m_lastFailureLog.isValid() && m_lastFailureLog.secsTo(now) < 60)
        return;
    std::fprintf(stderr, "k6_plantd: %lld failed login(s), the last from %s\n",
        static_cast<long long>(m_failedSinceLog), qPrintable(peer));
    m_failedSinceLog = 0;
    m_lastFailureLog = now;
}

ApiResponse PlantApi::answer(const ApiRequest& request)
{
    if (!authorized(request.authorization)) {
        // A request without a login is no failed attempt: browsers usually ask once without, and
        // the WWW-Authenticate header below makes them prompt the user.
        if (!request.authorization.isEmpty())
            noteFailedLogin(request.peer);
        ApiResponse r = ApiResponse::error(401, "authentication required");
        r.headers.emplaceBack("WWW-Authenticate", "Basic realm=\"K6\", charset=\"UTF-8\"");
        return r;
    }
    // Checked after the login, so that a stranger gets a 401 whatever the method or path. HEAD is
    // answered like GET; its body is left out when the response is written.
    if (request.method != "GET" && request.method != "HEAD") {
        ApiResponse r = ApiResponse::error(405, "method not allowed");
        r.headers.emplaceBack("Allow", "GET, HEAD");
        return r;
    }
    return route(request);
}

ApiResponse PlantApi::route(const ApiRequest& request)
{
    const QByteArray& path = request.path;
    if (path == "/" || path == "/index.html")
        return resource(QStringLiteral("index.html"), "text/html; charset=utf-8");
    if (path == "/app.js")
        return resource(QStringLiteral("app.js"), "text/javascript; charset=utf-8");
    if (path == "/board.js")
        return resource(QStringLiteral("board.js"), "text/javascript; charset=utf-8");
    if (path == "/nav.js")
        return resource(QStringLiteral("nav.js"), "text/javascript; charset=utf-8");
    if (path == "/page.js")
        return resource(QStringLiteral("page.js"), "text/javascript; charset=utf-8");
    if (path == "/board.css")
        return resource(QStringLiteral("board.css"), "text/css; charset=utf-8");
    if (path == "/app.css")
        return resource(QStringLiteral("app.css"), "text/css; charset=utf-8");
    if (path == "/favicon.svg")
        return resource(QStringLiteral("favicon.svg"), "image/svg+xml");
    if (path == "/chart.umd.min.js")
        return resource(QStringLiteral("chart.umd.min.js"), "text/javascript; charset=utf-8");
    if (path == "/questions.js")
        return resource(QStringLiteral("questions.js"), "text/javascript; charset=utf-8");
    if (path == "/questions.css")
        return resource(QStringLiteral("questions.css"), "text/css; charset=utf-8");
    // An empty result means that the path is none of the questions', and the search goes on below.
    if (auto answer = m_questions->route(path, request.query))
        return *answer;
    if (path == "/api/runs")
        return runs(request.query);
    // 10 is the length of "/api/runs/". Further down, 14 and 19 are the lengths of the picture
    // prefixes and 4 that of ".jpg", so "/api/pictures/7-ab.jpg" leaves "7-ab". Whoever changes a
    // path has to change its number too.
    if (path.startsWith("/api/runs/"))
        return run(QByteArrayView(path).sliced(10));
    if (path.startsWith("/api/pictures/") && path.endsWith(".jpg"))
        return picture(QByteArrayView(path).sliced(14).chopped(4), request.ifNoneMatch);
    if (path == "/api/ngrate")
        return ngRate(request.query);
    if (path == "/api/lines")
        return lines();
    if (path == "/api/live")
        return live();
    if (path == "/api/live/events")
        return liveEvents(request);
    if (path.startsWith("/api/live/pictures/") && path.endsWith(".jpg"))
        return livePicture(QByteArrayView(path).sliced(19).chopped(4));
    if (path == "/api/archive")
        return archive();
    if (path == "/archive.js")
        return resource(QStringLiteral("archive.js"), "text/javascript; charset=utf-8");
    return ApiResponse::error(404, "not found");
}

ApiResponse PlantApi::resource(const QString& name, const QByteArray& contentType)
{
    // route() passes only fixed names, so no text from a request becomes part of the resource
    // path.
    QFile file(QStringLiteral(":/plant/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return ApiResponse::error(404, "not found");
    ApiResponse r;
    r.contentType = contentType;
    r.body = file.readAll();
    // The files change only with the program; the browser asks again each time.
    r.headers.emplaceBack("Cache-Control", "no-cache");
    return r;
}

ApiResponse PlantApi::runs(const QByteArray& query)
{
    QString error;
    const auto filter = parseRunFilter(parseQuery(query), &error);
    if (!filter)
        return ApiResponse::error(400, qPrintable(error));
    QJsonObject out;
    const auto status = database().runs(*filter, &out);
    return status == PlantDatabase::Status::Ok ? ApiResponse::json(200, out) : fromStatus(status);
}

ApiResponse PlantApi::run(QByteArrayView idText)
{
    const auto id = parseId(QString::fromLatin1(idText));
    if (!id)
        return ApiResponse::error(400, "run id must be a number");
    QJsonObject out;
    const auto status = database().run(*id, &out);
    return status == PlantDatabase::Status::Ok ? ApiResponse::json(200, out) : fromStatus(status);
}

ApiResponse PlantApi::picture(QByteArrayView name, const QByteArray& ifNoneMatch)
{
    // "ID-SHA256": the number finds the row, the hash of the bytes makes the address stand for
    // these bytes only. A database rebuilt from the lines numbers its pictures anew; a browser
    // that keeps a picture for good must never show it for another one.
    const qsizetype dash = name.indexOf('-');
    // Without a dash the whole name is tried as the number, and the empty hash then fails the next
    // check, so a bare number always ends in a 400.
    const auto id = parseId(QString::fromLatin1(dash < 0 ? name : name.first(dash)));
    if (!id)
        return ApiResponse::error(400, "picture id must be a number");
    const QByteArray hash = dash < 0 ? QByteArray() : name.sliced(dash + 1).toByteArray();
    if (!isSha256Hex(hash))
        return ApiResponse::error(400, "picture hash must be 64 hex digits");
    const QByteArray etag = '"' + hash + '"';
    const QByteArray cache = "private, max-age=31536000, immutable";
    QByteArray jpeg;
    // The row is looked up even when the browser already has the picture, so a 304 is sent only
    // after the database has answered Ok for this number and hash.
    const auto status = database().picture(*id, hash, &jpeg);
    if (status != PlantDatabase::Status::Ok)
        return fromStatus(status);
    ApiResponse r;
    if (!ifNoneMatch.isEmpty() && ifNoneMatch.split(',').contains(etag)) {
        r.status = 304;
    } else {
        r.contentType = "image/jpeg";
        r.body = jpeg;
    }
    r.headers.emplaceBack("Cache-Control", cache);
    r.headers.emplaceBack("ETag", etag);
    return r;
}

ApiResponse PlantApi::ngRate(const QByteArray& query)
{
    QString error;
    const QUrlQuery q = parseQuery(query);
    const auto period = parsePeriod(q, &error);
    // The line is parsed only after a good period, so that error still holds the message of the
    // first problem.
    const auto line = period ? parseLine(q, &error) : std::nullopt;
    if (!period || !line)
        return ApiResponse::error(400, qPrintable(error));
    QJsonObject out;
    const auto status = database().ngRate(*period, *line, &out);
    return status == PlantDatabase::Status::Ok ? ApiResponse::json(200, out) : fromStatus(status);
}

ApiResponse PlantApi::lines()
{
    QJsonObject out;
    const auto status = database().lines(&out);
    if (status != PlantDatabase::Status::Ok)
        return fromStatus(status);
    // Taken once, so that all lines are judged against the same moment, which is also the "now"
    // sent to the page.
    const QDateTime now = m_options.now();
    QJsonArray marked;
    for (const QJsonValue& v : out.value("lines").toArray()) {
        QJsonObject line = v.toObject();
        // take() removes the raw number from the answer; the page gets only the verdict. A JSON
        // null is no double and becomes an empty optional.
        const QJsonValue quiet = line.take("quiet_seconds");
        line.insert("silent",
            lineIsSilent(now.date(),
                quiet.isDouble() ? std::optional<qint64>(quiet.toInteger()) : std::nullopt));
        // A second PC under the line's name was refused within the last day.
        const QDateTime refused = parseLocal(line.value("refused_at").toString());
        // A line that was never refused has no readable time and comes out as false.
        line.insert("refused", refused.isValid() && refused.secsTo(now) < 24 * 3600);
        marked.append(line);
    }
    out.insert("lines", marked);
    out.insert("now", now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    return ApiResponse::json(200, out);
}

ApiResponse PlantApi::live()
{
    std::vector<LiveLine> lines;
    const auto status = database().live(m_options.liveSilentSeconds, {}, &lines);
    if (status != PlantDatabase::Status::Ok)
        return fromStatus(status);
    ApiResponse r;
    r.contentType = kJson;
    // The board arrives as finished JSON bytes, so the headers that json() would set are set by
    // hand.
    r.body = liveBoardJson(lines);
    r.headers.emplaceBack("Cache-Control", "no-store");
    return r;
}

ApiResponse PlantApi::livePicture(QByteArrayView idText)
{
    const auto id = parseId(QString::fromLatin1(idText));
    if (!id)
        return ApiResponse::error(400, "picture id must be a number");
    QByteArray jpeg;
    const auto status = database().livePicture(*id, &jpeg);
    if (status != PlantDatabase::Status::Ok)
        return fromStatus(status);
    ApiResponse r;
    r.contentType = "image/jpeg";
    r.body = jpeg;
    // The number alone does not stand for these bytes for good (a rebuilt database numbers
    // its pictures anew); the board asks for a picture once, when it becomes a station's
    // newest.
    r.headers.emplaceBack("Cache-Control", "no-cache");
    return r;
}

ApiResponse PlantApi::liveEvents(const ApiRequest& request)
{
    ApiResponse r;
    r.contentType = "text/event-stream; charset=utf-8";
    r.headers.emplaceBack("Cache-Control", "no-store");
    // Only the headers and the resume point are made here, and the body stays empty: the caller
    // has to see this flag and keep the connection open for the events.
    r.eventStream = true;
    bool ok = false;
    const qint64 last = request.lastEventId.trimmed().toLongLong(&ok);
    // "41" resumes after 41. A missing, unreadable or negative id gives -1, which stands for no
    // resume point.
    r.resumeAfter = ok && last >= 0 ? last : -1;
    return r;
}

ApiResponse PlantApi::archive()
{
    QJsonObject out;
    const auto status = database().archive(&out);
    return status == PlantDatabase::Status::Ok ? ApiResponse::json(200, out) : fromStatus(status);
}

} // namespace k6::plant
