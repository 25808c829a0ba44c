#pragma once
// The bulk parameter entry ("一括設定") kept from one run of the server to the next
// ("setting.log"): 14 plain bytes, each parameter's value byte followed by 0xFF.
#include "server/shell/station_table.h"

#include <QByteArray>
#include <QString>

namespace k6 {

inline constexpr char kSettingsFileName[] = "setting.log";
constexpr int kSettingsFileBytes = 2 * StationParameters::kCount;
constexpr unsigned char kSettingsSeparator = 0xFF;

// The bytes written for the parameters, each clamped to what the file holds.
QByteArray encodeSettings(const StationParameters& params);
// Reads the bytes as start-up does: a value byte is held until a 0xFF ends its field; fields
// that are not ended, or ended without a value, keep the defaults.
StationParameters decodeSettings(const QByteArray& bytes);

// The bulk entry at start-up: the defaults when the folder is not ready or there is no
// readable file of that name (a directory of that name does not count).
StationParameters LoadSettings(bool folderReady, const QString& path);
// Writes the bulk entry at exit. False when the folder is not ready or the file cannot be
// written; the previous file is then kept.
bool SaveSettings(bool folderReady, const QString& path, const StationParameters& params);

} // namespace k6
