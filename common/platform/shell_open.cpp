#include "common/platform/shell_open.h"

#include "common/core/regular_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which must come first.
#include <shellapi.h>
#endif

namespace k6::platform {

bool openInShell(const QString& path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open",
        reinterpret_cast<LPCWSTR>(native.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    return QProcess::startDetached(opener, { path });
#endif
}

QString companionFolder()
{
    return QCoreApplication::applicationDirPath();
}

bool startCompanion(const QString& programName)
{
    if (programName.isEmpty() || programName.contains(QLatin1Char('/'))
        || programName.contains(QLatin1Char('\\')))
        return false;
    QString name = programName;
#ifdef Q_OS_WIN
    name += QStringLiteral(".exe");
#endif
    const QString folder = companionFolder();
    const QString program = QDir(folder).filePath(name);
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(folder);
    return process.startDetached();
}

} // namespace k6::platform

namespace k6::platform {

bool openInShellReported(const QString& path, int waitMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(waitMs);
    return openInShell(path);
#else
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // The opener runs detached (it may stay as long as the application it started); a shell
    // around it writes its exit status into an empty marker file, unless the marker is gone
    // because we stopped waiting.
    QTemporaryFile marker(QDir::temp().filePath(QStringLiteral("k6-open-XXXXXX")));
    if (!marker.open())
        return openInShell(path);
    marker.close();
    const QString status = marker.fileName();
    const QString script = QStringLiteral("\"$0\" \"$1\"; s=$?; [ -e \"$2\" ] && echo $s > \"$2\"");
    if (!QProcess::startDetached(
            QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, opener, path, status }))
        return false;
    const QDeadlineTimer deadline(waitMs);
    QByteArray code;
    while (!deadline.hasExpired()) {
        code = readRegularFile(status, 16).value_or(QByteArray()).trimmed();
        if (!code.isEmpty())
            break;
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    // The marker goes in every case (autoRemove); an opener still running writes nothing.
    return code.isEmpty() || code == "0";
#endif
}

} // namespace k6::platform
