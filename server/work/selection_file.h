#pragma once
// The job's stations kept from one start of the server to the next ("koma_wari_setting.txt"):
// UTF-16LE with a byte-order mark, "A" (a choice was made) or "0", then one digit per
// station 1..96, no separators and no line break.
#include "server/work/station_selection.h"

#include <QByteArray>
#include <QString>

namespace k6 {

inline constexpr char kSelectionFileName[] = "koma_wari_setting.txt";
constexpr int kSelectionFileChars = 1 + kLastStation; // marker + one flag per station

// The exact bytes of the file for the selection.
QByteArray encodeSelectionFile(const StationSelection& selection);
// The selection the file content restores: empty unless the content holds exactly the marker
// "A" and 96 digits "0"/"1". Any content is safe to pass.
StationSelection decodeSelectionFile(const QByteArray& content);

// Reads the file at start-up; a missing, short or malformed file gives an empty selection.
StationSelection ReadSelectionFile(const QString& path);
// Replaces the file; false (and the previous file kept) when it cannot be written.
bool WriteSelectionFile(const QString& path, const StationSelection& selection);

} // namespace k6
