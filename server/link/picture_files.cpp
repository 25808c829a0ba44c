/*
 * Builds the names and folders for station pictures, encodes tiles as JPEG and writes them to
 * disk. Folder preparation and writing are tied together by monthFolderReady in the station's
 * state: the prepare functions set it, and writePicture files nothing until it is 1, so one of
 * them has to succeed first. The folder helpers nest, month on year on station, so that preparing
 * and writing arrive at the same path. An NG name is checked against the folder before use; a
 * registration name is used as it comes.
 */
#include "server/link/picture_files.h"

#include "common/core/picture_name.h"
#include "common/core/safe_file.h"

#include <QBuffer>
#include <QDir>

namespace k6 {

QString ngPictureName(int station, int resultCode, const QDateTime& localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // Date and time go in as packed decimals: 5 March becomes 305, and 14:07:09 becomes 140709.
    return ngPictureFileName({ station, resultCode, d.year(), d.month() * 100 + d.day(),
        t.hour() * 10000 + t.minute() * 100 + t.second(), t.msec() });
}

QString registrationPictureName(int station, int resultCode, const QDateTime& localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    // Without milliseconds, two registrations of one station with the same result code in the same
    // second share a name.
    return QString::asprintf("touroku_%02d_%d_%04d_%02d%02d_%02d%02d%02d.jpg", station, resultCode,
        d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QString stationImageFolder(const QString& imageRoot, int station)
{
    return QDir(imageRoot).filePath(QString::asprintf("%02d", station));
}

QString yearImageFolder(const QString& imageRoot, int station, int year)
{
    return QDir(stationImageFolder(imageRoot, station)).filePath(QString::asprintf("%04d", year));
}

QString monthImageFolder(const QString& imageRoot, int station, int year, int month)
{
    return QDir(yearImageFolder(imageRoot, station, year))
        .filePath(QString::asprintf("%02d", month));
}

bool prepareMonthFolder(
    const QString& imageRoot, int station, int year, int month, StationState& state)
{
    if (!ensureDirectory(yearImageFolder(imageRoot, station, year)))
        return false;
    if (!ensureDirectory(monthImageFolder(imageRoot, station, year, month)))
        return false;
    state.monthFolderReady = 1;
    return true;
}

bool prepareStationFolders(
    const QString& imageRoot, int station, const QDate& today, StationState& state)
{
    state.imageFolderReady = ensureDirectory(stationImageFolder(imageRoot, station)) ? 1 : 0;
    // A month folder that is already marked ready ends the work here, so the folders below are not
    // made again at a reconnection.
    if (!state.imageFolderReady || state.monthFolderReady != 0)
        return state.imageFolderReady != 0;

    const int year = today.year();
    const int month = today.month();
    // Still true, because the result speaks for the station folder alone; monthFolderReady stays 0
    // and pictures are not filed.
    if (!ensureDirectory(yearImageFolder(imageRoot, station, year)))
        return true;
    if (ensureDirectory(monthImageFolder(imageRoot, station, year, month)))
        state.monthFolderReady = 1;
    // The next month is made ahead on a best-effort basis: a failure here changes neither the flag
    // nor the result. December 2024 leads to 2025/01, whose year folder has to come first.
    if (month < 12) {
        ensureDirectory(monthImageFolder(imageRoot, station, year, month + 1));
    } else if (ensureDirectory(yearImageFolder(imageRoot, station, year + 1))) {
        ensureDirectory(monthImageFolder(imageRoot, station, year + 1, 1));
    }
    return true;
}

QByteArray encodeJpeg(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPG"))
        return {};
    return bytes;
}

namespace {

// Two NG sheets of one station handled within the same millisecond would get the same name,
// and the second picture would replace the first. The next free millisecond of the same
// second keeps both (the name still sorts by time and parses alike); only when the whole
// second is taken is a picture replaced.
QString freeNgPictureName(
    const QDir& folder, int station, int resultCode, const QDateTime& localTime)
{
    const int taken = localTime.time().msec();
    QString name = ngPictureName(station, resultCode, localTime);
    for (int step = 1; step < 1000 && folder.exists(name); ++step) {
        // Tries the later milliseconds first, then goes down from the starting one: from 998 the
        // order is 999, 997, 996 and so on to 0. The 999 steps thus meet each other millisecond
        // once and never leave the second.
        const int ms = taken + step <= 999 ? taken + step : 999 - step;
        name = ngPictureName(station, resultCode, localTime.addMSecs(ms - taken));
    }
    return name;
}

} // namespace

PictureSaved writePicture(const QString& imageRoot, const StationTable& table, const RunInfo& run,
    int station, const QImage& tile, PictureKind kind, int resultCode, const QDateTime& localTime,
    QString* fileName)
{
    // The station number is checked first because it indexes the table below.
    if (!isStationNumber(station) || tile.isNull())
        return PictureSaved::NotFiled;
    if (table[station].monthFolderReady != 1)
        return PictureSaved::NotFiled;

    // A run started on 31 January keeps its pictures of 1 February in folder 01, although their
    // names carry the date 0201.
    const bool fromRunStart = kind == PictureKind::Ng || table.runActive == 1;
    const QDate folderDate = fromRunStart ? run.startTime.date() : localTime.date();
    if (!folderDate.isValid())
        return PictureSaved::NotFiled;

    const QDir folder(monthImageFolder(imageRoot, station, folderDate.year(), folderDate.month()));
    const QString name = kind == PictureKind::Ng
        ? freeNgPictureName(folder, station, resultCode, localTime)
        : registrationPictureName(station, resultCode, localTime);
    const QString path = folder.filePath(name);
    // Through a temporary beside it, so that a viewer never loads half a JPEG and a failed
    // write keeps an older file of the same name; not synced, as sheets keep coming.
    const QByteArray jpeg = encodeJpeg(tile);
    // A tile that cannot be encoded also counts as a failed write, and fileName is then left
    // untouched.
    if (jpeg.isEmpty() || !writeFileAtomically(path, jpeg, FileSync::Cached))
        return PictureSaved::WriteFailed;
    if (fileName)
        *fileName = name;
    return PictureSaved::Written;
}

bool SavePicture(const QString& imageRoot, const StationTable& table, const RunInfo& run,
    int station, const QImage& tile, PictureKind kind, int resultCode, const QDateTime& localTime)
{
    return writePicture(imageRoot, table, run, station, tile, kind, resultCode, localTime)
        == PictureSaved::Written;
}

} // namespace k6
