// The line's live state through k6_sync: a change of Setting/live_state.json reaches the
// line's row and notifies the line's name; bad files leave the row as it was with one line
// each; the row follows while a pass over the history is held up and after the database was
// away (the newest state only); an NG picture the state names is sent without waiting for the
// next pass; a line role writes no other line's row; the history still arrives exactly once.
#include "sync_fixture.h"

#include "common/core/live_state.h"
#include "common/core/safe_file.h"
#include "common/pg/pg_connection.h"
#include "poll.h"

#include <QFile>

#include <libpq-fe.h>
#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/select.h>
#endif

#include <cstdio>
#include <optional>

namespace k6::test {
namespace {

// k6_sync watching a line, its error lines collected.
class LiveSync {
public:
    explicit LiveSync(const QString& root, int intervalSeconds = 3600)
    {
        m_p.setProgram(syncProgram());
        m_p.setArguments({ QStringLiteral("--data-root"), root, QStringLiteral("--interval"),
            QString::number(intervalSeconds) });
        m_p.start();
        m_p.waitForStarted();
    }
    ~LiveSync()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished();
        }
    }
    QString errors()
    {
        m_errors += QString::fromUtf8(m_p.readAllStandardError());
        return m_errors;
    }
    // The error lines that name the live file.
    int liveFileLines() { return int(errors().count(QStringLiteral("live_state.json"))); }

private:
    QProcess m_p;
    QString m_errors;
};

// A LISTEN connection on channel k6_live.
class Listener {
public:
    explicit Listener(const QString& conninfo)
        : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn) == CONNECTION_OK) {
            PGresult* r = PQexec(m_conn, "LISTEN k6_live");
            m_ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
    }
    ~Listener() { PQfinish(m_conn); }
    bool ok() const { return m_ok; }

    // The next notification's channel and payload, or nullopt when none came in time.
    std::optional<std::pair<QByteArray, QByteArray>> next(int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            PQconsumeInput(m_conn);
            if (PGnotify* n = PQnotifies(m_conn)) {
                std::pair<QByteArray, QByteArray> out { n->relname, n->extra };
                PQfreemem(n);
                return out;
            }
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0)
                return std::nullopt;
            // Until the server sends something or the time is up.
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(PQsocket(m_conn), &readable);
            timeval wait { long(left / 1000), long(left % 1000) * 1000 };
            ::select(PQsocket(m_conn) + 1, &readable, nullptr, nullptr, &wait);
        }
    }

private:
    PGconn* m_conn;
    bool m_ok = false;
};

class LiveFeedTest : public SyncTest {
protected:
    PlantLine& l01() { return line(QStringLiteral("L01")); }
    QString livePath()
    {
        return QDir(l01().root()).filePath(QStringLiteral("Setting/live_state.json"));
    }

    // A state of the line now, with a run whose order names n and station 3 at n sheets.
    static LiveState state(int n, const QString& newestNg = {})
    {
        LiveState s;
        s.lineClock = QDateTime::currentDateTime();
        s.lineClock.setTime(QTime(
            s.lineClock.time().hour(), s.lineClock.time().minute(), s.lineClock.time().second()));
        LiveRun r;
        r.customer = QStringLiteral("顧客 <b>\"A\"</b>");
        r.orderNo = QStringLiteral("A-%1").arg(n);
        r.product = QStringLiteral("カタログ");
        r.operatorName = QStringLiteral("山田");
        r.copies = QStringLiteral("1,500");
        r.startedAt = s.lineClock.addSecs(-600);
        s.run = r;
        LiveStation st;
        st.station = 3;
        st.connected = st.responding = st.remote = st.inspecting = true;
        st.sheets = n;
        st.ng = n / 10;
        st.newestNgPicture = newestNg;
        s.stations = { st };
        return s;
    }
    bool put(const QByteArray& bytes) { return writeFileAtomically(livePath(), bytes); }
    bool put(const LiveState& s) { return put(liveStateJson(s)); }

    // The row holds exactly this state (as jsonb) and its line clock.
    bool rowHolds(const LiveState& s)
    {
        return scalar(QStringLiteral("SELECT state = $1::jsonb AND line_clock = $2::timestamp"
                                     " FROM k6.live WHERE line = 'L01'"),
                   { QString::fromUtf8(liveStateJson(s)),
                       s.lineClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) })
            == "t";
    }
    // Every write of the row from now on, in order, into public.live_writes.
    bool noteWrites()
    {
        for (const char* sql : {
                 "CREATE TABLE public.live_writes (n serial, state jsonb)",
                 "CREATE FUNCTION public.note_live() RETURNS trigger LANGUAGE plpgsql SECURITY"
                 " DEFINER AS $$ BEGIN INSERT INTO public.live_writes (state)"
                 " VALUES (NEW.state); RETURN NEW; END $$",
                 "CREATE TRIGGER note_live AFTER INSERT OR UPDATE ON k6_store.live_line FOR"
                 " EACH ROW EXECUTE FUNCTION public.note_live()",
             }) {
            if (!exec(QString::fromUtf8(sql))) {
                ADD_FAILURE() << pg().lastError().toStdString();
                return false;
            }
        }
        return true;
    }
    // The row as it stands: state, line clock, time received, event.
    QByteArray rowNow()
    {
        return scalar(QStringLiteral("SELECT state::text || '|' || line_clock || '|' ||"
                                     " received_at || '|' || event_id FROM k6.live"
                                     " WHERE line = 'L01'"));
    }
};

TEST_F(LiveFeedTest, AChangeReachesTheRowAndNotifiesTheLineNameOnly)
{
    // A state there before k6_sync starts is sent at the start.
    const LiveState first = state(1);
    ASSERT_TRUE(put(first));
    LiveSync sync(l01().root());
    ASSERT_TRUE(pollUntil([&] { return rowHolds(first); }, 20000)) << sync.errors().toStdString();

    Listener listener(conninfo());
    ASSERT_TRUE(listener.ok());
    // The main loop waits an hour between its passes: the watch brings each change.
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const LiveState s = state(n);
        ASSERT_TRUE(put(s));
        const auto note = listener.next();
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(note->first, QByteArray("k6_live"));
        EXPECT_EQ(note->second, QByteArray("L01"));
        EXPECT_TRUE(pollUntil([&] { return rowHolds(s); }, 5000));
    }
    // One row for the line, whatever was sent.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.live_line")), 1);
    EXPECT_EQ(sync.liveFileLines(), 0) << sync.errors().toStdString();
}

TEST_F(LiveFeedTest, EachBadFileLeavesTheRowAndSaysOneLine)
{
    QByteArray cut = liveStateJson(state(7));
    cut.chop(cut.size() / 2);
    QByteArray oversize = liveStateJson(state(8));
    oversize.append(QByteArray(kLiveStateMaxBytes, ' '));
    QByteArray otherFormat = liveStateJson(state(9));
    otherFormat.replace("\"format\":1", "\"format\":2");
    ASSERT_TRUE(otherFormat.contains("\"format\":2"));
    QByteArray noStations = liveStateJson(state(10));
    noStations.replace("\"stations\"", "\"station_list\"");
    QByteArray nul = liveStateJson(state(11));
    nul.replace("カタログ", "\\u0000");

    struct Case {
        const char* what;
        std::function<bool()> spoil;
    };
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(writeFileAtomically(elsewhere, liveStateJson(state(12))));
    const std::vector<Case> cases = {
        { "missing", [&] { return QFile::remove(livePath()); } },
        { "cut short", [&] { return put(cut); } },
        { "oversize", [&] { return put(oversize); } },
        { "not JSON", [&] { return put("this is no live state\n"); } },
        { "JSON but no object", [&] { return put("[1, 2, 3]"); } },
        { "another format", [&] { return put(otherFormat); } },
        { "a member missing", [&] { return put(noStations); } },
        { "U+0000 in a text", [&] { return put(nul); } },
#ifndef Q_OS_WIN
        // A link (Windows makes shortcuts, and its rename replaces nothing).
        { "a link",
            [&] {
                // Renamed over the file, as a writer would: the name is never missing.
                const QString link = livePath() + QStringLiteral(".link");
                return QFile::link(elsewhere, link)
                    && std::rename(QFile::encodeName(link).constData(),
                           QFile::encodeName(livePath()).constData())
                    == 0;
            } },
#endif
    };
    LiveSync sync(l01().root());
    int lines = 0;
    int n = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written over whatever the case left (a link included: the rename replaces it).
        const LiveState good = state(++n);
        ASSERT_TRUE(put(good));
        ASSERT_TRUE(pollUntil([&] { return rowHolds(good); }, 20000))
            << sync.errors().toStdString();
        const QByteArray before = rowNow();
        ASSERT_TRUE(c.spoil());
        ASSERT_TRUE(pollUntil([&] { return sync.liveFileLines() > lines; }, 10000))
            << sync.errors().toStdString();
        ++lines;
        // Looked at again at the next polls, but said once.
        EXPECT_FALSE(pollUntil([&] { return sync.liveFileLines() > lines; }, 2500))
            << sync.errors().toStdString();
        EXPECT_EQ(rowNow(), before);
    }
    // Tried again once it changes: a good state is sent.
    const LiveState last = state(++n);
    ASSERT_TRUE(put(last));
    EXPECT_TRUE(pollUntil([&] { return rowHolds(last); }, 20000)) << sync.errors().toStdString();
    EXPECT_EQ(sync.liveFileLines(), int(cases.size())) << sync.errors().toStdString();
}

TEST_F(LiveFeedTest, TheRowFollowsWhileAPassIsHeldUp)
{
    // A pass that cannot finish: the picture month is locked.
    PlantLine& l = l01();
    const RunSpec run = morningRun(1);
    l.writeRun(run);
    ASSERT_FALSE(firstNgPicture(l, run).isEmpty());
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-01-01')")));
    PgConnection holder;
    ASSERT_TRUE(holder.open(conninfo()) && holder.execScript("BEGIN")
        && holder.execScript("LOCK TABLE k6_store.picture_202601 IN SHARE MODE"));
    LiveSync sync(l.root(), 1);
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE"
                                        " application_name = 'k6_sync' AND wait_event_type"
                                        " = 'Lock'"))
                > 0;
        },
        60000))
        << sync.errors().toStdString();
    for (int n = 1; n <= 3; ++n) {
        const LiveState s = state(n);
        ASSERT_TRUE(put(s));
        EXPECT_TRUE(pollUntil([&] { return rowHolds(s); }, 10000)) << sync.errors().toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.picture")), 0);
    holder.execScript("COMMIT");
    EXPECT_TRUE(pollUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM k6_store.picture")) == 1; },
        30000));
}

TEST_F(LiveFeedTest, TheNewestStateOnlyIsSentWhenTheDatabaseIsBack)
{
    LiveSync sync(l01().root(), 1);
    const LiveState first = state(1);
    ASSERT_TRUE(put(first));
    ASSERT_TRUE(pollUntil([&] { return rowHolds(first); }, 20000)) << sync.errors().toStdString();
    ASSERT_TRUE(noteWrites());

    ASSERT_TRUE(pg().stop()) << pg().lastError().toStdString();
    ASSERT_TRUE(put(state(2)));
    // The history's sender has found the database away meanwhile, and the feed state 2.
    ASSERT_TRUE(
        pollUntil([&] { return sync.errors().contains(QStringLiteral("try again")); }, 60000))
        << sync.errors().toStdString();
    ASSERT_TRUE(put(state(3)));
    const LiveState newest = state(4);
    ASSERT_TRUE(put(newest));
    ASSERT_TRUE(pg().start()) << pg().lastError().toStdString();
    ASSERT_TRUE(pollUntil([&] { return rowHolds(newest); }, 60000)) << sync.errors().toStdString();
    const auto writes
        = rows(QStringLiteral("SELECT state::text FROM public.live_writes ORDER BY n"));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT state = $1::jsonb FROM public.live_writes"),
                  { QString::fromUtf8(liveStateJson(newest)) }),
        "t");
    EXPECT_EQ(sync.liveFileLines(), 0) << sync.errors().toStdString();
}

TEST_F(LiveFeedTest, AStateLeftByAWriterThatEndedIsNotSent)
{
    ASSERT_TRUE(noteWrites());
    // K6_Server rewrites the file every few seconds while it runs: this one ended long ago.
    const LiveState old = state(1);
    ASSERT_TRUE(put(old));
    QFile f(livePath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)
        && f.setFileTime(
            QDateTime::currentDateTime().addSecs(-300), QFileDevice::FileModificationTime));
    f.close();
    LiveSync sync(l01().root());
    // The first pass is over, and the file looked at long before it.
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral(
                       "SELECT count(*) FROM k6.lines WHERE last_contact IS NOT NULL"))
                == 1;
        },
        20000))
        << sync.errors().toStdString();
    const LiveState fresh = state(2);
    ASSERT_TRUE(put(fresh));
    ASSERT_TRUE(pollUntil([&] { return rowHolds(fresh); }, 20000)) << sync.errors().toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT n FROM public.live_writes")).size(), 1u);
}

TEST_F(LiveFeedTest, AnNgPictureTheStateNamesIsSentWithoutWaitingForThePass)
{
    PlantLine& l = l01();
    // The first pass is over (the line has made contact) before the picture is written; the
    // next one would come in an hour.
    LiveSync sync(l.root());
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral(
                       "SELECT count(*) FROM k6.lines WHERE last_contact IS NOT NULL"))
                == 1;
        },
        20000))
        << sync.errors().toStdString();
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
    const QString picture = l.writePicture(3, PictureKind::Ng, 1, start.addSecs(30), start);
    ASSERT_FALSE(picture.isEmpty());
    const QString name = QFileInfo(picture).fileName();
    ASSERT_TRUE(put(state(5, name)));
    EXPECT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE file_name"
                                        " = $1"),
                       { name })
                == 1;
        },
        10000))
        << sync.errors().toStdString();
    EXPECT_EQ(sync.liveFileLines(), 0) << sync.errors().toStdString();
}

TEST_F(LiveFeedTest, APictureJustWrittenGoesAtOnceWhileATaskFileSettles)
{
    PlantLine& l = l01();
    const RunSpec run = morningRun(1);
    const QString task = l.writeRun(run);
    ASSERT_FALSE(firstNgPicture(l, run).isEmpty());
    // Both changed a moment ago (the task file's time is put ahead, so that a slow start of
    // the program cannot let it settle); the next pass after the first would come in an hour.
    QFile f(task);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)
        && f.setFileTime(
            QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    LiveSync sync(l.root());
    EXPECT_TRUE(pollUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM k6_store.picture")) == 1; }, 20000))
        << sync.errors().toStdString();
    // The same pass looked at the runs before the pictures: the task file waited.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.run")), 0);
}

TEST_F(LiveFeedTest, ALineRoleWritesNoOtherLinesRow)
{
    const QString role1 = addLine(QStringLiteral("L01"));
    const QString role2 = addLine(QStringLiteral("L02"));
    PgConnection l1, l2;
    ASSERT_TRUE(l1.open(lineConninfo(role1))) << l1.error().toStdString();
    ASSERT_TRUE(l2.open(lineConninfo(role2))) << l2.error().toStdString();
    const char* put = "SELECT k6_store.put_live_state($1::jsonb, '2027-01-03 10:00:00')";
    ASSERT_TRUE(l2.exec(put, { PgParam::text(QByteArray("{\"of\": \"L02\"}")) }).ok())
        << l2.error().toStdString();
    const QByteArray l2Row
        = scalar(QStringLiteral("SELECT state::text || event_id FROM k6.live WHERE line = 'L02'"));
    ASSERT_FALSE(l2Row.isEmpty());

    // Its own row through the function, which names no line: the login decides.
    ASSERT_TRUE(l1.exec(put, { PgParam::text(QByteArray("{\"of\": \"L01\"}")) }).ok())
        << l1.error().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT state->>'of' FROM k6.live WHERE line = 'L01'")), "L01");
    // Nothing straight on the table, neither another line's row nor its own.
    const char* refused[] = {
        "UPDATE k6_store.live_line SET state = '{\"of\": \"L01\"}'",
        "DELETE FROM k6_store.live_line",
        "INSERT INTO k6_store.live_line (line_id, state, line_clock, received_at, event_id)"
        " SELECT line_id, '{}', now(), now(), 0 FROM k6_store.line_roles",
        "SELECT state FROM k6_store.live_line",
        "SELECT setval('k6_store.live_event_seq', 1)",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(l1.exec(sql).ok());
    }
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT state::text || event_id FROM k6.live WHERE line = 'L02'")),
        l2Row);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.live_line")), 2);
}

TEST_F(LiveFeedTest, RunsAndPicturesArriveOnceWithTheLiveFeedRunning)
{
    PlantLine& l = l01();
    for (int m = 1; m <= 2; ++m) {
        RunSpec r;
        r.order = QStringLiteral("M%1").arg(m);
        r.start = at(2026, m, 5, 8, 0, 0);
        r.end = at(2026, m, 5, 16, 0, 0);
        r.stations = { { m, 9000, 40 } };
        l.writeRun(r);
        for (int i = 0; i < 40; ++i)
            ASSERT_FALSE(
                l.writePicture(m, PictureKind::Ng, 1, at(2026, m, 5, 9, i, 0, i), r.start, i)
                    .isEmpty());
    }
    LiveSync sync(l.root(), 1);
    // NG pictures of a run going on, each named by the next state as it is written.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i < 20; ++i) {
        const QString picture
            = l.writePicture(3, PictureKind::Ng, 1, start.addSecs(i), start, quint32(i));
        ASSERT_FALSE(picture.isEmpty());
        const LiveState s = state(i, QFileInfo(picture).fileName());
        ASSERT_TRUE(put(s));
        ASSERT_TRUE(pollUntil([&] { return rowHolds(s); }, 10000)) << sync.errors().toStdString();
    }
    ASSERT_TRUE(pollUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM k6.picture_index")) >= 100; },
        60000))
        << sync.errors().toStdString();
    ASSERT_TRUE(pollUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM k6.run_station")) >= 2; }, 60000));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.picture")), 100);
    EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6_store.picture")), 100);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.run")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.run_station")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.live_line")), 1);
}

} // namespace
} // namespace k6::test
