#include "common/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace k6::platform {

QString applicationDataFolder()
{
#ifdef Q_OS_WIN
    QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return QDir::cleanPath(appData);
#endif
    QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return generic.isEmpty() ? QString() : QDir::cleanPath(generic);
}

quint64 freeDiskBytes(const QString& path)
{
    QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return 0;
    qint64 avail = info.bytesAvailable();
    qint64 free = info.bytesFree();
    if (avail < 0 || free < 0)
        return 0;
    return static_cast<quint64>(std::min(avail, free));
}

bool moveToTrash(const QString& path) { return QFile::moveToTrash(path); }

bool shutdownSend(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
#ifdef Q_OS_WIN
    return ::shutdown(static_cast<SOCKET>(socketDescriptor), SD_SEND) == 0;
#else
    return ::shutdown(static_cast<int>(socketDescriptor), SHUT_WR) == 0;
#endif
}

int receiveBufferSize(qintptr socketDescriptor, int fallback)
{
    if (socketDescriptor < 0)
        return fallback;
    int size = 0;
#ifdef Q_OS_WIN
    int len = sizeof(size);
    if (::getsockopt(static_cast<SOCKET>(socketDescriptor), SOL_SOCKET, SO_RCVBUF,
            reinterpret_cast<char*>(&size), &len)
        != 0)
        return fallback;
#else
    socklen_t len = sizeof(size);
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_RCVBUF, &size, &len) != 0)
        return fallback;
#endif
    return size > 0 ? size : fallback;
}

} // namespace k6::platform
