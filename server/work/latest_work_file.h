#pragma once
// "sagyo_info_latest.log" in the Task folder: the last registered job, read back at start-up.
// 14 fields, each ended by U+0003: customer, order, product, operator, copies number, work
// year, month, day, registration year, month, day, hour, minute, second.
#include "server/work/work_info.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace k6 {

inline constexpr char kLatestWorkFileName[] = "sagyo_info_latest.log";
// The restore looks at no more than this many bytes; a job takes a few hundred.
constexpr qsizetype kLatestWorkReadLimit = 1 << 20;

QString latestWorkFilePath(const QString& taskFolder);

QByteArray encodeLatestWorkFile(const WorkInfo& work);
// Replaces the file; false (and the previous file kept) when it cannot be written.
bool writeLatestWorkFile(const QString& path, const WorkInfo& work);

// What the start-up takes from the file content: fields 0, 1, 2 and 4 (copies without ",")
// into customer, order, product and copies, each only when not empty; reading ends after the
// seventh U+0003. The operator is emptied; nothing else changes. Any bytes are safe.
void applyLatestWorkFile(WorkInfo& work, QByteArrayView content);

} // namespace k6
