#pragma once
// The NG pictures of a period copied into the work-record folder, one sub-folder "駒NN" per
// station, under names made of the picture's date, time and sequence number
// ("%04d_%04d_%06d_%03d.jpg"). Both programs run it for an operation-record export: K6_Server
// first (no progress, no cancel, every kind), then K6_cmd_proc for the same request; a station
// whose sub-folder already exists gets nothing more.
#include "common/core/job_host.h"

#include <QString>

namespace k6 {

struct NgCopyRequest {
    QString imageRoot; // DataRoot/Image
    QString targetFolder; // the work-record folder
    qint64 startDate = 0;
    qint64 startTime = 0;
    qint64 endDate = 0;
    qint64 endTime = 0;
    int station = 0; // 0 = all stations
    // The export program leaves out kind 0 and the kinds below -8; the server's own copy
    // takes every NG picture.
    bool kindTest = true;
};

// "駒%02d"
QString stationCopyFolderName(int station);
// "%04d_%04d_%06d_%03d.jpg": year, month-day, time, sequence number.
QString copiedPictureName(int year, int monthDay, int time, int sequence);

// Copies; returns the number of pictures copied.
int copyNgPictures(const NgCopyRequest& request, JobHost& host);

} // namespace k6
