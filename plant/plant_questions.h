#pragma once
// The questions a supervisor or a quality office asks after "which runs, how many NG": which
// station and which kind of fault (NG by cause), when (NG over time, a run along its running
// time), what the pictures show (by station and time, each NG picture beside the registration
// picture in force), what the operator did (the operation log), and the records to hand on
// (the runs table, a run's work record as the line writes it, the NG table, an order's whole
// record as a ZIP). Every figure follows the line's own history page for a run and the plant's
// NG-rate rule (a station's NG at most its sheets).
#include "plant/plant_api.h"
#include "plant/plant_database.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace k6::plant {

// A period of these questions is at most this long.
inline constexpr int kMaxQuestionDays = 366;
inline constexpr int kPicturesPageSize = 48;
inline constexpr int kOplogPageSize = 200;

// Sheets and NG of a run's station spread over the hours of its running time: the sheets
// evenly by time, the NG (already at most the sheets) by the times of its NG pictures, or
// evenly when it has none. Each hour's NG is held to its sheets. For the NG-over-time view.
struct HourShare {
    QDateTime hour; // its start
    double sheets = 0;
    double ng = 0;
    bool capped = false;
};
struct StationHours {
    QDateTime start, end;
    qint64 sheets = 0;
    qint64 ng = 0;
    QList<std::pair<QDateTime, qint64>> pictures; // per hour's start
};
QList<HourShare> spreadOverHours(const StationHours& station);

class PlantQuestions {
public:
    explicit PlantQuestions(std::function<PlantDatabase&()> database);

    // The answer when the path is one of these questions or downloads.
    std::optional<ApiResponse> route(const QByteArray& path, const QByteArray& query);

private:
    ApiResponse ngCause(const QByteArray& query);
    ApiResponse ngCausePictures(const QByteArray& query);
    ApiResponse ngTime(const QByteArray& query);
    ApiResponse runTimeline(qint64 run);
    ApiResponse pictures(const QByteArray& query);
    ApiResponse oplog(const QByteArray& query);
    ApiResponse runsCsv(const QByteArray& query);
    ApiResponse runRecord(qint64 run, bool csv);
    ApiResponse ngCauseCsv(const QByteArray& query);
    ApiResponse orderZip(const QByteArray& query);
    PlantDatabase::Status causes(const RunFilter& filter, QJsonObject* out);

    std::function<PlantDatabase&()> m_database;
};

} // namespace k6::plant
