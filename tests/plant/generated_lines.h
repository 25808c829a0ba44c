#pragma once
// Two simulated lines' DataRoots for the plant view's tests: runs written through the line
// writer the plant database's tests use (the operator's program's own task-file writer), NG
// pictures as its picture writer names them with bytes of their own, and the plant.conf that
// lets k6_sync send them. Link k6_sim as well.
#include "common/core/task_paths.h"
#include "server/link/picture_files.h"
#include "support/plant_line.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <vector>

namespace k6::test {

using GeneratedStation = StationCount;

struct GeneratedPicture {
    int station = 0;
    int resultCode = -1;
    QDateTime at;
    QString path;
    QByteArray jpeg;
};

// A run as the line writer wrote it, with its line and task file.
struct GeneratedRun : RunSpec {
    QString line;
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
        : m_line(dataRoot)
        , m_name(name)
    {
    }

    const QString& root() const { return m_line.root(); }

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
        run.taskPath = m_line.writeRun(run);
        m_runs.push_back(run);
        return m_runs.back();
    }

    // An NG picture of the station at that moment, with bytes of its own.
    GeneratedPicture addNgPicture(int station, const QDateTime& at, int resultCode = -1)
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor(40 + (m_pictures.size() * 37) % 160, 40, 40));
        QPainter painter(&image);
        painter.fillRect(20 + int(m_pictures.size() % 10) * 25, 60, 60, 60, Qt::white);
        painter.end();
        GeneratedPicture picture;
        picture.station = station;
        picture.resultCode = resultCode;
        picture.at = at;
        picture.jpeg = encodeJpeg(image);
        const QString folder
            = monthImageFolder(m_line.imageRoot(), station, at.date().year(), at.date().month());
        QDir().mkpath(folder);
        picture.path = QDir(folder).filePath(ngPictureName(station, resultCode, at));
        QFile file(picture.path);
        if (file.open(QIODevice::WriteOnly))
            file.write(picture.jpeg);
        m_pictures.push_back(picture);
        return picture;
    }

    void writePlantConf(const QString& conninfo) const { m_line.writePlantConf(m_name, conninfo); }
    const QString& name() const { return m_name; }

    const std::vector<GeneratedRun>& runs() const { return m_runs; }
    const std::vector<GeneratedPicture>& pictures() const { return m_pictures; }

private:
    PlantLine m_line;
    QString m_name;
    std::vector<GeneratedRun> m_runs;
    std::vector<GeneratedPicture> m_pictures;
};

} // namespace k6::test
