/*
 * Counts what there is to do, adds up what has been done and turns the two into progress texts.
 * Callers pass increments to add(), which feed both the overall figures and those of the current
 * step. On a terminal add() redraws one line at intervals; elsewhere nothing is written until a
 * named step closes. finish() must come last, since it writes the final figures that the redraw
 * limit may have held back.
 */
#include "sync/sync_progress.h"

#include "common/core/count_text.h"
#include "common/core/operation_log_reader.h"
#include "common/core/picture_name.h"
#include "common/core/run_pictures.h"
#include "common/core/task_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
// Windows' C runtime has these two POSIX functions under names with a leading underscore.
#define K6_ISATTY _isatty
#define K6_FILENO _fileno
#else
#include <unistd.h>
#define K6_ISATTY isatty
#define K6_FILENO fileno
#endif

namespace k6::sync {

namespace {

constexpr qint64 kShowEveryMs = 1000;

// Decimal megabytes, not 1024-based: 12,500,000 bytes give "12.5".
QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1e6, 'f', 1);
}

// Hours appear only from 3600 s on: 3725 gives "1:02:05", 65 gives "1:05" and 9 gives "0:09".
QString duration(qint64 seconds)
{
    if (seconds >= 3600)
        return QString::asprintf(
            "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
}

} // namespace

DataRootTotals dataRootTotals(const QString& dataRoot)
{
    DataRootTotals t;
    const QDir root(dataRoot);
    // Task files add to the count but not to the bytes, so t.bytes covers pictures and operation
    // logs only.
    t.files += allTaskFiles(root.filePath(QStringLiteral("Task"))).size();
    for (const QString& folder : allPictureFolders(root.filePath(QStringLiteral("Image")))) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo& e : entries) {
            if (splitPictureName(e.fileName())) {
                ++t.files;
                t.bytes += e.size();
            }
        }
    }
    const QString master = root.filePath(QStringLiteral("Log/Master"));
    for (const OperationLogFile& f : oplog::filesOfPeriod(master, 19700101, 20691231)) {
        ++t.files;
        t.bytes += QFileInfo(f.path).size();
    }
    return t;
}

QString progressText(const ProgressFigures& f)
{
    QStringList parts;
    parts << (f.totalFiles >= 0 ? QStringLiteral("%1 of %2 files")
                                      .arg(groupedCount(f.files), groupedCount(f.totalFiles))
                                : QStringLiteral("%1 files").arg(groupedCount(f.files)));
    parts << QStringLiteral("%1 rows").arg(groupedCount(f.rows));
    parts << (f.totalBytes >= 0
            ? QStringLiteral("%1 of %2 MB").arg(megabytes(f.bytes), megabytes(f.totalBytes))
            : QStringLiteral("%1 MB").arg(megabytes(f.bytes)));
    // No time passed means no rate, and a division by zero below.
    if (f.elapsedMs > 0) {
        const double perSecond = double(f.bytes) * 1000.0 / double(f.elapsedMs);
        parts << QStringLiteral("%1 MB/s").arg(QString::number(perSecond / 1e6, 'f', 1));
        // What is left at the rate so far: by bytes when they are known, else by files.
        double left = -1;
        // With 12.5 of 40.0 MB done in 5 s the rate is 2.5 MB/s, and 27.5 MB take 11 s more.
        // Before the first byte is done, or with no bytes in all, files decide: 25 of 100 in 10 s
        // leave 30 s. The max() holds the estimate at zero when more was done than was counted
        // beforehand.
        if (f.totalBytes > 0 && f.bytes > 0)
            left = double(std::max<qint64>(0, f.totalBytes - f.bytes)) / perSecond;
        else if (f.totalFiles > 0 && f.files > 0)
            left = double(std::max<qint64>(0, f.totalFiles - f.files)) * double(f.elapsedMs)
                / 1000.0 / double(f.files);
        if (left >= 0)
            parts << QStringLiteral("%1 left").arg(duration(qint64(left + 0.5)));
    }
    return parts.join(QStringLiteral(", "));
}

SyncProgress::SyncProgress(QString prefix, bool terminal, Writer write, Clock clock)
    : m_prefix(std::move(prefix))
    , m_terminal(terminal)
    , m_write(std::move(write))
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        // The timer must outlive the constructor and std::function needs a copyable callable, so
        // the lambda shares ownership of it.
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
    m_startMs = m_clock();
}

SyncProgress SyncProgress::toStandardOutput(const QString& prefix)
{
    const bool terminal = K6_ISATTY(K6_FILENO(stdout));
    return SyncProgress(prefix, terminal, [](const QByteArray& bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        // The terminal's line has no newline while it is being rewritten, so without the flush it
        // could sit in the stdio buffer.
        std::fflush(stdout);
    });
}

ProgressFigures SyncProgress::figures() const
{
    // m_done never holds the elapsed time; it is worked out afresh in this copy on each call.
    ProgressFigures f = m_done;
    f.elapsedMs = m_clock() - m_startMs;
    return f;
}

void SyncProgress::setTotal(qint64 files, qint64 bytes)
{
    m_done.totalFiles = files;
    m_done.totalBytes = bytes;
}

void SyncProgress::step(const QString& name)
{
    // Must run before the new name is stored, because it reports under the old one.
    closeStep();
    m_step = name;
}

void SyncProgress::add(qint64 files, qint64 rows, qint64 bytes)
{
    m_done.files += files;
    m_done.rows += rows;
    m_done.bytes += bytes;
    m_stepFiles += files;
    m_stepRows += rows;
    m_stepBytes += bytes;
    if (!m_terminal)
        return;
    const qint64 now = m_clock();
    // The first call shows at once, as -1 means nothing was shown yet. After a text at 200 ms, a
    // call at 900 is skipped and one at 1200 is shown; the skipped amounts are already in m_done.
    if (m_lastShownMs >= 0 && now - m_lastShownMs < kShowEveryMs)
        return;
    m_lastShownMs = now;
    m_write("\r" + terminalLine().toLocal8Bit());
    m_lineOpen = true;
}

QString SyncProgress::terminalLine() const
{
    // Rewritten in place, so it must not wrap on an 80-column terminal: without the program's
    // name, at most 79 characters, the spaces wiping out a longer text shown before.
    QString prefix = m_prefix;
    // 9 is the length of "k6_sync: ", so "k6_sync: send" becomes "send".
    if (prefix.startsWith(QStringLiteral("k6_sync: ")))
        prefix = prefix.mid(9);
    return QStringLiteral("%1: %2")
        .arg(prefix, progressText(figures()))
        .leftJustified(79, u' ', true);
}

void SyncProgress::closeStep()
{
    if (m_step.isEmpty())
        return;
    if (!m_terminal) {
        // All six texts go into a single arg() call, so a "%1" inside a step's name is not taken
        // for a placeholder.
        m_write(QStringLiteral("%1: %2: %3 files, %4 rows, %5 MB; in all %6\n")
                    .arg(m_prefix, m_step, groupedCount(m_stepFiles), groupedCount(m_stepRows),
                        megabytes(m_stepBytes), progressText(figures()))
                    .toLocal8Bit());
    }
    m_step.clear();
    m_stepFiles = m_stepRows = m_stepBytes = 0;
}

// A second call writes nothing: the step's name is cleared and the line no longer open.
void SyncProgress::finish()
{
    closeStep();
    if (m_terminal && m_lineOpen) {
        m_write("\r" + terminalLine().toLocal8Bit() + "\n");
        m_lineOpen = false;
    }
}

} // namespace k6::sync
