// Spaceguard's purge walk, timed beside a plain loop doing the same work in the same run:
// - 13 years with nothing to delete: the walk's 100 stations x 3 existence tests per month
//   and its event-loop passes, against a plain loop of stat() over the same paths;
// - 10 years of month folders to delete (4 stations' image and log folders and the task
//   folder, one file each): the walk moving them to the trash and emptying it of them,
//   against a plain loop of QFile::moveToTrash and removing the trashed entries.
// Runs in a private HOME / XDG_DATA_HOME; prints the median of several runs and the ratio.
#include "tools/purge/history_purge.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <vector>

using namespace k6::purge;

namespace {

constexpr int kRuns = 3;
const int kStations[] = { 1, 24, 57, 96 };

QString monthPath(const QString& root, const char* area, int k, int y, int m)
{
    return k ? root + QString::asprintf("/%s/%02d/%04d/%02d", area, k, y, m)
             : root + QString::asprintf("/%s/%04d/%02d", area, y, m);
}

QStringList makeHistory(const QString& root, int firstYear, int years)
{
    QStringList made;
    for (int y = firstYear; y < firstYear + years; ++y)
        for (int m = 1; m <= 12; ++m) {
            for (int k : kStations) {
                made << monthPath(root, "Image", k, y, m) << monthPath(root, "Log", k, y, m);
            }
            made << monthPath(root, "Task", 0, y, m);
        }
    for (const QString& folder : made) {
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/error_1.jpg"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(4096, 'x'));
    }
    return made;
}

void pumpOne()
{
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        d->processEvents(QEventLoop::AllEvents);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times `work` kRuns times, each after an untimed `prepare`.
double timeMs(const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

void report(const char* what, double walk, double plain)
{
    std::printf("%-44s walk %9.2f ms   plain loop %9.2f ms   ratio %5.2f\n", what, walk, plain,
        plain > 0 ? walk / plain : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    const QString root = home.filePath(QStringLiteral("data/ORVEL/TM35K6"));
    const QString trash = home.filePath(QStringLiteral("data/Trash"));
    for (const char* area : { "Image", "Log", "Task" })
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(area));

    HistoryPurge::Hooks hooks;
    hooks.pumpOne = pumpOne;

    // 13 years, nothing there.
    const YearMonth thirteen { 2025, 12 };
    int found = 0;
    const double walkEmpty = timeMs([] {},
        [&] {
            HistoryPurge purge(root, hooks);
            purge.run(thirteen);
            found += purge.deletions();
        });
    const double plainEmpty = timeMs([] {},
        [&] {
            struct stat st;
            for (int y = 2013; y <= 2025; ++y)
                for (int m = 1; m <= 12; ++m)
                    for (int k = 1; k <= 100; ++k)
                        for (const QString& p :
                            { monthPath(root, "Image", k, y, m), monthPath(root, "Log", k, y, m),
                                monthPath(root, "Task", 0, y, m) })
                            found += ::stat(QFile::encodeName(p).constData(), &st) == 0;
        });
    report("13 years, nothing to delete (46,800 tests)", walkEmpty, plainEmpty);

    // 10 years of month folders, the rest of the 13 years walked as well.
    QStringList made;
    int deleted = 0;
    const double walkDelete = timeMs([&] { made = makeHistory(root, 2013, 10); },
        [&] {
            HistoryPurge purge(root, hooks);
            purge.run({ 2022, 12 });
            deleted = purge.deletions();
        });
    const double plainDelete = timeMs([&] { made = makeHistory(root, 2013, 10); },
        [&] {
            for (const QString& folder : made)
                QFile::moveToTrash(folder);
            for (const QString& name :
                QDir(trash + QStringLiteral("/files"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                QDir(trash + QStringLiteral("/files/") + name).removeRecursively();
                QFile::remove(
                    trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
            }
        });
    char what[64];
    std::snprintf(what, sizeof what, "10 years, %d month folders to delete", int(made.size()));
    report(what, walkDelete, plainDelete);
    if (found != 0 || deleted != made.size()) {
        std::fprintf(stderr, "purge_bench: unexpected result (found %d, deleted %d of %d)\n", found,
            deleted, int(made.size()));
        return 1;
    }
    return 0;
}
