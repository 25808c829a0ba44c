/*
 * Goes through the period's task files customer by customer and gives each run with NG counts its
 * own folder of pictures. A first pass only adds up NG counts, the divisor of the progress bar;
 * the second copies, run by run and station by station. Both passes share the cached folder
 * listings and task records, so a folder is listed and a file read once per job. Caches, totals
 * and the set of exported paths are not reset, so one exporter serves one run() call.
 */
#include "export/record_export.h"

#include "common/core/calendar.h"
#include "common/core/file_copy.h"
#include "common/core/name_sanitiser.h"
#include "common/core/picture_stamp.h"
#include "common/core/task_paths.h"
#include "common/core/task_record.h"
#include "common/core/task_search.h"
#include "export/run_pictures.h"
#include "export/texts.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QSet>

namespace k6::cmdproc {

namespace {

// Takes every positive code and -1 down to -8. Code 0 and anything below -8 are left out, so -8
// passes and -9 does not.
bool selectedKind(int kind)
{
    return kind != 0 && kind >= -8;
}

// Refuses a moment whose year, month or day is zero or less before comparing. Both ends belong to
// the period: for 20240101 to 20240131, a moment on 20240131 passes whatever its time of day.
bool validWithin(const TaskMoment& m, qint64 from, qint64 to)
{
    if (m.part(TaskMoment::Year) <= 0 || m.part(TaskMoment::Month) <= 0
        || m.part(TaskMoment::Day) <= 0)
        return false;
    return m.date() >= from && m.date() <= to;
}

class RecordExporter {
public:
    RecordExporter(const RecordExportJob& job, JobHost& host)
        : m_job(job)
        , m_host(host)
    {
    }

    RecordExportResult run();

private:
    const QStringList& namesIn(const QString& folder);
    QStringList customerFilesIn(const QString& folder, const QString& part);
    const TaskRecord& record(const QString& path);
    void exportRun(const TaskRecord& record);
    void copyStation(const QString& runFolder, int station, const QString& folder,
        const RunWindow& window, bool progress);

    const RecordExportJob& m_job;
    JobHost& m_host;
    QHash<QString, QStringList> m_listings;
    QHash<QString, TaskRecord> m_records;
    // Paths already handed to exportRun, since the name patterns of two customers can find the
    // same file.
    QSet<QString> m_exported;
    PictureFolderIndex m_pictures;
    // Sum of NG counts from the counting pass; 0 switches off the progress steps in copyStation.
    qint64 m_ngTotal = 0;
    qint64 m_copied = 0;
    RecordExportResult m_result;
};

// The reference points into the cache and holds only until the next insertion, so finish with it
// before asking for another folder.
const QStringList& RecordExporter::namesIn(const QString& folder)
{
    auto it = m_listings.find(folder);
    if (it != m_listings.end())
        return *it;
    QStringList names
        = QDir(folder).entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name);
    return *m_listings.insert(folder, names);
}

QStringList RecordExporter::customerFilesIn(const QString& folder, const QString& part)
{
    QStringList paths;
    for (const QString& name : namesIn(folder))
        if (matchesCustomerPattern(name, part))
            paths.append(QDir(folder).filePath(name));
    return paths;
}

// As with the listings, the reference is good only until the next call. run() is done with one
// record before it fetches another, and exportRun does not call this.
const TaskRecord& RecordExporter::record(const QString& path)
{
    auto it = m_records.find(path);
    if (it == m_records.end())
        it = m_records.insert(path, readTaskFile(path));
    return *it;
}

RecordExportResult RecordExporter::run()
{
    QStringList customers;
    QHash<QString, QString> names; // part -> the customer's own name
    if (!m_job.customer.isEmpty()) {
        customers.append(customerNamePart(m_job.customer));
        names.insert(customers.first(), m_job.customer);
    } else {
        customers = listCustomerParts(m_job.corporationFolder);
        for (const QString& part : customers)
            names.insert(part, storedCustomerName(m_job.corporationFolder, part));
    }
    const bool allCustomers = m_job.customer.isEmpty();
    const QList<YearMonth> months = periodMonths(m_job.startDate, m_job.endDate);
    const int monthCount = int(months.size());
    // Runs only when every customer is exported. Five months give 0, 25, 50, 75 and 100; a single
    // month is excluded because it would divide by zero.
    auto monthProgress = [&](int i) {
        if (allCustomers && monthCount > 1)
            m_host.setProgress(i * 100 / (monthCount - 1));
    };

    // Counting pass: the NG total that drives the progress bar.
    for (const QString& part : customers) {
        for (int i = 0; i < monthCount; ++i) {
            monthProgress(i);
            m_host.processOneMessage();
            const QString folder = taskMonthFolder(m_job.taskRoot, months[i].year, months[i].month);
            for (const QString& path : customerFilesIn(folder, part)) {
                const TaskRecord& r = record(path);
                if (taskBelongsTo(r, part, names.value(part)))
                    m_ngTotal += r.ngTotal();
            }
        }
    }

    // Export pass.
    for (const QString& part : customers) {
        QStringList files;
        for (int i = 0; i < monthCount; ++i) {
            monthProgress(i);
            m_host.step();
            const QString folder = taskMonthFolder(m_job.taskRoot, months[i].year, months[i].month);
            for (const QString& path : customerFilesIn(folder, part))
                files.append(path);
        }
        // Task files lying directly in the task root come after the month folders. The counting
        // pass does not include them, so their pictures can push the copied count past the total.
        files += customerFilesIn(m_job.taskRoot, part);
        for (const QString& path : files) {
            const TaskRecord& r = record(path);
            // Another customer's run found by the name pattern, or one already exported.
            if (!taskBelongsTo(r, part, names.value(part)) || m_exported.contains(path))
                continue;
            // Marked before the export, so a run that exportRun turns down is not tried again
            // under another customer.
            m_exported.insert(path);
            exportRun(r);
        }
    }
    m_host.setProgress(100);
    return m_result;
}

// Makes the folder of one run and fills it. The run needs both a start and an end, each inside the
// period, so one that crosses the period's edge is left out.
void RecordExporter::exportRun(const TaskRecord& r)
{
    if (!r.readable || !r.hasStartSection || !r.hasEndSection)
        return;
    if (!validWithin(r.start, m_job.startDate, m_job.endDate)
        || !validWithin(r.end, m_job.startDate, m_job.endDate))
        return;
    // NG counts indexed by station number. The range test keeps other station numbers in the task
    // file from becoming an index; if a station appears twice, its last positive count stays.
    std::array<int, 128> ng {};
    bool anyNg = false;
    for (const TaskStation& s : r.stations) {
        if (s.station >= kFirstStation && s.station <= kLastStation && s.ng > 0) {
            ng[s.station] = s.ng;
            anyNg = true;
        }
    }
    // Order numbers become folder names only through the sanitiser.
    const QString orderPart = sanitiseNamePart(r.order());
    if (!anyNg || orderPart.isEmpty())
        return;

    const QString runFolder = QDir(m_job.folder).filePath(runFolderName(m_job.folder, orderPart));
    // mkdir makes one level and fails when the parent is missing or the name exists. The run is
    // then skipped and not counted.
    if (!QDir().mkdir(runFolder))
        return;
    ++m_result.runs;

    const RunWindow window { r.start.date(), r.start.time(), r.end.date(), r.end.time() };
    const int year = r.start.part(TaskMoment::Year);
    const int month = r.start.part(TaskMoment::Month);
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (ng[s] <= 0)
            continue;
        m_host.step();
        // A run's pictures are all filed under its start month, also those taken after
        // midnight at the month's end.
        if (year > 0 && month > 0)
            copyStation(
                runFolder, s, monthPictureFolder(m_job.imageRoot, s, year, month), window, true);
        // The station's own folder is searched too, for the same time window, but its pictures do
        // not move the progress bar.
        copyStation(runFolder, s, stationPictureFolder(m_job.imageRoot, s), window, false);
    }
}

// Copies the pictures of one folder whose stamp lies in the run's window and whose result code is
// selected. A failed copy is not counted in the result, and the loop goes on.
void RecordExporter::copyStation(const QString& runFolder, int station, const QString& folder,
    const RunWindow& window, bool progress)
{
    const auto& list = m_pictures.pictures(folder);
    const auto [first, last] = PictureFolderIndex::window(list, window.from(), window.to());
    for (auto it = first; it != last; ++it) {
        m_host.step();
        const PictureName& p = it->stamp;
        if (!selectedKind(p.resultCode))
            continue;
        const QString target = QDir(runFolder).filePath(
            recordPictureName(station, p.year, p.monthDay, p.time, p.millisecond));
        if (copyFileReplacing(QDir(folder).filePath(it->name), target))
            ++m_result.pictures;
        // Failed copies advance the bar as well. With a total of 8, the third picture gives 37;
        // the cap at 100 covers folders that hold more pictures than were counted.
        if (progress && m_ngTotal > 0) {
            ++m_copied;
            m_host.setProgress(int(qMin<qint64>(100, m_copied * 100 / m_ngTotal)));
            m_host.processOneMessage();
        }
    }
}

} // namespace

// The zero padding keeps names in time order within a station: station 3, 2024, 105, 93007, 12
// gives 駒03_2024_0105_093007_012.jpg.
QString recordPictureName(int station, int year, int monthDay, int time, int sequence)
{
    return QString::asprintf(texts::kRecordPictureName, station, year, monthDay, time, sequence);
}

// With "A12" and "A12(1)" present the count is 2 and the name "A12(2)"; "A123" does not count,
// having no bracket. With "A12" and "A12(2)" the count is again 2, but that name is taken, so the
// result is "A12(3)".
QString runFolderName(const QString& workRecordFolder, const QString& orderPart)
{
    int count = 0;
    QDirIterator it(
        workRecordFolder, { orderPart + QLatin1Char('*') }, QDir::Dirs | QDir::NoDotAndDotDot);
    QSet<QString> taken;
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        // Folded because a file system that ignores case treats "a12" and "A12" as the same
        // folder.
        taken.insert(name.toCaseFolded());
        if (name.compare(orderPart, Qt::CaseInsensitive) == 0
            || (name.startsWith(orderPart, Qt::CaseInsensitive)
                && name.indexOf(QLatin1Char('('), 1) > 0))
            ++count;
    }
    auto nameFor = [&](int n) {
        return n == 0 ? orderPart : QStringLiteral("%1(%2)").arg(orderPart).arg(n);
    };
    // A name already taken by a folder that did not count moves on to the next number, so
    // that no run is left out.
    while (taken.contains(nameFor(count).toCaseFolded()))
        ++count;
    return nameFor(count);
}

// A new exporter for each call starts with empty caches, so task files changed since the last job
// are read again.
RecordExportResult exportRecords(const RecordExportJob& job, JobHost& host)
{
    return RecordExporter(job, host).run();
}

} // namespace k6::cmdproc
