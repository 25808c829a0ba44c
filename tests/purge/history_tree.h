#pragma once
// Month folders of history under a data root, made for a test.
#include "support/file_helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace k6::test {

struct HistoryTree {
    QString root;

    QString image(int k, int y, int m) const
    {
        return root + QString::asprintf("/Image/%02d/%04d/%02d", k, y, m);
    }
    QString log(int k, int y, int m) const
    {
        return root + QString::asprintf("/Log/%02d/%04d/%02d", k, y, m);
    }
    QString task(int y, int m) const { return root + QString::asprintf("/Task/%04d/%02d", y, m); }

    // A month folder holding one file, as the programs leave them.
    static bool fill(const QString& folder, const char* file)
    {
        return QDir().mkpath(folder)
            && writeRaw(QDir(folder).filePath(QString::fromLatin1(file)), QByteArray(64, 'x'));
    }
    bool addImage(int k, int y, int m) const { return fill(image(k, y, m), "error_1.jpg"); }
    bool addLog(int k, int y, int m) const { return fill(log(k, y, m), "log.txt"); }
    bool addTask(int y, int m) const { return fill(task(y, m), "20140301_080000_a_b.txt"); }

    static bool exists(const QString& path) { return QFileInfo::exists(path); }
};

} // namespace k6::test
