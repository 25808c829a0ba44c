#pragma once
// NG picture names, "error_%02d_%d_%04d_%04d_%06d_%03d.jpg": station, result code, year,
// month and day (MMDD), time (hhmmss), milliseconds. The run writes them; the history page,
// the deletion, the export program and the purge program take them apart here.
#include <QString>
#include <QStringView>

#include <optional>

namespace k6 {

struct NgPictureName {
    int station = 0;
    int resultCode = 0;
    int year = 0;
    int monthDay = 0; // MMDD
    int time = 0; // hhmmss
    int millisecond = 0;

    int month() const { return monthDay / 100; }
    int day() const { return monthDay % 100; }
    qint64 date() const { return qint64(year) * 10000 + monthDay; }
    int hour() const { return time / 10000; }
    int minute() const { return time / 100 % 100; }
    int second() const { return time % 100; }
};

// "error_" … ".jpg" split at "_" into its six numbers (leading decimal integers). A name of
// another shape, or with a number wider than its field (station beyond 99, year beyond 9999,
// MMDD beyond 9999, time beyond 999999, milliseconds beyond 999, or any of them negative but
// the result code) is no NG picture: nullopt.
std::optional<NgPictureName> splitNgPictureName(QStringView fileName);

// The name rebuilt from its parts.
QString ngPictureFileName(const NgPictureName& name);

} // namespace k6
