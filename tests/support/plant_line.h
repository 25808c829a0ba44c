#pragma once
// A line's DataRoot filled the way K6_Server fills it, through its own writers: task files
// (head at the start, tail at the end), NG and registration pictures of the units' synthetic
// sheets, operation-log entries, and Setting/plant.conf. For the plant database's tests, its
// benchmark and the plant view's tests. Link k6_work, k6_link, k6_sim.
#include "common/core/task_paths.h"
#include "fake_clock.h"
#include "server/link/picture_files.h"
#include "server/shell/operation_log.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "server/work/task_file.h"
#include "server/work/work_info.h"
#include "sim/sheet_picture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <map>
#include <memory>
#include <vector>

namespace k6::test {

struct StationCount {
    int station = 0;
    int inspected = 0;
    int ng = 0;
};

struct RunSpec {
    QString customer = QStringLiteral("顧客A");
    QString order = QStringLiteral("A-100");
    QString product = QStringLiteral("カタログ");
    QString operatorName = QStringLiteral("山田");
    QString copies = QStringLiteral("1,500");
    QDateTime start;
    QDateTime end;
    std::vector<StationCount> stations;
    bool firstRun = false;
};

class PlantLine {
public:
    explicit PlantLine(QString dataRoot)
        : m_root(std::move(dataRoot))
    {
        for (const char* sub : { "Image", "Log/Master", "Task/Corporation", "Setting" })
            QDir().mkpath(QDir(m_root).filePath(QString::fromLatin1(sub)));
    }

    const QString& root() const { return m_root; }
    QString imageRoot() const { return QDir(m_root).filePath(QStringLiteral("Image")); }
    QString taskFolder() const { return QDir(m_root).filePath(QStringLiteral("Task")); }
    QString master() const { return QDir(m_root).filePath(QStringLiteral("Log/Master")); }

    bool writePlantConf(
        const QString& line, const QString& conninfo, const QString& extra = {}) const
    {
        QFile f(QDir(m_root).filePath(QStringLiteral("Setting/plant.conf")));
        return f.open(QIODevice::WriteOnly)
            && f.write(QStringLiteral("line = %1\nconninfo = %2\n%3")
                           .arg(line, conninfo, extra)
                           .toUtf8())
            > 0;
    }

    // The head of a run, in its month folder; returns the task file's path.
    QString startRun(const RunSpec& run)
    {
        WorkInfo work;
        work.customer = run.customer;
        work.order = run.order;
        work.product = run.product;
        work.operatorName = run.operatorName;
        work.copies = run.copies;
        work.workYear = run.start.date().year();
        work.workMonth = run.start.date().month();
        work.workDay = run.start.date().day();
        const QString month
            = taskMonthFolder(taskFolder(), run.start.date().year(), run.start.date().month());
        QDir().mkpath(month);
        const QString path = taskFilePath(taskFolder(), run.start, run.customer, run.order, true);
        writeTaskHead(path, encodeTaskHead(work, run.start, run.firstRun));
        return path;
    }

    // The tail: end time and the stations' counts.
    bool endRun(const QString& path, const RunSpec& run)
    {
        StationTable table;
        StationSelection selection;
        for (const StationCount& s : run.stations) {
            selection.used[s.station] = 1;
            table[s.station].inspectedCount = s.inspected;
            table[s.station].ngCount = s.ng;
        }
        return appendTaskTail(path, encodeTaskTail(run.end, table, selection));
    }

    QString writeRun(const RunSpec& run)
    {
        const QString path = startRun(run);
        endRun(path, run);
        return path;
    }

    // A picture of the station's synthetic sheet, filed as K6_Server files it (NG pictures under
    // the run start's month). Returns the file's path, empty when nothing was written.
    QString writePicture(int station, PictureKind kind, int resultCode, const QDateTime& taken,
        const QDateTime& runStart, quint32 serial = 0)
    {
        StationTable table;
        RunInfo run;
        run.startTime = runStart;
        table.runActive = runStart.isValid() ? 1 : 0;
        const QDate folderDay = runStart.isValid() ? runStart.date() : taken.date();
        prepareStationFolders(imageRoot(), station, folderDay, table[station]);
        prepareMonthFolder(
            imageRoot(), station, folderDay.year(), folderDay.month(), table[station]);
        if (!SavePicture(
                imageRoot(), table, run, station, tile(station, serial), kind, resultCode, taken))
            return {};
        const QString name = kind == PictureKind::Ng
            ? ngPictureName(station, resultCode, taken)
            : registrationPictureName(station, resultCode, taken);
        return QDir(monthImageFolder(imageRoot(), station, folderDay.year(), folderDay.month()))
            .filePath(name);
    }

    // One operation-log entry at a local time, through the log writer.
    void log(const QDateTime& at, int station, const QString& text)
    {
        if (!m_log) {
            m_log = std::make_unique<OperationLog>(m_clock);
            m_clock.setLocal(at);
            m_log->open(master(), true);
        }
        m_clock.setLocal(at);
        m_log->record(station, text);
    }

    QImage tile(int station, quint32 serial)
    {
        auto it = m_sheets.find(station);
        if (it == m_sheets.end())
            it = m_sheets.emplace(station, std::make_unique<sim::SheetPicture>(station)).first;
        const QByteArray pixels = it->second->sheet(serial);
        QImage img(reinterpret_cast<const uchar*>(pixels.constData()), sim::SheetPicture::kWidth,
            sim::SheetPicture::kHeight, sim::SheetPicture::kWidth, QImage::Format_Grayscale8);
        return img.convertToFormat(QImage::Format_RGB32);
    }

private:
    QString m_root;
    FakeClock m_clock;
    std::unique_ptr<OperationLog> m_log;
    std::map<int, std::unique_ptr<sim::SheetPicture>> m_sheets;
};

} // namespace k6::test
