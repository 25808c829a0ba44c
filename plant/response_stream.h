#pragma once
// The body of a long answer (a download) on its way from the worker that makes it to the
// socket that sends it: a bounded pipe. The worker writes pieces and waits while the client
// has not taken the last ones, so that a year of the plant never sits in memory, and learns
// from write() returning false that the client has gone (or stalled past the limit), after
// which it stops. The socket's side takes the pieces when the socket has room.
#include "plant/plant_api.h"

#include <QByteArray>
#include <QMutex>
#include <QWaitCondition>

#include <deque>
#include <functional>

namespace k6::plant {

class ResponseStream {
public:
    // What the worker may hold unsent before it waits.
    static constexpr qsizetype kMaxBuffered = 512 * 1024;

    // The answer's head: status, type and headers (no length: the body is sent in chunks).
    // Called once, before the first write; an answer that fails before it calls fail().
    void begin(ApiResponse head);
    // False when the client has gone or has taken nothing for stallMs: stop then.
    bool write(QByteArray bytes);
    // The whole body has been written.
    void finish();
    // Nothing more comes: before begin, the error answer is sent instead; after it the
    // connection is cut, so that the client sees an incomplete body rather than a short one.
    void fail(ApiResponse error);

    // The socket's side.
    enum class State { Waiting, Head, Body, Finished, Failed };
    State state() const;
    ApiResponse head() const;
    // Up to max bytes of what is written, removed from the pipe.
    QByteArray take(qsizetype max);
    bool drained() const;
    // The client has gone: every write from now on returns false.
    void cancel();
    bool cancelled() const;
    // Called (from the writing thread) whenever there is something new to send; the socket's
    // side posts it to its own thread.
    void setNotify(std::function<void()> notify);
    void setStallLimit(int ms) { m_stallMs = ms; }

private:
    void notify();

    mutable QMutex m_mutex;
    QWaitCondition m_room;
    std::deque<QByteArray> m_pieces;
    qsizetype m_buffered = 0;
    ApiResponse m_head;
    State m_state = State::Waiting;
    bool m_cancelled = false;
    int m_stallMs = 30000;
    std::function<void()> m_notify;
};

} // namespace k6::plant
