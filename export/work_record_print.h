#pragma once
// CMD4: one run's work record, printed as the task file is read (head, times, one line per
// station record), followed per station by its registration picture and the run's pictures
// in three columns.
#include "common/core/running_time.h"
#include "common/core/task_record.h"
#include "export/print_metrics.h"
#include "export/run_pictures.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace k6 {

class PrintCanvas;

// The run as the text part read it: its window (0 where the file lacks a time) and its
// station table.
struct PrintedRun {
    cmdproc::RunWindow window;
    cmdproc::RunStationTable table;
    int y = 0; // where the text part left off on its last page
};

// One picture of a station as the picture part prints it.
struct PrintedPicture {
    int hour = 0, minute = 0, second = 0;
    QString caption; // by the picture's kind
    QString path; // the file; one that does not load leaves no trace
};

struct PrintStation {
    QImage reference; // the registration reference; null when there is none or it did not load
    std::vector<PrintedPicture> pictures; // in time order, the reference not among them
};

// The pictures of one station (1 to 99) within the run's window.
using PictureSource = std::function<PrintStation(int station, const PrintedRun& run)>;

// Draws the text part from the run's task file and returns the run it read. Only what the
// file holds is drawn: the date line and the five head lines once the start date was read,
// each time once its second was read, a line per station record.
PrintedRun printWorkRecordText(
    PrintCanvas& canvas, const WorkRecordMetrics& m, const TaskRecord& task);

// Draws the picture part, going on from where the text part left off.
void printWorkRecordPictures(PrintCanvas& canvas, const WorkRecordMetrics& m, const PrintedRun& run,
    const PictureSource& pictures);

// Both parts: the whole work record of one task file.
void printWorkRecord(PrintCanvas& canvas, const WorkRecordMetrics& m, const TaskRecord& task,
    const PictureSource& pictures);

// "hh:mm:ss"; a negative part is blanks (the minute of a start time as one blank).
QString clockText(int hour, int minute, int second, bool endTime);

} // namespace k6
