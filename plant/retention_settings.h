#pragma once
// The maintenance program's configuration: "key = value" lines as the plant view's own file
// (UTF-8, or UTF-16 with its byte-order mark). Every key is required and none may be unknown: a
// misspelt key must not switch a kind of cleanup off without a word.
//
//   conninfo             = the plant database as its owner (libpq; no password in the file)
//   keep_pictures_months = 2 .. 600   NG and registration pictures: months kept, the current
//                                     month included (it and the one before are always kept)
//   keep_pictures_gb     = 0.001 .. 1000000  the size their tables may take (1 GB = 10^9 bytes)
//   keep_runs_years      = 1 .. 100   runs with their station counts
//   keep_log_years       = 1 .. 100   the operation log
#include <QByteArray>
#include <QString>

#include <optional>

namespace k6::plant {

struct RetentionSettings {
    int keepPicturesMonths = 0;
    QString keepPicturesGb; // as written, for the database's numeric
    qint64 keepPicturesBytes = 0;
    int keepRunsYears = 0;
    int keepLogYears = 0;
};

inline constexpr int kMinPictureMonths = 2;
inline constexpr int kMaxPictureMonths = 600;
inline constexpr int kMinYears = 1;
inline constexpr int kMaxYears = 100;

struct MaintenanceConfig {
    QString conninfo;
    RetentionSettings settings;
};

// "12", "0.5", "0.000123456" GB as bytes (1 GB = 10^9 bytes), at most nine decimals; nullopt
// outside 0.001 to 1000000.
std::optional<qint64> gigabytesToBytes(const QString& text);

// The configuration, or nullopt with *problem set to the one line that says what is wrong.
std::optional<MaintenanceConfig> parseMaintenanceConfig(const QByteArray& bytes, QString* problem);
std::optional<MaintenanceConfig> readMaintenanceConfig(const QString& path, QString* problem);

} // namespace k6::plant
