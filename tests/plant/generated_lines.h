#pragma once
// Two simulated lines' DataRoots for the plant view's tests: task files written by the run
// writer of the operator's program, NG pictures as its picture writer names and encodes
// them, and the plant.conf that lets k6_sync send them.
#include "common/core/task_paths.h"
#include "server/link/picture_files.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "server/work/task_file.h"
#include "server/work/work_info.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <vector>

namespace k6::test {

struct GeneratedStation {
    int station = 0;
    int inspected = 0;
    int ng = 0;
};

struct GeneratedPicture {
    int station = 0;
    QDateTime at;
    QString path;
    QByteArray jpeg;
};

struct GeneratedRun {
    QString line;
    QString customer, order, product, operatorName, copies;
    QDateTime start, end;
    std::vector<GeneratedStation> stations;
    QString taskPath;
    qint64 sheets() const
    {
        qint64 m = 0;
        for (const auto& s : stations)
            m = std::max<qint64>(m, s.inspected);
        return m;
    }
    qint64 ng() const
    {
        qint64 n = 0;
        for (const auto& s : stations)
            n += s.ng;
        return n;
    }
};

class GeneratedLine {
public:
    GeneratedLine(const QString& dataRoot, const QString& name)
        : m_root(dataRoot)
        , m_name(name)
    {
        for (const char* sub : { "Image", "Log/Master", "Task/Corporation", "Setting" })
            QDir().mkpath(QDir(m_root).filePath(QLatin1String(sub)));
    }

    const QString& root() const { return m_root; }
    const QString& name() const { return m_name; }

    GeneratedRun& addRun(const QString& customer, const QString& order, const QDateTime& start,
        const QDateTime& end, std::vector<GeneratedStation> stations,
        const QString& product = QStringLiteral("カタログ2027"),
        const QString& operatorName = QStringLiteral("佐藤"),
        const QString& copies = QStringLiteral("5,000"))
    {
        GeneratedRun run;
        run.line = m_name;
        run.customer = customer;
        run.order = order;
        run.product = product;
        run.operatorName = operatorName;
        run.copies = copies;
        run.start = start;
        run.end = end;
        run.stations = std::move(stations);

        WorkInfo work;
        work.customer = customer;
        work.order = order;
        work.product = product;
        work.operatorName = operatorName;
        work.copies = copies;
        work.workYear = start.date().year();
        work.workMonth = start.date().month();
        work.workDay = start.date().day();
        StationTable table;
        StationSelection selection;
        for (const auto& s : run.stations) {
            selection.used[s.station] = 1;
            table[s.station].inspectedCount = s.inspected;
            table[s.station].ngCount = s.ng;
        }
        const QString taskFolder = QDir(m_root).filePath(QStringLiteral("Task"));
        QDir().mkpath(taskMonthFolder(taskFolder, start.date().year(), start.date().month()));
        run.taskPath = taskFilePath(taskFolder, start, customer, order, true);
        writeTaskHead(run.taskPath, encodeTaskHead(work, start, false));
        appendTaskTail(run.taskPath, encodeTaskTail(end, table, selection));
        m_runs.push_back(run);
        return m_runs.back();
    }

    // An NG picture of the station at that moment, with bytes of its own.
    GeneratedPicture addNgPicture(int station, const QDateTime& at)
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor(40 + (m_pictures.size() * 37) % 160, 40, 40));
        QPainter painter(&image);
        painter.fillRect(20 + int(m_pictures.size() % 10) * 25, 60, 60, 60, Qt::white);
        painter.end();
        GeneratedPicture picture;
        picture.station = station;
        picture.at = at;
        picture.jpeg = encodeJpeg(image);
        const QString folder = monthImageFolder(QDir(m_root).filePath(QStringLiteral("Image")),
            station, at.date().year(), at.date().month());
        QDir().mkpath(folder);
        picture.path = QDir(folder).filePath(ngPictureName(station, -1, at));
        QFile file(picture.path);
        if (file.open(QIODevice::WriteOnly))
            file.write(picture.jpeg);
        m_pictures.push_back(picture);
        return picture;
    }

    void writePlantConf(const QString& conninfo) const
    {
        QFile file(QDir(m_root).filePath(QStringLiteral("Setting/plant.conf")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("line = %1\nconninfo = %2\n").arg(m_name, conninfo).toUtf8());
    }

    const std::vector<GeneratedRun>& runs() const { return m_runs; }
    const std::vector<GeneratedPicture>& pictures() const { return m_pictures; }

private:
    QString m_root;
    QString m_name;
    std::vector<GeneratedRun> m_runs;
    std::vector<GeneratedPicture> m_pictures;
};

} // namespace k6::test
