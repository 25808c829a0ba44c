/*
 * Waits in slices, each ending at the caller's deadline or the next poll, whichever comes first.
 * Within a slice waitSystem() sleeps on the wake object and the folder notification; between
 * slices the file's state is compared with m_seen, the last one looked at. arm() runs again at
 * each poll, so a lost notification costs delay, not changes.
 */
#include "common/platform/file_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace k6::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative: poll() would take a negative time as no limit, and so would
// WaitForMultipleObjects for -1.
int msUntil(Clock::time_point t)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return int(std::max<qint64>(0, left.count()));
}

} // namespace

// pollMs is at least 1, as with 0 the next poll would always be due and wait() would spin.
FileWatch::FileWatch(QString path, int pollMs, Use use)
    : m_path(std::move(path))
    , m_pollMs(std::max(1, pollMs))
    , m_use(use)
{
    const QFileInfo info(m_path);
    m_folder = info.absolutePath();
    m_name = info.fileName();
#ifdef Q_OS_WIN
    // An auto-reset event, not yet signalled: the wait that sees it also clears it.
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_wake = event ? std::intptr_t(event) : -1;
#else
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
    // Armed before the first look, so that a change between the two raises a notification instead
    // of waiting for a poll.
    arm();
    m_seen = look();
}

FileWatch::~FileWatch()
{
    // Comes before the closing, since on Linux removing the watch needs the inotify descriptor
    // still open.
    disarm();
#ifdef Q_OS_WIN
    if (m_wake != -1)
        ::CloseHandle(HANDLE(m_wake));
    if (m_watch != -1)
        ::CloseHandle(HANDLE(m_watch));
#else
    if (m_wake != -1)
        ::close(int(m_wake));
    if (m_watch != -1)
        ::close(int(m_watch));
#endif
}

bool FileWatch::watching() const
{
#ifdef Q_OS_WIN
    return m_watch != -1;
#else
    // The inotify descriptor outlives a lost folder watch, so both are asked.
    return m_watch != -1 && m_watchId >= 0;
#endif
}

// An entry that is missing gives the default Seen, so a file that stays away compares equal and
// only its coming or going counts as a change.
FileWatch::Seen FileWatch::look() const
{
    // The entry itself: a link is not followed (nobody reads through one anyway).
    std::error_code ec;
    const std::filesystem::path p(m_path.toStdU16String());
    Seen s;
    const auto status = std::filesystem::symlink_status(p, ec);
    if (ec || !std::filesystem::exists(status))
        return s;
    s.exists = true;
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(p, ec);
        s.size = ec ? -1 : qint64(size);
    }
    const auto t = std::filesystem::last_write_time(p, ec);
    s.changed = ec ? -1 : qint64(t.time_since_epoch().count());
    return s;
}

// With pollMs 1000, a last poll just now and timeoutMs 2500, the slices end at about 1000, 2000
// and 2500 ms. m_lastPoll is kept between calls, so many short waits still poll on time.
FileWatch::Event FileWatch::wait(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point nextPoll = m_lastPoll + std::chrono::milliseconds(m_pollMs);
        const Clock::time_point until = std::min(deadline, nextPoll);
        const Event e = waitSystem(msUntil(until));
        if (e == Event::Woken)
            return e;
        if (e == Event::Changed) {
            // Remembered now, or the next poll would report the same change again.
            m_seen = look();
            return e;
        }
        const Clock::time_point now = Clock::now();
        if (now >= nextPoll) {
            m_lastPoll = now;
            // A watch lost with its folder (or never had) is set up again once it is there.
            arm();
            const Seen s = look();
            if (!(s == m_seen)) {
                m_seen = s;
                return Event::Changed;
            }
        }
        // Checked after the poll, so a change found right at the deadline is still reported as
        // Changed.
        if (now >= deadline)
            return Event::TimedOut;
    }
}

#ifdef Q_OS_WIN

void FileWatch::arm()
{
    if (m_use == Use::PollOnly || m_watch != -1)
        return;
    // Names made, renamed or removed (a writer's rename over the file), writes and sizes.
    const HANDLE h = ::FindFirstChangeNotificationW(
        reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(m_folder).utf16()), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (h != INVALID_HANDLE_VALUE)
        m_watch = std::intptr_t(h);
}

void FileWatch::disarm()
{
    if (m_watch != -1)
        ::FindCloseChangeNotification(HANDLE(m_watch));
    m_watch = -1;
}

void FileWatch::wake()
{
    // The event stays signalled until a wait takes it, so a wake() between two waits ends the next
    // one, and several before it count as one.
    if (m_wake != -1)
        ::SetEvent(HANDLE(m_wake));
}

FileWatch::Event FileWatch::waitSystem(int ms)
{
    HANDLE handles[2];
    DWORD count = 0;
    if (m_wake != -1)
        handles[count++] = HANDLE(m_wake);
    // The notification's place in the array: 1 behind the wake event, 0 without it. When both are
    // signalled the lower index is returned, so the wake wins.
    const DWORD watchAt = count;
    if (m_watch != -1)
        handles[count++] = HANDLE(m_watch);
    if (count == 0) {
        ::Sleep(DWORD(ms));
        return Event::TimedOut;
    }
    const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, DWORD(ms));
    if (r == WAIT_TIMEOUT)
        return Event::TimedOut;
    if (r == WAIT_OBJECT_0 + watchAt && m_watch != -1) {
        // The notification names no file: any change in the folder is looked at. A folder that
        // is gone ends the notification; the poll sets it up again.
        if (!::FindNextChangeNotification(HANDLE(m_watch)))
            disarm();
        return Event::Changed;
    }
    if (r == WAIT_OBJECT_0 && m_wake != -1)
        return Event::Woken;
    // The wait itself failed: without the notification, the poll alone.
    disarm();
    ::Sleep(DWORD(ms));
    return Event::TimedOut;
}

#else

// Works in two steps: the inotify descriptor is made once and kept, the folder watch is added
// whenever m_watchId is negative. Writes to a file still held open raise none of these events; the
// poll finds them by size or time.
void FileWatch::arm()
{
    if (m_use == Use::PollOnly)
        return;
    if (m_watch == -1)
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch == -1 || m_watchId >= 0)
        return;
    // Closed after writing, renamed in or out, made, removed, and the folder itself going.
    m_watchId = ::inotify_add_watch(int(m_watch), QFile::encodeName(m_folder).constData(),
        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB
            | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

// Keeps the descriptor for the next arm(). After a folder was moved the old watch would still
// follow it, hence the removal.
void FileWatch::disarm()
{
    if (m_watch != -1 && m_watchId >= 0)
        ::inotify_rm_watch(int(m_watch), m_watchId);
    m_watchId = -1;
}

void FileWatch::wake()
{
    if (m_wake != -1) {
        // An eventfd takes 8-byte values and adds them up: three calls leave 3, which one read
        // returns and resets to zero, ending one wait.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(int(m_wake), &one, sizeof one);
    }
}

FileWatch::Event FileWatch::waitSystem(int ms)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (m_wake != -1)
        fds[count++] = { int(m_wake), POLLIN, 0 };
    const nfds_t watchAt = count;
    if (watching())
        fds[count++] = { int(m_watch), POLLIN, 0 };
    const int n = ::poll(fds, count, ms);
    if (n <= 0)
        return Event::TimedOut; // a signal cuts a wait short: the caller waits on
    // Looked at before the folder's events, which stay queued for the next wait.
    if (m_wake != -1 && (fds[0].revents & POLLIN)) {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t r = ::read(int(m_wake), &value, sizeof value);
        return Event::Woken;
    }
    // Without a watch, count equals watchAt and that array entry was never filled in, so the count
    // is tested first.
    if (count <= watchAt || !(fds[watchAt].revents & POLLIN))
        return Event::TimedOut;
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    // Read until the queue is empty: removing a watch queues an IN_IGNORED of its own, which
    // should be used up here and not be taken later for the loss of a new watch.
    for (;;) {
        const ssize_t got = ::read(int(m_watch), buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: a 16-byte header, then len bytes of padded name, so len 16
            // moves on by 32.
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                changed = true; // events were lost: look
            } else if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                // The folder went (or was moved away): the poll sets the watch up again on
                // whatever the path names then.
                disarm();
                changed = true;
            } else if (e->len > 0 && QFile::decodeName(e->name) == m_name) {
                changed = true;
            }
        }
    }
    // Events for other names in the folder end as TimedOut, and wait() goes on until its deadline.
    return changed ? Event::Changed : Event::TimedOut;
}

#endif

} // namespace k6::platform
