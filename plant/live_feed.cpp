#include "plant/live_feed.h"

#include "plant/plant_database.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

namespace k6::plant {

namespace {

// While the database is away, the looks come less often, up to this.
constexpr std::chrono::milliseconds kLongestWait { 5000 };

} // namespace

LiveFeed::LiveFeed(QByteArray conninfo, double silentSeconds, std::chrono::milliseconds look)
    : m_conninfo(std::move(conninfo))
    , m_silentSeconds(silentSeconds)
    , m_lookEvery(look)
{
    qRegisterMetaType<QList<k6::plant::LiveLine>>();
}

LiveFeed::~LiveFeed() = default;

void LiveFeed::start()
{
    m_db = std::make_unique<PlantDatabase>(m_conninfo);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &LiveFeed::look);
    look();
}

void LiveFeed::dropConnection()
{
    m_notifier.reset();
    m_listeningOn = 0;
}

bool LiveFeed::ensureListening()
{
    if (m_notifier && m_listeningOn == m_db->connection())
        return true;
    m_notifier.reset();
    if (!m_db->listen(kLiveChannel))
        return false;
    m_listeningOn = m_db->connection();
    m_notifier = std::make_unique<QSocketNotifier>(m_db->socketDescriptor(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &LiveFeed::onNotified);
    return true;
}

void LiveFeed::look()
{
    bool ok = ensureListening();
    std::vector<PlantDatabase::LiveMark> marks;
    ok = ok && m_db->liveMarks(m_silentSeconds, &marks) == PlantDatabase::Status::Ok;
    // A statement may have found the connection broken and made a new one: LISTEN again, and
    // read everything, since notifications may have been missed in between.
    const bool fresh = ok && m_listeningOn != m_db->connection();
    if (fresh)
        ok = ensureListening();
    if (ok) {
        QStringList again;
        QSet<QString> present;
        for (const PlantDatabase::LiveMark& m : marks) {
            present.insert(m.line);
            const auto k = m_known.constFind(m.line);
            if (fresh || k == m_known.constEnd() || k->eventId != m.eventId || k->silent != m.silent
                || k->picturesPending)
                again << m.line;
        }
        QList<LiveLine> gone;
        for (auto it = m_known.begin(); it != m_known.end();) {
            if (present.contains(it.key())) {
                ++it;
                continue;
            }
            LiveLine l = it.value();
            l.gone = true;
            gone.append(l);
            it = m_known.erase(it);
        }
        if (!gone.isEmpty())
            emit changed(gone);
        // Many at once (the first look, a catch-up) are read in one question.
        ok = again.isEmpty()
            || fetch(again.size() > 4 || again.size() == int(marks.size()) ? QStringList() : again);
    }
    if (ok) {
        m_failures = 0;
        onNotified();
    } else {
        dropConnection();
        ++m_failures;
    }
    const auto wait
        = ok ? m_lookEvery : std::min(kLongestWait, m_lookEvery * (1 << std::min(m_failures, 6)));
    m_timer->start(wait);
}

void LiveFeed::onNotified()
{
    // Notifications that came in while a question was answered are already read off the
    // socket: the notifier would not say so again, so they are taken until none is left.
    for (int round = 0; round < 8 && m_notifier; ++round) {
        QList<QByteArray> payloads;
        if (!m_db->takeNotifications(&payloads)) {
            // The database went away: the next look, soon, connects again.
            dropConnection();
            if (!m_timer->isActive() || m_timer->remainingTime() > m_lookEvery.count())
                m_timer->start(m_lookEvery);
            return;
        }
        QStringList lines;
        for (const QByteArray& p : std::as_const(payloads)) {
            const QString line = QString::fromUtf8(p);
            if (!lines.contains(line))
                lines << line;
        }
        if (lines.isEmpty())
            return;
        if (!fetch(lines.size() > 4 ? QStringList() : lines))
            dropConnection();
    }
}

bool LiveFeed::fetch(const QStringList& lines)
{
    std::vector<LiveLine> got;
    QList<LiveLine> changes;
    const auto take = [&](std::vector<LiveLine>& fetched) {
        for (LiveLine& l : fetched) {
            const auto k = m_known.constFind(l.line);
            if (k != m_known.constEnd() && k->eventId == l.eventId && k->silent == l.silent
                && k->json == l.json) {
                m_known[l.line].picturesPending = l.picturesPending;
                continue;
            }
            m_known.insert(l.line, l);
            changes.append(l);
        }
    };
    if (lines.isEmpty()) {
        if (m_db->live(m_silentSeconds, {}, &got) != PlantDatabase::Status::Ok)
            return false;
        take(got);
    } else {
        for (const QString& line : lines) {
            if (m_db->live(m_silentSeconds, line, &got) != PlantDatabase::Status::Ok)
                return false;
            take(got);
        }
    }
    // In the order of their events, so that a page's last event id is the newest it has.
    std::sort(changes.begin(), changes.end(),
        [](const LiveLine& a, const LiveLine& b) { return a.eventId < b.eventId; });
    if (!changes.isEmpty())
        emit changed(changes);
    return true;
}

} // namespace k6::plant
