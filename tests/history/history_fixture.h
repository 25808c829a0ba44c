/*
 * Builds a temporary folder tree and fills it with task files, customer files and small JPEG
 * pictures, so that tests can point the history code at real paths. A test describes a run in a
 * RunSpec and passes it to addRun(), which turns it into bytes with taskBytes() and returns the
 * path of the file. Pictures are added separately through addPicture(), and nothing ties them to a
 * run but the station and time the test picks.
 */
#pragma once
// A data root of its own with task files and NG pictures written as the run writes them.
#include "common/core/task_paths.h"
#include "common/core/utf16_fields.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "support/file_helpers.h"
#include <gtest/gtest.h>

#include <vector>

namespace k6::test {

struct StationCounts {
    int station, inspected, ng;
};

// The start has no default and must be set before addRun(), because both the file's name and its
// date fields come from it. The other fields describe a plain ended run once an end is given.
struct RunSpec {
    QString customer = QStringLiteral("A");
    QString order = QStringLiteral("O1");
    QDateTime start;
    QDateTime end; // invalid: the run never ended
    std::vector<StationCounts> stations { { 1, 10, 0 } };
    QString copies = QStringLiteral("1500");
};

// The folder tree is deleted with this object, so it must outlive whatever still reads the paths.
class HistoryData {
public:
    HistoryData()
    {
        root = dir.path();
        task = root + QStringLiteral("/Task");
        customers = task + QStringLiteral("/Corporation");
        image = root + QStringLiteral("/Image");
        setting = root + QStringLiteral("/Setting");
        for (const QString& f : { task, customers, image, setting })
            QDir().mkpath(f);
    }

    // Field order matters: customer, order, two fixed texts, copies, the start date, then the
    // start time in full. The start is written once more after the start mark, followed by the end
    // section if there is one.
    static QByteArray taskBytes(const RunSpec& r)
    {
        Utf16FieldWriter w;
        w.field(r.customer).field(r.order).field(QStringLiteral("P")).field(QStringLiteral("Op"));
        w.field(r.copies);
        const QDate wd = r.start.date();
        w.field(wd.year()).field(wd.month()).field(wd.day());
        auto time = [&w](const QDateTime& t) {
            w.field(t.date().year()).field(t.date().month()).field(t.date().day());
            w.field(t.time().hour()).field(t.time().minute()).field(t.time().second());
        };
        time(r.start);
        w.mark(kStartSection).mark(kFieldEnd);
        time(r.start);
        // Without a valid end the station records are left out too, so an unended run carries no
        // counts whatever its stations say.
        if (r.end.isValid()) {
            w.mark(kEndSection).mark(kFieldEnd);
            time(r.end);
            for (const StationCounts& s : r.stations) {
                w.mark(kStationRecordStart).mark(kFieldEnd);
                w.field(s.station).field(s.inspected).field(s.ng);
            }
        }
        return w.bytes();
    }

    // Writes the customer file and the run's task file in its month folder (or the Task folder).
    QString addRun(const RunSpec& r, bool monthFolder = true)
    {
        // Customers whose names give the same name part share this file, and the last one added
        // leaves its name in it.
        writeRaw(QDir(customers).filePath(customerNamePart(r.customer) + QStringLiteral(".txt")),
            Utf16FieldWriter().field(r.customer).bytes());
        // Start, customer and order make up the path, so a second run with the same three in the
        // same folder replaces the first.
        const QString path = taskFilePath(task, r.start, r.customer, r.order, monthFolder);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(writeRaw(path, taskBytes(r)));
        return path;
    }

    static QByteArray smallJpeg(QColor colour = Qt::gray)
    {
        static QByteArray bytes;
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(colour);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        return out;
    }

    // An NG picture in Image/NN/YYYY/MM (or the station's top folder with yearMonth 0).
    QString addPicture(int station, int code, const QDateTime& at, int yearMonth = -1)
    {
        QString folder = image + QString::asprintf("/%02d", station);
        // July 2016 becomes 201607 and is split again into /2016/07. A positive yearMonth puts the
        // picture in that month's folder even if its own date differs.
        const int ym = yearMonth < 0 ? at.date().year() * 100 + at.date().month() : yearMonth;
        if (ym > 0)
            folder += QString::asprintf("/%04d/%02d", ym / 100, ym % 100);
        QDir().mkpath(folder);
        // Station 3, code 1 at 10:00:01 on 25 July 2016 gives error_03_1_2016_0725_100001_000.jpg.
        const QString name = QString::asprintf("error_%02d_%d_%04d_%02d%02d_%02d%02d%02d_%03d.jpg",
            station, code, at.date().year(), at.date().month(), at.date().day(), at.time().hour(),
            at.time().minute(), at.time().second(), at.time().msec());
        const QString path = folder + u'/' + name;
        static const QByteArray jpeg = smallJpeg();
        EXPECT_TRUE(writeRaw(path, jpeg));
        return path;
    }

    QTemporaryDir dir;
    QString root, task, customers, image, setting;
};

inline QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

} // namespace k6::test
