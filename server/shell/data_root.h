#pragma once
// DataRoot and its folders, each with a ready flag; a feature whose folder is not ready is
// silently off.
#include <QDate>
#include <QString>

#include <functional>

namespace k6 {

namespace platform {
class ProcessLock;
}

struct DataRoot {
    // The base folder: the application-data folder, or <current dir>/DATA when there is none.
    static QString chooseBase(const QString& appData, const QString& currentDir);

    void setBase(const QString& base);
    // Makes sure every folder exists, in order; a folder that cannot be made is reported
    // through notify with its path and clears the flags that depend on it.
    void prepare(const QDate& today, const std::function<void(const QString& path)>& notify);

    QString base;
    QString maker; // base/ORVEL
    QString root; // base/ORVEL/TM35K6
    QString image, log, task, customer, master, setting;

    // Free bytes on the drive of the base folder, asked of its nearest folder that exists, so
    // that it can be read before the data folders are made.
    quint64 freeDiskBytes() const;

    QString settingsFile() const; // Setting/setting.log
    QString selectionFile() const; // Setting/koma_wari_setting.txt

    int baseReady = 0;
    int dataRootReady = 0;
    int imageRootReady = 0;
    int logRootReady = 0;
    int taskRootReady = 0;
    int customerFolderReady = 0;
    int masterFolderReady = 0;
    int settingFolderReady = 0;
};

enum class DataRootClaim {
    Claimed, // this K6_Server holds the data root for as long as it holds the lock
    AlreadyRunning, // another K6_Server holds it: this one must touch nothing under it
    // The lock file cannot be opened, as a rule because the data root cannot be made; the
    // start-up then reports the folders as ever and runs with what it has.
    NoLock,
};

// One K6_Server per data root: takes the lock in the data root under base (making the
// folders ORVEL/TM35K6 when missing, so that the lock exists before anything below them is
// read or written). Called before anything else touches the data root.
DataRootClaim claimDataRoot(platform::ProcessLock& lock, const QString& base);

// The text of the free disk space line ("ハードディスク残量　1.5 GB"); empty for 0.
QString freeDiskText(quint64 bytes);

} // namespace k6
