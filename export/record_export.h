#pragma once
// CMD2: for every run of a customer (or of every customer) within the period that had NG
// sheets, a folder named after its order number in the work-record folder, holding the run's
// NG pictures under readable names.
#include "common/core/job_host.h"

#include <QString>

namespace k6::cmdproc {

struct RecordExportJob {
    QString taskRoot; // DataRoot/Task
    QString corporationFolder; // DataRoot/Task/Corporation
    QString imageRoot; // DataRoot/Image
    QString folder; // the work-record folder
    qint64 startDate = 0; // the period, yyyymmdd
    qint64 endDate = 0;
    QString customer; // empty = every customer
};

struct RecordExportResult {
    int runs = 0; // run folders made
    int pictures = 0; // pictures copied
};

RecordExportResult exportRecords(const RecordExportJob& job, JobHost& host);

// The run folder's name for an order number: the number itself when no folder of the
// work-record folder counts for it, else "<order>(n)" with n the count. A folder counts when
// its name is the order number, or begins with it and holds "(" after its first character.
QString runFolderName(const QString& workRecordFolder, const QString& orderPart);

// "駒%02d_%04d_%04d_%06d_%03d.jpg"
QString recordPictureName(int station, int year, int monthDay, int time, int sequence);

} // namespace k6::cmdproc
