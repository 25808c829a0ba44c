#pragma once
// Frees code under test that blocks on a FIFO: when the watchdog is still armed after the
// deadline, it opens every FIFO for writing and closes it again (which ends a reader's open
// and its reads) until it is released, and remembers that it had to. A test runs the code on
// its own thread as usual and then checks fired(): a hang fails the test instead of blocking it.
// FIFOs are POSIX's: the Windows build has neither them nor this.
#ifndef _WIN32
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace k6::test {

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

class FifoWatchdog {
public:
    explicit FifoWatchdog(const QStringList& fifos, int deadlineMs = 10000)
        : m_fifos(fifos)
    {
        m_thread = std::thread([this, deadlineMs] {
            std::unique_lock lock(m_mutex);
            if (m_cv.wait_for(
                    lock, std::chrono::milliseconds(deadlineMs), [this] { return m_released; }))
                return;
            m_fired = true;
            while (!m_released) {
                for (const QString& f : m_fifos) {
                    const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
                m_cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_released; });
            }
        });
    }
    ~FifoWatchdog() { release(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Disarms the watchdog; true when it had to free a blocked reader.
    bool release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    QStringList m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    std::atomic<bool> m_fired { false };
    std::thread m_thread;
};

} // namespace k6::test

#endif
