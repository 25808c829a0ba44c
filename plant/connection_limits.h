#pragma once
// Bounds on what one client may cost the plant view, so that a slow, greedy or malformed
// client cannot stop others being served. The requests we answer are short GETs.
#include <QtGlobal>

#include <chrono>

namespace k6::plant {

struct ConnectionLimits {
    // Request line, headers and any body together.
    qint64 maxRequestBytes = 16 * 1024;
    // From the first byte of a request to its end.
    std::chrono::milliseconds requestTimeout { 10000 };
    // An open connection with nothing to do (keep-alive), or a client that does not read.
    std::chrono::milliseconds idleTimeout { 30000 };
    // Requests answered in order on one connection, waiting for their answers.
    int maxPendingPerConnection = 8;
    // Open connections from one client address, and in all. A browser opens six at most; the
    // per-address bound keeps a few addresses from holding every connection, and when all are
    // taken the oldest idle or half-sent one of the address holding most makes room. Behind a
    // trusted proxy the address is the one the proxy forwards.
    int maxConnectionsPerPeer = 16;
    int maxConnections = 256;
    // A page watching the live board (server-sent events) holds its connection open; it counts
    // against the bounds above like any other. Bytes it has not taken beyond this, or none
    // taken between two keep-alives, and it is dropped rather than let slow down the others.
    qint64 maxStreamBufferBytes = 256 * 1024;
    // A comment this often keeps proxies from closing a quiet stream.
    std::chrono::milliseconds streamKeepAlive { 15000 };
};

// Failed logins of one client address slow that address down, not the others: its password
// checks run one at a time, each failure doubles the wait before its next check (up to a cap),
// and only a few may wait at all; more are refused at once without a check.
struct LoginLimits {
    std::chrono::milliseconds firstDelay { 250 };
    std::chrono::milliseconds maxDelay { 30000 };
    int maxQueuedPerAddress = 4;
    // An address without a failure for this long starts afresh.
    std::chrono::milliseconds forgetAfter { 15 * 60 * 1000 };
    // Addresses remembered at once; the oldest quiet ones are forgotten first.
    int maxAddresses = 4096;
};

} // namespace k6::plant
