#pragma once
// Start-up errors of the sensor server are shown with the WinSock code's text, so the
// operator sees the same words on every platform.
#include <QAbstractSocket>
#include <QString>

namespace k6 {

// The operator text for a WinSock error code, label in front ("sever/bind アドレスは…").
QString winsockErrorText(int code, const QString& label);

// The WinSock code that matches a Qt socket error.
int winsockCodeFor(QAbstractSocket::SocketError error);

} // namespace k6
