#pragma once
// A plain HTTP/1.1 client over a loopback socket, for what a browser would not send: raw
// bytes, slow requests, many connections. It runs the event loop while it waits, so an
// in-process server keeps serving.
#include "poll.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpSocket>

#include <memory>

namespace k6::test {

struct HttpReply {
    int status = 0; // 0: no answer
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray raw;
    bool closed = false; // the server closed the connection
};

inline HttpReply parseReply(const QByteArray& raw)
{
    HttpReply r;
    r.raw = raw;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.1 ") || end < 0)
        return r;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    r.status = lines[0].mid(9, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    r.body = raw.mid(end + 4);
    return r;
}

// Sends the bytes and reads until the server closes or the whole first answer is in. With
// from, the connection comes from that loopback address (127.0.0.2 …: another client).
inline HttpReply exchange(
    quint16 port, const QByteArray& bytes, int timeoutMs = 10000, const QHostAddress& from = {})
{
    QTcpSocket socket;
    if (!from.isNull() && !socket.bind(from, 0))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray raw;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    const auto complete = [&] {
        raw += socket.readAll();
        if (closed)
            return true;
        const HttpReply r = parseReply(raw);
        return r.status != 0
            && r.body.size() >= r.headers.value("content-length", "-1").toLongLong()
            && r.headers.contains("content-length");
    };
    pollUntil(complete, timeoutMs);
    raw += socket.readAll();
    HttpReply r = parseReply(raw);
    r.closed = closed || socket.state() == QAbstractSocket::UnconnectedState;
    return r;
}

inline HttpReply get(quint16 port, const QByteArray& target,
    const QList<QPair<QByteArray, QByteArray>>& headers = {})
{
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers)
        request += k + ": " + v + "\r\n";
    request += "Connection: close\r\n\r\n";
    return exchange(port, request);
}

} // namespace k6::test
