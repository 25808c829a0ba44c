/*
 * Hands paths to the desktop's default handler and starts helper programs that sit beside the
 * running executable. Everything is launched detached, so what was started outlives this process.
 * Elsewhere than on Windows a plain open can tell only that the opener started; the reporting
 * variant wraps the opener in a shell that writes its exit status to a temporary file, and polls
 * that file until a deadline.
 */
#include "common/platform/shell_open.h"

#include "common/core/regular_file.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, anything
    // up to 32 is an error code.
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
    // With both separators refused, the name cannot lead out of the companion folder: "../x" is
    // turned down here, before any path is built.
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

bool openInShellReported(const QString& path, int waitMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(waitMs);
    return openInShell(path);
#else
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // A detached shell runs the opener (it may stay as long as the application it started: a
    // QProcess of our own would end that with us) and leaves its exit status in a file, whole.
    QTemporaryDir dir;
    if (!dir.isValid())
        return openInShell(path);
    const QString status = dir.filePath(QStringLiteral("status"));
    // The status is written under a ".part" name and then renamed, so the polling loop sees either
    // no file or a complete one. The redirection silences the shell when the temporary folder is
    // already gone because the wait ended first.
    const QString script = QStringLiteral(
        "\"$1\" \"$2\"; s=$?; { echo \"$s\" > \"$3.part\" && mv \"$3.part\" \"$3\"; } 2>/dev/null");
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), script, QStringLiteral("sh"), opener, path, status }))
        return false;
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        if (const std::optional<QByteArray> answer = readRegularFile(status, 16))
            return answer->trimmed() == "0";
        // A local event loop makes the 10 ms pause, so timers and window events keep being
        // handled; the caller's objects may therefore change before this function returns.
        QEventLoop pause;
        QTimer::singleShot(10, &pause, &QEventLoop::quit);
        pause.exec();
    }
    // Still busy: it has started the application.
    return true;
#endif
}

} // namespace k6::platform
