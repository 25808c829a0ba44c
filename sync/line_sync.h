#pragma once
// One line's DataRoot sent to the plant database: finished runs with their station counts,
// NG and registration pictures with their bytes, operation-log entries. Every row has a
// natural key (line + task file + version; line + picture name; line + log file + line number)
// that the table keeps unique: rows go by binary COPY. Pictures the database does not hold yet
// go straight into the line's own table of their month; where the table holds some of them
// already, or the month is one table for all lines under row-level security, and for the other
// rows, through a staging table and ON CONFLICT DO NOTHING, so sending again never doubles a
// row. What this object remembers between passes only spares work; what the database holds
// decides.
//
// Only what the line wrote, whole: files are read as regular files only, never through a
// link, and only inside the DataRoot's own Task, Image and Log folders; a picture goes only as
// one whole 320 x 240 JPEG, a run only with its values in range. Each file is recorded with
// its size and SHA-256 as sent; a file that changes afterwards is reported once and sent again:
// a picture's new version replaces the old one, a task file's is stored as the run's next
// version beside it.
#include "common/core/operation_log_reader.h"
#include "common/core/task_record.h"
#include "common/pg/pg_connection.h"
#include "sync/line_files.h"
#include "sync/picture_read_ahead.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace k6::sync {

class SyncProgress;

struct PassResult {
    bool databaseFailed = false; // the database went away or refused a statement
    QString failure; // its message
    bool complete = true; // nothing left behind (no unreadable file, nothing still settling)
    bool refused = false; // the database refuses this PC as the line (failure says why)
    qint64 runs = 0, pictures = 0, pictureBytes = 0, logEntries = 0; // rows sent in this pass
    qint64 changedFiles = 0; // of them, new versions of files sent before
};

class LineSync {
public:
    using Reporter = std::function<void(const QString&)>;

    // settleMs: task and log files changed more recently than this are left for a later pass
    // (a file the line is still writing; pictures are renamed into place whole and never
    // wait); 0 takes everything as it is. identity: the
    // DataRoot's (Setting/line_identity.txt); renameFrom: the line's former name, or empty.
    LineSync(QString dataRoot, QString lineName, qint64 settleMs, Reporter report,
        QString identity = {}, QString renameFrom = {});
    ~LineSync();

    // One pass over the DataRoot. Call with an open connection; after databaseFailed, close
    // it and call again with a new one (what was committed stays known).
    PassResult pass(PgConnection& db);

    // Shows the files looked at and the rows sent as the pass goes (a first fill takes long).
    void setProgress(SyncProgress* progress) { m_progress = progress; }

    // Batch limits, for tests and the benchmark.
    void setPictureBatch(int rows, qint64 bytes)
    {
        m_pictureRows = rows;
        m_pictureBytes = bytes;
    }

private:
    // A file as the database holds it: its version when it was read, its hash, and for a run
    // the version number of the run.
    struct SentFile {
        FileVersion file;
        QByteArray sha256; // empty for a row sent before hashes were kept
        int version = 1;
        QString legacyKey; // a run sent before hashes were kept: its end, sheets and NG
        bool sameFile(const FileVersion& v) const;
    };
    struct FolderState {
        qint64 changedNs = -1; // the folder's change time when it was last found complete
        bool complete = false;
        bool loaded = false; // known holds what the database has of this folder
        // A file changed in place leaves its folder's time as it was: the files of a folder
        // are looked at one by one until this long after the newest change among them.
        qint64 watchUntilNs = 0;
        QHash<QString, SentFile> known;
        QHash<QString, FileVersion> refused; // name -> the version that failed the checks
        bool databaseRefused = false; // the database refused a picture of it in this pass
    };
    struct LogState {
        qint64 size = -1; // size when all of it was sent
        int lastLine = 0; // highest line number the database holds
        int heldLine = 0; // the first line the database refused in this reading, or 0
    };

    struct FinishedRun;
    struct PictureRow;

    bool start(PgConnection& db, PassResult& r);
    bool loadKnownRuns(PgConnection& db, PassResult& r);
    // The canonical Task, Image and Log/Master folders: nothing outside them is read.
    void findAreas();

    bool syncRuns(PgConnection& db, PassResult& r);
    // The run of a task file that is settled, readable, has its end section, is new or has
    // changed since it was sent, and passes the checks.
    std::optional<FinishedRun> finishedRun(
        const QString& path, const QString& name, SentFile* known, PassResult& r);
    // The runs and their stations in one transaction; the batch is emptied.
    bool sendRuns(PgConnection& db, std::vector<FinishedRun>& batch, PassResult& r);
    // batch[from, to) and their stations in one transaction.
    bool insertRuns(
        PgConnection& db, const std::vector<FinishedRun>& batch, size_t from, size_t to);

    bool syncPictures(PgConnection& db, PassResult& r);
    bool syncPictureFolder(PgConnection& db, const QString& folder, PassResult& r);
    void forgetIdleFolder(FolderState& st, qint64 changedNs);
    // The folder's pictures: names of ours with a real moment, regular files, with versions.
    std::vector<PictureRow> folderPictures(const QString& folder);
    bool loadKnownPictures(
        PgConnection& db, const std::vector<PictureRow>& pictures, FolderState& st, PassResult& r);
    // The bytes of a picture read that pass the checks, its hash set; nullopt otherwise (a
    // refused version is recorded and reported once; *complete cleared when it is worth
    // another try).
    std::optional<QByteArray> takePicture(const QString& path, PictureReadAhead::Picture read,
        PictureRow& p, FolderState& st, bool* complete);
    // The batch in one COPY; a picture the table refuses is reported and left for the next
    // pass. The batch is emptied. more: the folder has further pictures to read, and the
    // database may finish this batch meanwhile.
    // rows: the batch's COPY data when it is made already (one month's pictures).
    bool sendPictures(PgConnection& db, std::vector<PictureRow>& batch, const QString& folder,
        PassResult& r, bool more = false, const QByteArray& rows = {});
    // Pictures of one month in one COPY (async: left for the database to finish); ready: their
    // COPY data, or empty to make it here.
    bool sendMonth(PgConnection& db, std::vector<PictureRow>& part, const QString& folder,
        PassResult& r, bool async, const QByteArray& ready = {});
    // The last pictures of the folder before, held until the next one is looked at.
    bool sendHeld(PgConnection& db, PassResult& r, bool async);
    // Waits for the batch the database is still finishing and takes note of it.
    bool finishPictures(PgConnection& db, PassResult& r);
    QByteArray pictureRows(const std::vector<PictureRow>& batch, size_t from, size_t to) const;
    void pictureSent(const PictureRow& p, FolderState& st, PassResult& r);
    // Each picture alone after the table refused their batch.
    bool sendPicturesOneByOne(PgConnection& db, std::vector<PictureRow>& batch,
        const QByteArray& table, const QString& folder, PassResult& r);
    // A picture whose file changed after it was sent: its new version in place of the old.
    // *stale when the database no longer holds the old version this process knew of.
    bool replacePicture(PgConnection& db, const QString& folder, PictureRow& p, const SentFile& old,
        FolderState& st, bool* stale, PassResult& r);
    struct LogRow;
    bool syncLog(PgConnection& db, PassResult& r);
    // The new entries of one day file (rel: its path under Log/Master).
    bool syncLogFile(
        PgConnection& db, const OperationLogFile& file, const QString& rel, PassResult& r);
    // The rows in one COPY; an entry the table refuses holds the file back for the next pass.
    // The rows are emptied.
    bool sendLogRows(PgConnection& db, const QString& rel, std::vector<LogRow>& rows, LogState& st,
        PassResult& r);
    // The month's picture partition; *table: the line's own table of it, or empty where the
    // month is one table for all lines.
    bool ensureMonth(PgConnection& db, const QDate& day, QByteArray* table, PassResult& r);
    bool fail(PgConnection& db, PassResult& r);
    void noteProgress(const PassResult& r, qint64 files, qint64 bytes);
    void reportOnce(const QString& path, const QString& text);
    bool settled(qint64 changedNs) const;
    void noteNewest(const QDateTime& t);
    // False (reported once) for a folder that a link leads out of its area.
    bool folderInArea(const QString& folder, const QString& area);

    QString m_dataRoot;
    QString m_line;
    qint64 m_settleMs;
    Reporter m_report;
    QString m_identity;
    QString m_renameFrom;
    int m_pictureRows = 2000;
    qint64 m_pictureBytes = 8 << 20;
    qint64 m_batchBytes = 0; // the size of the pass's next batch, growing to m_pictureBytes

    int m_lineId = 0;
    bool m_started = false;
    qint64 m_nowNs = 0;
    QDateTime m_lineNow; // the line's clock at the start of the pass
    bool m_sweep = false; // this pass looks at every file of every folder
    qint64 m_nextSweepNs = 0;
    QString m_taskArea, m_imageArea, m_logArea;
    QHash<QString, bool> m_folderInArea; // of this pass
    QDateTime m_newest;
    QHash<QString, SentFile> m_runsKnown; // by task file name: the newest version sent
    QHash<QString, FileVersion> m_unfinished; // path -> version of task files without an end
    QHash<QString, FileVersion> m_refusedRuns; // path -> version that failed the checks
    QHash<QString, FolderState> m_folders;
    QHash<QString, LogState> m_logs; // by path relative to Log/Master
    QHash<int, QByteArray> m_monthTables; // YYYYMM -> the line's table of the month, or empty
    QSet<QString> m_reported; // paths already reported as unreadable
    // Picture folders looked at since the last commit that waited for the disk.
    QSet<QString> m_notDurable;
    // The batch the database is still taking (its COPY, or its INSERT and COMMIT), its folder
    // and the line's table it goes to. Folders are named, not pointed at: m_folders may grow.
    std::vector<PictureRow> m_inFlight;
    QString m_inFlightFolder;
    QByteArray m_inFlightTable;
    // A folder's last pictures, sent once the next folder is looked at.
    std::vector<PictureRow> m_held;
    QString m_heldFolder;
    QByteArray m_heldRows; // their COPY data, made while the next folder is listed
    SyncProgress* m_progress = nullptr;
    qint64 m_progressRows = 0; // rows of the pass already shown
};

} // namespace k6::sync
