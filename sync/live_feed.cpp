#include "sync/live_feed.h"

#include "common/core/live_state.h"
#include "common/core/picture_name.h"
#include "common/core/regular_file.h"
#include "common/pg/pg_connection.h"
#include "common/platform/file_watch.h"
#include "sync/line_files.h"
#include "sync/plant_schema.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace k6::sync {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Growing pauses while the database is away: 1 s, 2 s, 4 s … up to this, so that the line's
// row follows soon after it is back.
constexpr int kLongestReconnectMs = 10000;
// How soon a picture the database still lacks is asked for again: doubling from a second up
// to a minute (one the checks refuse would otherwise cost a pass every second).
constexpr int kFirstPictureAskMs = 1000;
constexpr int kLongestPictureAskMs = 60000;
// K6_Server rewrites the file every few seconds while it runs: a file older than this was left
// by one that has ended, and sending it would tell the plant the line is alive.
constexpr qint64 kStaleNs = 60LL * 1000 * 1000 * 1000;
constexpr int kIdleWaitMs = 60000;

int msUntil(Clock::time_point t)
{
    if (t == Clock::time_point::max())
        return kIdleWaitMs;
    const auto left = std::chrono::duration_cast<milliseconds>(t - Clock::now()).count();
    return int(std::clamp<qint64>(left, 0, kIdleWaitMs));
}

bool holdsNul(const QString& s)
{
    return s.contains(QChar(0));
}

// The database cannot hold U+0000 in a text, nor jsonb the escape of it.
bool storable(const LiveState& s)
{
    if (s.run
        && (holdsNul(s.run->customer) || holdsNul(s.run->orderNo) || holdsNul(s.run->product)
            || holdsNul(s.run->operatorName) || holdsNul(s.run->copies)))
        return false;
    return std::none_of(s.stations.begin(), s.stations.end(),
        [](const LiveStation& st) { return holdsNul(st.newestNgPicture); });
}

} // namespace

struct LiveFeed::Worker {
    struct Pending {
        QByteArray bytes;
        QByteArray lineClock;
        QStringList ngPictures;
        qint64 changedNs = -1;
    };
    struct Ask {
        Clock::time_point next;
        int pauseMs = kFirstPictureAskMs;
    };

    explicit Worker(LiveFeed& feed)
        : feed(feed)
        , s(feed.m_settings)
        , path(QDir(s.dataRoot).filePath(QStringLiteral("Setting/") + kLiveStateFileName))
        , watch(path, s.pollMs,
              s.pollOnly ? platform::FileWatch::Use::PollOnly
                         : platform::FileWatch::Use::SystemWatch)
    {
    }

    void run();
    void look();
    void problem(const QString& text);
    void send();
    bool ready();
    void lost();
    void checkPictures();

    LiveFeed& feed;
    const LiveFeedSettings& s;
    QString path;
    platform::FileWatch watch;
    PgConnection db;
    bool greeted = false;
    int lineId = 0;

    bool seenFile = false; // the file was there once: its going is worth a line
    QByteArray lastBytes; // of the last state taken
    std::optional<FileVersion> lastVersion;
    QString lastProblem; // reported, until the file is good again
    QString lastRefusal; // the database's, until a state is stored again
    std::optional<Pending> pending; // the newest state, not stored yet
    Clock::time_point retryAt {}; // long past: the first state goes at once
    int pauseMs = 1000;

    QStringList ngPictures; // named by the state stored last
    QSet<QString> held; // of them, those the database holds
    QHash<QString, Ask> asked;
    Clock::time_point nextPictureCheck = Clock::time_point::max();
};

void LiveFeed::Worker::run()
{
    look();
    while (!feed.m_stop) {
        const Clock::time_point now = Clock::now();
        if (pending && now >= retryAt)
            send();
        if (now >= nextPictureCheck)
            checkPictures();
        const Clock::time_point until
            = std::min(pending ? retryAt : Clock::time_point::max(), nextPictureCheck);
        const platform::FileWatch::Event e = watch.wait(msUntil(until));
        if (feed.m_stop)
            break;
        if (e == platform::FileWatch::Event::Changed)
            look();
    }
}

void LiveFeed::Worker::problem(const QString& text)
{
    if (text != lastProblem)
        feed.m_report(text);
    lastProblem = text;
}

void LiveFeed::Worker::look()
{
    const std::optional<FileVersion> version = regularFileVersion(path);
    const std::optional<QByteArray> bytes = readRegularFile(path, kLiveStateMaxBytes + 1);
    if (!bytes) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            problem(QStringLiteral("%1 cannot be read as a regular file; the line's live state"
                                   " is not sent until it changes")
                        .arg(path));
        else if (seenFile)
            // Not before it was there once: K6_Server writes it soon after it starts.
            problem(QStringLiteral("%1 is missing; the line's live state is sent again once it"
                                   " is back")
                        .arg(path));
        lastBytes.clear();
        lastVersion.reset();
        return;
    }
    seenFile = true;
    // A folder's other files, or the same file written again unchanged: nothing new.
    if (*bytes == lastBytes && version == lastVersion)
        return;
    LiveState state;
    QString error;
    if (!parseLiveState(*bytes, &state, &error)) {
        problem(
            QStringLiteral("%1 is no live state (%2); not sent until it changes").arg(path, error));
        lastBytes.clear();
        lastVersion.reset();
        return;
    }
    if (!storable(state)) {
        problem(QStringLiteral("%1 holds the character U+0000, which the database cannot store;"
                               " not sent until it changes")
                    .arg(path));
        lastBytes.clear();
        lastVersion.reset();
        return;
    }
    lastProblem.clear();
    lastBytes = *bytes;
    lastVersion = version;
    Pending p;
    p.bytes = *bytes;
    p.lineClock = state.lineClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    p.changedNs = version ? version->changedNs : -1;
    for (const LiveStation& st : state.stations) {
        if (!st.newestNgPicture.isEmpty())
            p.ngPictures << st.newestNgPicture;
    }
    // Only the newest counts: one the database has not taken yet is replaced.
    pending = std::move(p);
}

bool LiveFeed::Worker::ready()
{
    if (greeted && db.isOpen() && !db.isBroken())
        return true;
    // The history's sender reports a database that is away or refuses this PC; this one
    // stays quiet about it and tries again.
    db.close();
    greeted = false;
    PgConnectOptions options;
    options.applicationName = "k6_sync live";
    options.connectTimeoutSeconds = 10;
    if (!db.open(s.conninfo, options))
        return false;
    QString error;
    if (schemaVersion(db, &error) < latestSchemaVersion())
        return false;
    // Only as the line this PC is let in as.
    const PgResult id = db.exec("SELECT line_id FROM k6_store.line_hello($1, $2::uuid, $3)",
        { PgParam::text(s.line), PgParam::text(s.identity),
            s.renameFrom.isEmpty() ? PgParam::null() : PgParam::text(s.renameFrom) });
    if (!id.ok() || id.rows() != 1 || id.isNull(0, 0))
        return false;
    lineId = int(id.number(0, 0));
    greeted = true;
    return true;
}

void LiveFeed::Worker::lost()
{
    db.close();
    greeted = false;
    retryAt = Clock::now() + milliseconds(pauseMs);
    pauseMs = std::min(pauseMs * 2, kLongestReconnectMs);
}

void LiveFeed::Worker::send()
{
    if (pending->changedNs >= 0 && fileClockNowNs() - pending->changedNs > kStaleNs) {
        pending.reset();
        return;
    }
    if (!ready()) {
        lost();
        return;
    }
    const PgResult r = db.exec("SELECT k6_store.put_live_state($1::jsonb, $2::timestamp)",
        { PgParam::text(pending->bytes), PgParam::text(pending->lineClock) });
    if (!r.ok()) {
        if (db.isBroken()) {
            lost();
            return;
        }
        // Refused as it is: sending it again would not change that; the next state is tried.
        const QString text
            = QStringLiteral("the live state was not stored: %1").arg(db.error().trimmed());
        if (text != lastRefusal)
            feed.m_report(text);
        lastRefusal = text;
        pending.reset();
        return;
    }
    lastRefusal.clear();
    pauseMs = 1000;
    ngPictures = pending->ngPictures;
    pending.reset();
    checkPictures();
}

void LiveFeed::Worker::checkPictures()
{
    nextPictureCheck = Clock::time_point::max();
    // Only names of ours: the moment the name carries finds the picture's partition.
    QStringList names, times;
    QSet<QString> named;
    for (const QString& n : std::as_const(ngPictures)) {
        named.insert(n);
        if (held.contains(n) || n.contains(u'/') || n.contains(u'\\'))
            continue; // held already, or no file name
        const std::optional<PictureName> split = splitNgPictureName(n);
        const std::optional<QDateTime> t = split ? pictureMoment(*split) : std::nullopt;
        if (!t)
            continue;
        names << n;
        times << t->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    // What is no longer named is forgotten.
    for (auto it = held.begin(); it != held.end();)
        it = named.contains(*it) ? std::next(it) : held.erase(it);
    for (auto it = asked.begin(); it != asked.end();)
        it = named.contains(it.key()) ? std::next(it) : asked.erase(it);
    if (names.isEmpty() || !ready())
        return;
    // The names hold no "/" (see above).
    const PgResult found = db.exec(
        "SELECT u.n FROM unnest(string_to_array($2, '/'), string_to_array($3, '/')::timestamp[])"
        " AS u(n, t) WHERE EXISTS (SELECT 1 FROM k6_store.picture p WHERE p.line_id = $1"
        " AND p.file_name = u.n AND p.taken_at = u.t)",
        { PgParam::number(lineId), PgParam::text(names.join(u'/')),
            PgParam::text(times.join(u'/')) });
    if (!found.ok()) {
        if (db.isBroken())
            lost();
        return;
    }
    for (int i = 0; i < found.rows(); ++i)
        held.insert(found.text(i, 0));
    const Clock::time_point now = Clock::now();
    bool ask = false;
    for (const QString& n : std::as_const(names)) {
        if (held.contains(n))
            continue;
        auto a = asked.find(n);
        if (a == asked.end()) {
            a = asked.insert(n, Ask { now, kFirstPictureAskMs });
        }
        if (now >= a->next) {
            ask = true;
            a->next = now + milliseconds(a->pauseMs);
            a->pauseMs = std::min(a->pauseMs * 2, kLongestPictureAskMs);
        }
        nextPictureCheck = std::min(nextPictureCheck, a->next);
    }
    if (ask)
        feed.requestPictures();
}

LiveFeed::LiveFeed(LiveFeedSettings settings, Reporter report)
    : m_settings(std::move(settings))
    , m_report(std::move(report))
{
}

LiveFeed::~LiveFeed()
{
    m_stop = true;
    if (m_worker)
        m_worker->watch.wake();
    if (m_thread)
        m_thread->wait();
}

void LiveFeed::start()
{
    if (m_thread)
        return;
    m_worker = std::make_unique<Worker>(*this);
    m_thread.reset(QThread::create([this] { m_worker->run(); }));
    m_thread->start();
}

void LiveFeed::requestPictures()
{
    {
        std::lock_guard lock(m_mutex);
        m_pictures = true;
    }
    m_picturesWanted.notify_all();
}

bool LiveFeed::waitForPictures(int ms)
{
    std::unique_lock lock(m_mutex);
    const bool woken
        = m_picturesWanted.wait_for(lock, milliseconds(ms), [this] { return m_pictures; });
    m_pictures = false;
    return woken;
}

} // namespace k6::sync
