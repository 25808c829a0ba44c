/*
 * Hands an answer from the thread that makes it to the one that sends it, through a queue of byte
 * pieces under one mutex. The writer calls begin(), write() repeatedly, then finish() or fail();
 * each change calls the notify callback, after which the reader looks at state() and head() and
 * empties the queue with take(). take() in turn wakes a write() waiting for room, and cancel()
 * ends the exchange from the reader's side.
 */
#include "plant/response_stream.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace k6::plant {

// The callback is copied under the lock and called after it is released, since one that calls
// state() or take() would otherwise deadlock. A call already under way can therefore still arrive
// after cancel().
void ResponseStream::notify()
{
    std::function<void()> n;
    {
        QMutexLocker lock(&m_mutex);
        n = m_notify;
    }
    if (n)
        n();
}

void ResponseStream::setNotify(std::function<void()> notify)
{
    QMutexLocker lock(&m_mutex);
    m_notify = std::move(notify);
}

void ResponseStream::begin(ApiResponse head)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_state != State::Waiting)
            return;
        m_head = std::move(head);
        m_state = State::Head;
    }
    notify();
}

bool ResponseStream::write(QByteArray bytes)
{
    if (bytes.isEmpty())
        return !cancelled();
    {
        QMutexLocker lock(&m_mutex);
        // The limit counts from the last piece the client took, not from this write.
        QDeadlineTimer stall(m_stallMs);
        // Room is checked before the piece is added, so a piece goes in whole: with 500 KiB
        // queued, one of 100 KiB makes 600.
        while (!m_cancelled && m_buffered >= kMaxBuffered) {
            const qsizetype before = m_buffered;
            m_room.wait(&m_mutex, stall);
            if (m_buffered < before)
                stall.setRemainingTime(m_stallMs);
            else if (stall.hasExpired())
                m_cancelled = true;
        }
        if (m_cancelled)
            return false;
        m_buffered += bytes.size();
        m_pieces.push_back(std::move(bytes));
        if (m_state == State::Head)
            m_state = State::Body;
    }
    notify();
    return true;
}

void ResponseStream::finish()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_state == State::Finished || m_state == State::Failed)
            return;
        m_state = State::Finished;
    }
    notify();
}

void ResponseStream::fail(ApiResponse error)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_state == State::Finished || m_state == State::Failed)
            return;
        // Once begin() has run, the head may already be sent, so the error replaces it only while
        // waiting.
        if (m_state == State::Waiting)
            m_head = std::move(error);
        m_state = State::Failed;
        m_pieces.clear();
        m_buffered = 0;
    }
    notify();
}

ResponseStream::State ResponseStream::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

ApiResponse ResponseStream::head() const
{
    QMutexLocker lock(&m_mutex);
    return m_head;
}

QByteArray ResponseStream::take(qsizetype max)
{
    QByteArray out;
    {
        QMutexLocker lock(&m_mutex);
        while (!m_pieces.empty() && out.size() < max) {
            QByteArray& front = m_pieces.front();
            const qsizetype n = qMin(front.size(), max - out.size());
            if (n == front.size()) {
                out += front;
                m_pieces.pop_front();
            } else {
                out += front.left(n);
                front.remove(0, n);
            }
            m_buffered -= n;
        }
    }
    m_room.wakeAll();
    return out;
}

// Empty does not mean ended: the pipe is also empty before the first piece and whenever the reader
// is ahead, so the state must be Finished too.
bool ResponseStream::drained() const
{
    QMutexLocker lock(&m_mutex);
    return m_pieces.empty();
}

void ResponseStream::cancel()
{
    {
        QMutexLocker lock(&m_mutex);
        m_cancelled = true;
        m_notify = nullptr;
    }
    m_room.wakeAll();
}

bool ResponseStream::cancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

} // namespace k6::plant
