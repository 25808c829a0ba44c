#pragma once
// The names of the pictures a run saves, and their one splitter: NG pictures
// "error_%02d_%d_%04d_%04d_%06d_%03d.jpg" (station, result code, year, month and day as MMDD,
// time as hhmmss, milliseconds) and registration pictures "touroku_%02d_%d_%04d_%04d_%06d.jpg"
// (the same without milliseconds). The run writes them; the history page, the deletion, the
// export program, the purge program and k6_sync take them apart here.
#include "common/core/calendar.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace k6 {

struct PictureName {
    int station = 0;
    int resultCode = 0;
    int year = 0;
    int monthDay = 0; // MMDD
    int time = 0; // hhmmss
    int millisecond = 0; // 0 for a registration picture
    bool registration = false;

    int month() const { return monthDay / 100; }
    int day() const { return monthDay % 100; }
    qint64 date() const { return qint64(year) * 10000 + monthDay; }
    int hour() const { return time / 10000; }
    int minute() const { return time / 100 % 100; }
    int second() const { return time % 100; }
    qint64 moment() const { return momentKey(date(), time); }
};

// Either kind of name ("error_" or "touroku_", then ".jpg", both in any case) split at "_"
// into its numbers (leading decimal integers). A name of another shape, or with a number wider
// than its field (station beyond 99, year beyond 9999, MMDD beyond 9999, time beyond 999999,
// milliseconds beyond 999, or any of them negative but the result code) is no picture of
// ours: nullopt.
std::optional<PictureName> splitPictureName(QStringView fileName);
// The same for NG pictures only.
std::optional<PictureName> splitNgPictureName(QStringView fileName);

// A picture's name that came from elsewhere (the plant database) and is to become a path: the
// name as the system writes it (splitPictureName, and rebuilt from its parts the same name);
// nullopt for anything else.
std::optional<PictureName> splitOwnPictureName(QStringView fileName);

// The names rebuilt from their parts.
QString ngPictureFileName(const PictureName& name);
QString registrationPictureFileName(const PictureName& name);

} // namespace k6
