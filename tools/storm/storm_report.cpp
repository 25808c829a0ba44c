// Reads what one storm left behind and prints its table: per station the sheets and NG sheets
// the simulated units sent, the counts of the run's task file and the NG pictures on disk,
// the pictures that do not decode, the memory of K6_Server after warm-up and at the end, and
// whether a fresh unit was still greeted. Exit status 1 when a station whose units lose
// nothing by design was counted differently, a picture is broken, or memory grew too much.
// Sheets sent with a part left out count as the server counts them: from their first part.
// With --print-task FILE it prints that task file instead, for the scripts that need a run's
// times or counts.
#include "common/core/regular_file.h"
#include "common/core/task_record.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

constexpr qint64 kGrowthLimitKb = 1024;
// Far more than a task file or a simulator's log of a storm holds.
constexpr qint64 kReadLimit = 256 * 1024 * 1024;

struct Station {
    QString mode = QStringLiteral("-");
    qint64 sent = 0, sentNg = 0; // whole and with a part left out
    qint64 partial = 0; // of sent, those with a part left out
    qint64 expected = 0, expectedNg = 0; // what the server counts of them
    qint64 counted = -1, countedNg = -1; // -1: not in the task file
    qint64 jpegs = 0;
};

// "1-8,12": the stations of a group.
QList<int> stationList(const QString& text)
{
    QList<int> out;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        const int from = ends.first().toInt();
        const int to = ends.last().toInt();
        for (int s = from; s <= to && s - from < 100; ++s)
            out.append(s);
    }
    return out;
}

// The stations' counts of a finished run, as the programs read its task file.
void readTaskCounts(const QString& path, QMap<int, Station>& stations)
{
    const k6::TaskRecord task = k6::readTaskFile(path);
    if (!task.hasEndSection)
        return;
    for (const k6::TaskStation& s : task.stations) {
        stations[s.station].counted = s.inspected;
        stations[s.station].countedNg = s.ng;
    }
}

// --print-task FILE: the task file as the programs read it, for the scripts (one item a line:
// the head fields, "start" and "end" with the date yyyymmdd and the time hhmmss when the file
// has that section, and "station" with its number, inspected and NG count).
void printTask(const QString& path)
{
    const k6::TaskRecord t = k6::readTaskFile(path);
    QTextStream out(stdout);
    out << "readable " << (t.readable ? 1 : 0) << '\n';
    const char* names[] = { "customer", "order", "product", "operator", "copies" };
    for (int i = 0; i < k6::TaskRecord::kTextFields; ++i)
        out << names[i] << ' ' << t.head[size_t(i)] << '\n';
    const auto moment = [](const k6::TaskMoment& m) {
        return QString::asprintf("%08lld %06lld", m.date(), m.time());
    };
    if (t.hasStartSection)
        out << "start " << moment(t.start) << '\n';
    if (t.hasEndSection)
        out << "end " << moment(t.end) << '\n';
    for (const k6::TaskStation& s : t.stations)
        out << "station " << s.station << ' ' << s.inspected << ' ' << s.ng << '\n';
}

// A whole JPEG: begins with SOI, ends with EOI and decodes to the unit's picture size.
bool jpegWhole(const QString& path)
{
    const std::optional<QByteArray> read = k6::readRegularFile(path, k6::kPictureReadLimit);
    if (!read)
        return false;
    const QByteArray& bytes = *read;
    if (bytes.size() < 4 || !bytes.startsWith("\xFF\xD8") || !bytes.endsWith("\xFF\xD9"))
        return false;
    QImage image;
    return image.loadFromData(bytes, "JPG") && image.size() == QSize(320, 240);
}

QString grouped(qint64 v)
{
    QString digits = QString::number(v < 0 ? -v : v);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return v < 0 ? QStringLiteral("-") + digits : digits;
}

// What the storm's scripts tell the report.
struct Inputs {
    QString dataRoot, task;
    std::optional<QString> printTask; // --print-task: that file alone
    QStringList sentLogs;
    QStringList lossy; // modes whose units lose sheets by design
    qint64 rssWarm = -1, rssEnd = -1;
    QString fresh = QStringLiteral("no");
};

// The command line into inputs, and each group's fault mode onto its stations; a bad command
// line ends the program here, with the reason.
Inputs parseCommandLine(const QCoreApplication& app, QMap<int, Station>& stations)
{
    enum Option { Data, Task, Sent, Group, Lossy, RssWarm, RssEnd, Fresh, PrintTask };
    const struct {
        const char* name;
        const char* description;
        const char* valueName;
    } table[] = {
        { "data", "the storm's data root", "DIR" },
        { "task", "the run's task file", "FILE" },
        { "sent", "a simulator's output (repeated)", "LOG" },
        { "group", "the fault mode of stations (repeated)", "MODE=STATIONS" },
        { "lossy", "a mode whose units lose sheets by design (repeated)", "MODE" },
        { "rss-warm", "K6_Server's memory after warm-up", "KB" },
        { "rss-end", "K6_Server's memory at the end", "KB" },
        { "fresh", "whether a fresh unit was greeted", "yes|no" },
        { "print-task", "print a task file as the programs read it, and nothing else", "FILE" },
    };
    QList<QCommandLineOption> options;
    for (const auto& o : table)
        options.append(QCommandLineOption(QString::fromUtf8(o.name),
            QString::fromUtf8(o.description), QString::fromUtf8(o.valueName)));
    QCommandLineParser parser;
    parser.addOptions(options);
    parser.process(app);

    Inputs in;
    if (parser.isSet(options[PrintTask]))
        in.printTask = parser.value(options[PrintTask]);
    in.dataRoot = parser.value(options[Data]);
    in.task = parser.value(options[Task]);
    in.sentLogs = parser.values(options[Sent]);
    for (const QString& value : parser.values(options[Group])) {
        const QString mode = value.section(u'=', 0, 0);
        for (int s : stationList(value.section(u'=', 1)))
            stations[s].mode = mode;
    }
    in.lossy = parser.values(options[Lossy]);
    if (parser.isSet(options[RssWarm]))
        in.rssWarm = parser.value(options[RssWarm]).toLongLong();
    if (parser.isSet(options[RssEnd]))
        in.rssEnd = parser.value(options[RssEnd]).toLongLong();
    if (parser.isSet(options[Fresh]))
        in.fresh = parser.value(options[Fresh]);
    return in;
}

// The sheets each simulator says it sent, and what the server counts of them.
void readSentLogs(const QStringList& sentLogs, QMap<int, Station>& stations)
{
    static const QRegularExpression summary(
        QStringLiteral("station (\\d+) sent (\\d+) sheets (\\d+) ng(?:, (\\d+) sheets (\\d+) ng "
                       "with part (\\d+) dropped)?"));
    for (const QString& log : sentLogs) {
        const std::optional<QByteArray> text = k6::readRegularFile(log, kReadLimit);
        if (!text)
            continue;
        for (auto it = summary.globalMatch(QString::fromUtf8(*text)); it.hasNext();) {
            const auto m = it.next();
            Station& st = stations[m.captured(1).toInt()];
            const qint64 whole = m.captured(2).toLongLong();
            const qint64 wholeNg = m.captured(3).toLongLong();
            const qint64 partial = m.captured(4).toLongLong();
            const qint64 partialNg = m.captured(5).toLongLong();
            st.sent += whole + partial;
            st.sentNg += wholeNg + partialNg;
            st.partial += partial;
            st.expected += whole;
            st.expectedNg += wholeNg;
            // The server counts a sheet from its first part.
            if (m.captured(6).toInt() != 1) {
                st.expected += partial;
                st.expectedNg += partialNg;
            }
        }
    }
}

struct Pictures {
    qint64 jpegs = 0;
    QStringList broken;
};

// Every picture under the data root, whole or not; the NG pictures counted per station.
Pictures checkPictures(const QString& dataRoot, QMap<int, Station>& stations)
{
    Pictures out;
    static const QRegularExpression ngName(QStringLiteral("^error_(\\d+)_.*\\.jpg$"));
    QDirIterator it(dataRoot + QStringLiteral("/Image"), { QStringLiteral("*.jpg") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++out.jpegs;
        if (!jpegWhole(path))
            out.broken.append(path);
        const auto m = ngName.match(it.fileName());
        if (m.hasMatch())
            ++stations[m.captured(1).toInt()].jpegs;
    }
    return out;
}

// The table of stations, those of lossy modes apart; a station counted differently fails.
void printStations(
    const QMap<int, Station>& stations, const QStringList& lossy, QStringList& failures)
{
    std::printf("%-7s %-10s %12s %12s %9s %10s %9s  %s\n", "station", "mode", "sheets sent",
        "task count", "NG sent", "task NG", "NG JPEGs", "");
    for (const bool apart : { false, true }) {
        if (apart)
            std::printf("-- reported apart (their units lose sheets by design):\n");
        for (auto s = stations.cbegin(); s != stations.cend(); ++s) {
            const Station& st = s.value();
            if (lossy.contains(st.mode) != apart)
                continue;
            const bool same = st.counted == st.expected && st.countedNg == st.expectedNg;
            QStringList note;
            if (st.partial > 0)
                note.append(QStringLiteral("%1 with a part left out").arg(grouped(st.partial)));
            if (!apart && !same) {
                note.append(QStringLiteral("COUNTS DIFFER"));
                failures.append(QStringLiteral("counts of station %1").arg(s.key()));
            }
            std::printf("%02d      %-10s %12s %12s %9s %10s %9s  %s\n", s.key(),
                qPrintable(st.mode), qPrintable(grouped(st.sent)),
                qPrintable(st.counted < 0 ? QStringLiteral("none") : grouped(st.counted)),
                qPrintable(grouped(st.sentNg)),
                qPrintable(st.countedNg < 0 ? QStringLiteral("none") : grouped(st.countedNg)),
                qPrintable(grouped(st.jpegs)), qPrintable(note.join(QStringLiteral("; "))));
        }
    }
}

void printPictures(const Pictures& pictures, QStringList& failures)
{
    std::printf("JPEG files: %s, broken: %lld\n", qPrintable(grouped(pictures.jpegs)),
        static_cast<long long>(pictures.broken.size()));
    for (const QString& path : pictures.broken.mid(0, 10))
        std::printf("  broken: %s\n", qPrintable(path));
    if (!pictures.broken.isEmpty())
        failures.append(QStringLiteral("%1 broken JPEG files").arg(pictures.broken.size()));
}

// K6_Server's memory growth from warm-up to the end, against its limit.
void printMemory(qint64 rssWarm, qint64 rssEnd, QStringList& failures)
{
    const qint64 growth = rssWarm >= 0 && rssEnd >= 0 ? rssEnd - rssWarm : 0;
    std::printf("K6_Server RSS after warm-up %s kB, at the end %s kB, growth %s kB (limit %s)\n",
        qPrintable(grouped(rssWarm)), qPrintable(grouped(rssEnd)), qPrintable(grouped(growth)),
        qPrintable(grouped(kGrowthLimitKb)));
    if (rssWarm < 0 || rssEnd < 0)
        failures.append(QStringLiteral("no memory figures"));
    else if (growth > kGrowthLimitKb)
        failures.append(QStringLiteral("memory grew by %1 kB").arg(growth));
}

void printFreshUnit(const QString& fresh, QStringList& failures)
{
    std::printf("fresh unit greeted at the end: %s\n", qPrintable(fresh));
    if (fresh != QLatin1String("yes"))
        failures.append(QStringLiteral("a fresh unit was not greeted"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QMap<int, Station> stations;
    const Inputs in = parseCommandLine(app, stations);
    if (in.printTask) {
        printTask(*in.printTask);
        return 0;
    }
    readSentLogs(in.sentLogs, stations);
    if (!in.task.isEmpty())
        readTaskCounts(in.task, stations);
    const Pictures pictures = checkPictures(in.dataRoot, stations);

    QStringList failures;
    printStations(stations, in.lossy, failures);
    printPictures(pictures, failures);
    printMemory(in.rssWarm, in.rssEnd, failures);
    printFreshUnit(in.fresh, failures);
    if (in.task.isEmpty())
        failures.append(QStringLiteral("no task file"));
    std::printf("storm: %s\n",
        failures.isEmpty() ? "PASS" : qPrintable(QStringLiteral("FAIL: ") + failures.join(u", ")));
    return failures.isEmpty() ? 0 : 1;
}
