/*
 * Hands documents to the desktop's default handler and starts sibling programs from the
 * executable's own folder. Both start something detached and report only whether the start worked,
 * not how the started program fares.
 */
#include "common/platform/shell_open.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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
    // ShellExecuteW reports success as a value above 32; smaller ones are error codes.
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
    // A name with a separator, such as "../tool", could lead out of the companion folder, so it is
    // refused on both systems.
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
