#pragma once
// DataRoot and its folders, each with a ready flag; a feature whose folder is not ready is
// silently off.
#include <QDate>
#include <QString>

#include <functional>

namespace k6 {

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

// The text of the free disk space line ("ハードディスク残量　1.5 GB"); empty for 0.
QString freeDiskText(quint64 bytes);

} // namespace k6
