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
    // Open connections from one address, and in all. Behind a reverse proxy every connection
    // comes from the proxy, so the per-address bound is generous.
    int maxConnectionsPerPeer = 64;
    int maxConnections = 256;
};

} // namespace k6::plant
