#pragma once
// NG and registration pictures as JPEG files, one folder per station, year and month under
// the image root (DataRoot/Image). The names are read back by the history viewer, the export
// program and the purge tools, so their formats must not change.
#include "server/shell/run_state.h"
#include "server/shell/station_table.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QString>

namespace k6 {

enum class PictureKind { Ng, Registration };

// "error_%02d_%d_%04d_%02d%02d_%02d%02d%02d_%03d.jpg"
QString ngPictureName(int station, int resultCode, const QDateTime& localTime);
// "touroku_%02d_%d_%04d_%02d%02d_%02d%02d%02d.jpg"
QString registrationPictureName(int station, int resultCode, const QDateTime& localTime);

// Image/NN, Image/NN/YYYY and Image/NN/YYYY/MM.
QString stationImageFolder(const QString& imageRoot, int station);
QString yearImageFolder(const QString& imageRoot, int station, int year);
QString monthImageFolder(const QString& imageRoot, int station, int year, int month);

// Makes sure Image/NN/YYYY/MM exists (the year first; the station folder must exist) and sets
// monthFolderReady when it does. A failure leaves the flag as it was. Used by the register
// button and the run start.
bool prepareMonthFolder(
    const QString& imageRoot, int station, int year, int month, StationState& state);

// At a unit's connection: the station folder (imageFolderReady), and when the month folder is
// not ready yet, this month's and the next month's folders (in December the next year's 01),
// so that pictures taken just after midnight at a month's end find their folder.
// Returns imageFolderReady.
bool prepareStationFolders(
    const QString& imageRoot, int station, const QDate& today, StationState& state);

// Writes the tile picture as JPEG under the name of its kind. NG pictures go to the run
// start's month, registration pictures to the run start's month during a run, else to that
// of localTime. An NG picture never replaces another: when its name is taken, the next free
// millisecond of the same second names it. Registration pictures replace one of the same
// name. Nothing is written unless the station's month folder is ready.
enum class PictureSaved {
    Written,
    NotFiled, // no month folder, no run start, no picture: nothing was attempted
    WriteFailed, // the file could not be written (a full disk, as a rule)
};
// fileName, when given, gets the name the picture was written under.
PictureSaved writePicture(const QString& imageRoot, const StationTable& table, const RunInfo& run,
    int station, const QImage& tile, PictureKind kind, int resultCode, const QDateTime& localTime,
    QString* fileName = nullptr);
// The same; true when the file was written.
bool SavePicture(const QString& imageRoot, const StationTable& table, const RunInfo& run,
    int station, const QImage& tile, PictureKind kind, int resultCode, const QDateTime& localTime);

// The picture as JPEG bytes with the encoder's default settings; empty on failure.
QByteArray encodeJpeg(const QImage& picture);

} // namespace k6
