#pragma once
// What the plant view answers to one request, apart from the connection it came on: the page,
// the JSON questions and the pictures, behind optional basic authentication. Safe to call
// from several threads at once; each thread reads the database over its own connection.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace k6::plant {

class PlantDatabase;
class PlantQuestions;
class ResponseStream;

struct ApiRequest {
    QByteArray method;
    QByteArray path; // as sent, still percent-encoded
    QByteArray query; // as sent, without "?"
    QByteArray authorization; // the Authorization header
    QByteArray ifNoneMatch;
    QString peer; // for the log only
    QByteArray lastEventId; // the Last-Event-ID header of a page that resumes its live events
};

struct ApiResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // A download: made after this answer is handed back, on a worker of its own, written into
    // the stream piece by piece (which sends its own head); the fields above are unused then.
    std::function<void(ResponseStream&)> produce;
    // The request opens the live events: the connection becomes a stream (resuming after
    // the event id given, -1 for all).
    bool eventStream = false;
    qint64 resumeAfter = -1;

    static ApiResponse json(int status, const QJsonObject& object);
    // {"error": message}
    static ApiResponse error(int status, const char* message);
};

// The header fields of an answer, in the order they are written: type, length (of the whole
// body, also for HEAD), the response's own, the page's security headers, and "Connection:
// close" when the connection ends after it.
QList<std::pair<QByteArray, QByteArray>> answerHeaders(const ApiResponse& response, bool close);

// Our own answers where there is no parsed request for Qt's responder to answer (a connection
// refused or cut off by the guard): the status line with our reason phrase, answerHeaders,
// body. With headOnly the body is left out, its length kept.
const char* reasonPhrase(int status);
QByteArray serializeResponse(const ApiResponse& response, bool headOnly, bool close);

// A line counts as silent on a working day (Monday to Friday, of today) when the database
// received its last rows more than ten minutes ago (quietSeconds, by the database's clock), or
// never (nullopt).
bool lineIsSilent(const QDate& today, std::optional<qint64> quietSeconds);

inline constexpr double kDefaultLiveSilentSeconds = 30;

class PlantApi {
public:
    struct Options {
        QByteArray conninfo;
        QString user; // empty = no authentication
        QString passwordHash;
        std::function<QDateTime()> now; // local time; the system clock when empty
        // A line whose live state has not been received again for this long is silent.
        double liveSilentSeconds = kDefaultLiveSilentSeconds;
    };

    explicit PlantApi(Options options);
    ~PlantApi();

    ApiResponse answer(const ApiRequest& request);
    bool authenticationEnabled() const { return !m_options.user.isEmpty(); }
    const QByteArray& conninfo() const { return m_options.conninfo; }
    double liveSilentSeconds() const { return m_options.liveSilentSeconds; }
    // True when answering takes a full password check (credentials not verified before).
    bool needsPasswordCheck(const QByteArray& authorization);

private:
    bool authorized(const QByteArray& header);
    bool knownCredentials(const QByteArray& mac);
    void noteFailedLogin(const QString& peer);
    PlantDatabase& database();
    ApiResponse route(const ApiRequest& request);
    ApiResponse runs(const QByteArray& query);
    ApiResponse run(QByteArrayView idText);
    ApiResponse picture(QByteArrayView name, const QByteArray& ifNoneMatch);
    ApiResponse ngRate(const QByteArray& query);
    ApiResponse lines();
    ApiResponse live();
    ApiResponse livePicture(QByteArrayView idText);
    static ApiResponse liveEvents(const ApiRequest& request);
    ApiResponse archive();
    static ApiResponse resource(const QString& name, const QByteArray& contentType);

    Options m_options;
    std::unique_ptr<PlantQuestions> m_questions;
    QByteArray m_cacheKey; // random per process: verified credentials are kept only as MACs
    QMutex m_mutex;
    QList<QByteArray> m_verified;
    qint64 m_failedSinceLog = 0;
    QDateTime m_lastFailureLog;
};

} // namespace k6::plant
