#pragma once
// The hand-over from K6_Server to K6_cmd_proc: one request file describing the job, and for
// list printing a list file with the history page's export lines. Both are UTF-8 with a
// byte-order mark; the request has no line ends, every field (the last one too) ended by
// U+0003.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace k6 {

enum class RequestKind {
    None = 0, // no readable request: no job
    NgSheets = 1, // CMD1: NG picture sheets of one run
    RecordExport = 2, // CMD2: records of a period
    NgCopy = 3, // CMD3: NG pictures of a period, per station
    PrintRun = 4, // CMD4: print one run's record
    PrintList = 5, // CMD5: print the list file
    Nothing = 6, // CMD6: read, no job
};

struct ExportRequest {
    RequestKind kind = RequestKind::None;
    int startDate = 0; // yyyymmdd
    int startTime = 0; // hhmmss
    int endDate = 0;
    int endTime = 0;
    int number = 0;
    QString text;
};

// A field longer than this makes the whole request unreadable (the writer never writes one).
inline constexpr int kMaxRequestFieldChars = 511;
// Longest line of the list file that a reader keeps.
inline constexpr int kMaxListLineChars = 255;

// The bytes of the request file: the mark, "CMD<k>", the four dates and times, the number and
// the text, each ended by U+0003. Control characters are dropped from the text: one inside
// would end the field early for the reader.
QByteArray encodeExportRequest(const ExportRequest& request);

enum class RequestRead {
    Ok, // request holds the job
    Unreadable, // a field too long: no job, the file is deleted as after a missing one
    BadHeader, // not "CMD" and a kind digit 1 to 6: no job, the file stays
};

// Reads request file bytes, with or without the mark. Fields missing at the end keep their
// defaults (0 and an empty text); numbers are the leading decimal integer of their field.
RequestRead decodeExportRequest(QByteArrayView bytes, ExportRequest* request);

// The list file: the mark, then every line ended by CR LF.
QByteArray encodeHistoryList(const QStringList& lines);
// Its lines as the print job reads them: UTF-8 with or without its mark, a line ends at LF (a
// CR before it is dropped, as text mode does), and a last line without LF is not a line. Lines
// are not cut: the writer never makes one longer than kMaxListLineChars, and a longer one is
// printed whole.
QStringList decodeHistoryList(QByteArrayView bytes);

// base = the application-data folder (or <current dir>/DATA when there is none).
QString requestFilePath(const QString& base); // .../Setting/cmd.txt
QString historyListFilePath(const QString& base); // .../Setting/cmd_rireki_list.txt
// documents/作業記録, where every export goes.
QString workRecordFolderIn(const QString& documents);

} // namespace k6
