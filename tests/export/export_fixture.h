/*
 * Builds the folder tree of task files, customer files and pictures that export tests read, and
 * hands back the paths. SetUp fills in the path members and makes the fixed folders, and the add
 * helpers build on those paths, so they work after it and not before. A Moment supplies the dates
 * and times in task contents, file names and month folders, so one value keeps them in agreement.
 * The task bytes and flat pictures come from free functions, which a test can also use without the
 * fixture.
 */
#pragma once
// A data root and a documents folder in a temporary folder, with task files and pictures
// written the way K6_Server writes them.
#include "common/core/utf16_fields.h"
#include "support/file_helpers.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace k6::test {

struct StationCounts {
    int station;
    int inspected;
    int ng;
};

// Nothing checks the ranges. The date packs to 20140301 for 1 March 2014, and the time to 90500
// for 09:05:00, without a leading zero; the first factor is widened so the sum is made in 64 bits.
struct Moment {
    int year, month, day, hour, minute, second;
    qint64 date() const { return qint64(year) * 10000 + month * 100 + day; }
    qint64 time() const { return qint64(hour) * 10000 + minute * 100 + second; }
};

// Writes the heading fields, the start section and, when end is given, the end section with one
// record per station. A null end makes the file of an unfinished run, and the stations are then
// left out.
inline QByteArray taskBytes(const QString& customer, const QString& order, const Moment& start,
    const Moment* end, const std::vector<StationCounts>& stations)
{
    Utf16FieldWriter w;
    w.field(customer).field(order).field(QStringLiteral("品名")).field(QStringLiteral("担当"));
    // The start date goes in as three fields, and the loop below then writes date and time as six;
    // the start section repeats those six.
    w.field(QStringLiteral("1,000")).field(start.year).field(start.month).field(start.day);
    for (int v : { start.year, start.month, start.day, start.hour, start.minute, start.second })
        w.field(v);
    w.mark(kStartSection).mark(kFieldEnd);
    for (int v : { start.year, start.month, start.day, start.hour, start.minute, start.second })
        w.field(v);
    if (end) {
        w.mark(kEndSection).mark(kFieldEnd);
        for (int v : { end->year, end->month, end->day, end->hour, end->minute, end->second })
            w.field(v);
        // Records keep the order of the vector, each behind its own mark. An empty vector leaves a
        // finished run without station records.
        for (const StationCounts& s : stations) {
            w.mark(kStationRecordStart).mark(kFieldEnd);
            w.field(s.station).field(s.inspected).field(s.ng);
        }
    }
    return w.bytes();
}

// A 320 × 240 picture of one grey level (another size when asked).
inline QImage flatPicture(int grey, QSize size = QSize(320, 240))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    return image;
}

class ExportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        base = m_dir.filePath(QStringLiteral("data"));
        documents = m_dir.filePath(QStringLiteral("Documents"));
        root = base + QStringLiteral("/ORVEL/TM35K6");
        imageRoot = root + QStringLiteral("/Image");
        taskRoot = root + QStringLiteral("/Task");
        corporation = taskRoot + QStringLiteral("/Corporation");
        workRecord = documents + QStringLiteral("/作業記録");
        // Missing parents are made on the way, so the root and the Task folder need no entry of
        // their own.
        for (const QString& d :
            { imageRoot, corporation, root + QStringLiteral("/Setting"), workRecord })
            ASSERT_TRUE(QDir().mkpath(d));
    }

    // The file holds nothing but the byte order mark; the customer's name is carried by the file
    // name.
    void addCustomer(const QString& name)
    {
        ASSERT_TRUE(
            writeRaw(corporation + QLatin1Char('/') + name + QStringLiteral(".txt"), utf16Bom()));
    }

    // Writes a finished run's task file into its month folder; returns its path.
    QString addRun(const QString& customer, const QString& order, const Moment& start,
        const Moment& end, const std::vector<StationCounts>& stations)
    {
        const QString folder
            = QString::asprintf("%s/%04d/%02d", qPrintable(taskRoot), start.year, start.month);
        QDir().mkpath(folder);
        // Customer and order are joined with + and not through %s, so Japanese names are not
        // squeezed through an 8-bit encoding.
        const QString path = folder
            + QString::asprintf("/%04d%02d%02d_%02d%02d%02d_", start.year, start.month, start.day,
                start.hour, start.minute, start.second)
            + customer + QLatin1Char('_') + order + QStringLiteral(".txt");
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns a path.
        EXPECT_TRUE(writeRaw(path, taskBytes(customer, order, start, &end, stations)));
        return path;
    }

    static QImage picture(int grey, QSize size = QSize(320, 240))
    {
        return flatPicture(grey, size);
    }

    QString monthFolder(int station, int year, int month) const
    {
        return QString::asprintf("%s/%02d/%04d/%02d", qPrintable(imageRoot), station, year, month);
    }

    // The station's month folder, or its own folder for year 0; made when missing.
    QString pictureFolder(int station, int year, int month) const
    {
        // Year 0 leaves the month unused: station 4 gives Image/04, and with March 2014 it gives
        // Image/04/2014/03.
        const QString folder = year > 0
            ? monthFolder(station, year, month)
            : QString::asprintf("%s/%02d", qPrintable(imageRoot), station);
        QDir().mkpath(folder);
        return folder;
    }

    // Stores a picture file in the station's month folder (or its own folder for year 0).
    QString addPicture(int station, int year, int month, const QString& name, int grey = 128,
        QSize size = QSize(320, 240))
    {
        const QString path = pictureFolder(station, year, month) + QLatin1Char('/') + name;
        // Quality 95 keeps the stored grey close to the one asked for, though JPEG does not
        // promise the exact value.
        EXPECT_TRUE(picture(grey, size).save(path, "JPG", 95));
        return path;
    }

    // A file under a picture's name whose bytes are its name: which file went where is then
    // plain from the copy.
    void addRaw(int station, int year, int month, const QString& name)
    {
        ASSERT_TRUE(test::writeRaw(
            pictureFolder(station, year, month) + QLatin1Char('/') + name, name.toUtf8()));
    }

    // Station 4, kind 1, 1 March 2014 12:10:00 and sequence 1 give
    // error_04_1_2014_0301_121000_001.jpg. The kind is not padded and may be negative, as in
    // touroku_04_-8.
    static QString ngName(int station, int kind, const Moment& m, int sequence)
    {
        return QString::asprintf("error_%02d_%d_%04d_%02d%02d_%02d%02d%02d_%03d.jpg", station, kind,
            m.year, m.month, m.day, m.hour, m.minute, m.second, sequence);
    }
    static QString registrationName(int station, int kind, const Moment& m)
    {
        return QString::asprintf("touroku_%02d_%d_%04d_%02d%02d_%02d%02d%02d.jpg", station, kind,
            m.year, m.month, m.day, m.hour, m.minute, m.second);
    }

    // Sorted by name, so a test can compare with a fixed list; the dot entries are dropped
    // whatever filter is passed, and a missing folder gives an empty list.
    QStringList entriesOf(const QString& folder, QDir::Filters filters = QDir::AllEntries) const
    {
        return QDir(folder).entryList(filters | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Owns the tree on disk, which is removed together with the fixture object.
    QTemporaryDir m_dir;
    QString base, documents, root, imageRoot, taskRoot, corporation, workRecord;
};

} // namespace k6::test
