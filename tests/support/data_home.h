#pragma once
// Points the programs' application-data folder at a test's own folder: XDG_DATA_HOME on Linux,
// APPDATA on Windows (the variables platform::applicationDataFolder reads).
#include <QByteArray>
#include <QDir>
#include <QProcessEnvironment>
#include <QString>

namespace k6::test {

inline void setDataHome(const QString& path)
{
    qputenv("XDG_DATA_HOME", path.toLocal8Bit());
#ifdef Q_OS_WIN
    qputenv("APPDATA", QDir::toNativeSeparators(path).toUtf8());
    // Windows always has the folder %APPDATA% names; the Linux programs make a missing one
    // themselves (ApplicationDataFolder.MissingFolderIsMadeForTheOwnerOnly).
    QDir().mkpath(path);
#endif
}

inline void setDataHome(QProcessEnvironment& env, const QString& path)
{
    env.insert(QStringLiteral("XDG_DATA_HOME"), path);
#ifdef Q_OS_WIN
    env.insert(QStringLiteral("APPDATA"), QDir::toNativeSeparators(path));
    QDir().mkpath(path);
#endif
}

} // namespace k6::test
