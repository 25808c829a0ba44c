#pragma once
// A private HOME and XDG_DATA_HOME for the duration of a test, so that application data and
// the trash (XDG_DATA_HOME/Trash) live in a temporary folder; the old values come back after.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

namespace k6::test {

class PrivateHome {
public:
    PrivateHome()
        : m_oldHome(qgetenv("HOME"))
        , m_oldData(qgetenv("XDG_DATA_HOME"))
        , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        , m_oldAppData(qgetenv("APPDATA"))
    {
        QDir().mkpath(data());
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", data().toLocal8Bit());
#ifdef Q_OS_WIN
        // Windows programs find their application-data folder through APPDATA.
        qputenv("APPDATA", QDir::toNativeSeparators(data()).toUtf8());
#endif
    }
    ~PrivateHome()
    {
#ifdef Q_OS_WIN
        qputenv("APPDATA", m_oldAppData);
#endif
        qputenv("HOME", m_oldHome);
        if (m_hadData)
            qputenv("XDG_DATA_HOME", m_oldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    bool isValid() const
    {
        return m_dir.isValid();
    }
    QString home() const
    {
        return m_dir.path();
    }
    QString data() const
    {
        return m_dir.filePath(QStringLiteral("data"));
    }
    QString trash() const
    {
        return QDir(data()).filePath(QStringLiteral("Trash"));
    }
    // DataRoot as the programs find it under this application-data folder.
    QString dataRoot() const
    {
        return QDir(data()).filePath(QStringLiteral("ORVEL/TM35K6"));
    }
    QString path(const QString& relative) const
    {
        return m_dir.filePath(relative);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldData;
    bool m_hadData;
    QByteArray m_oldAppData;
};

} // namespace k6::test
