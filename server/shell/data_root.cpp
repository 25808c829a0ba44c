/*
 * Derives the folder paths from one base folder, creates the folders while setting ready flags,
 * claims the data root with a lock and words the free disk space. setBase must run first, because
 * prepare, the two file paths and freeDiskBytes work on the strings it fills. claimDataRoot needs
 * only the base path and no DataRoot object, so it can run before prepare.
 */
#include "server/shell/data_root.h"

#include "common/core/data_location.h"
#include "common/core/safe_file.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"

#include <QDir>
#include <QFileInfo>

namespace k6 {

namespace {
QString join(const QString& a, const QString& b)
{
    return QDir(a).filePath(b);
}

// The nearest folder on the path that exists.
QString existingAncestor(const QString& path)
{
    QFileInfo info(path);
    QString p = info.absoluteFilePath();
    // Climbs one level per turn: for /a/b/c with only /a present the result is /a. The parent of a
    // file-system root is the root itself, so the comparison ends the loop when even the root is
    // missing, and that missing path is returned.
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    return p;
}
} // namespace

QString DataRoot::chooseBase(const QString& appData, const QString& currentDir)
{
    return chooseDataBase(appData, currentDir, 255);
}

void DataRoot::setBase(const QString& b)
{
    base = b;
    maker = makerFolderUnder(base);
    root = dataRootUnder(base);
    image = join(root, QStringLiteral("Image"));
    log = join(root, QStringLiteral("Log"));
    task = join(root, QStringLiteral("Task"));
    customer = join(task, QStringLiteral("Corporation"));
    master = join(log, QStringLiteral("Master"));
    setting = join(root, QStringLiteral("Setting"));
}

QString DataRoot::settingsFile() const
{
    return join(setting, QStringLiteral("setting.log"));
}
QString DataRoot::selectionFile() const
{
    return join(setting, QStringLiteral("koma_wari_setting.txt"));
}

void DataRoot::prepare(const QDate& today, const std::function<void(const QString&)>& notify)
{
    // Cleared first, so that a second call keeps no flag from the one before and the first early
    // return leaves them all at 0.
    baseReady = dataRootReady = imageRootReady = logRootReady = taskRootReady = 0;
    customerFolderReady = masterFolderReady = settingFolderReady = 0;
    auto fail = [&](const QString& path) {
        if (notify)
            notify(path);
    };

    if (!ensureDirectory(maker)) {
        fail(maker);
        return;
    }
    baseReady = 1;
    if (!ensureDirectory(root)) {
        fail(root);
        baseReady = 0;
        return;
    }
    dataRootReady = 1;

    // From here on a failure no longer ends the work: it clears flags set so far and the next
    // folder is still tried. With Image failing and the rest succeeding, baseReady ends at 0 and
    // logRootReady at 1.
    if (ensureDirectory(image)) {
        imageRootReady = 1;
    } else {
        fail(image);
        baseReady = dataRootReady = imageRootReady = 0;
    }
    if (ensureDirectory(log)) {
        logRootReady = 1;
    } else {
        fail(log);
        baseReady = dataRootReady = imageRootReady = logRootReady = 0;
    }
    if (ensureDirectory(task)) {
        taskRootReady = 1;
    } else {
        fail(task);
        baseReady = dataRootReady = imageRootReady = logRootReady = taskRootReady = 0;
    }
    if (taskRootReady) {
        if (ensureDirectory(customer)) {
            customerFolderReady = 1;
        } else {
            fail(customer);
            baseReady = dataRootReady = imageRootReady = logRootReady = taskRootReady = 0;
        }
    }
    // A failed task or customer folder has cleared logRootReady by now, so the master folders are
    // then skipped even though the log folder exists.
    if (logRootReady) {
        // The operation-log area: failures here are silent and nothing later depends on them.
        const QString year = join(master, QString::asprintf("%04d", today.year()));
        const QString month = join(year, QString::asprintf("%02d", today.month()));
        masterFolderReady = ensureDirectory(master) ? 1 : 0;
        if (masterFolderReady && ensureDirectory(year))
            ensureDirectory(month);
    }
    if (ensureDirectory(setting)) {
        settingFolderReady = 1;
    } else {
        fail(setting);
        baseReady = dataRootReady = imageRootReady = logRootReady = settingFolderReady = 0;
    }
}

DataRootClaim claimDataRoot(platform::ProcessLock& lock, const QString& base)
{
    // Failures are silent here: the folder steps of the start-up report them.
    QDir().mkpath(dataRootUnder(base));
    switch (lock.take(platform::serverLockPath(base))) {
    case platform::LockResult::Taken:
        return DataRootClaim::Claimed;
    case platform::LockResult::Busy:
        return DataRootClaim::AlreadyRunning;
    case platform::LockResult::Unavailable:
        break;
    }
    return DataRootClaim::NoLock;
}

QString freeDiskText(quint64 f)
{
    constexpr quint64 kGiB = 1073741824ull, kMiB = 1048576ull;
    // The limits are exclusive, so exactly 1 GiB still reads 1024.0 MB. 1610612736 bytes shift
    // down to 1536 whole MiB, which gives 1.5 GB.
    if (f > kGiB)
        return QString::asprintf("ハードディスク残量　%2.1f GB", double(f >> 20) / 1024.0);
    if (f > kMiB)
        return QString::asprintf("ハードディスク残量　%2.1f MB", double(f >> 10) / 1024.0);
    if (f > 1024)
        return QString::asprintf("ハードディスク残量　%2.1f KB", double(f) / 1024.0);
    // At most 1024 is left here, so the cast to unsigned loses nothing.
    if (f > 0)
        return QString::asprintf("ハードディスク残量　%u B", unsigned(f));
    return QString();
}

quint64 DataRoot::freeDiskBytes() const
{
    return platform::freeDiskBytes(existingAncestor(base));
}

} // namespace k6
