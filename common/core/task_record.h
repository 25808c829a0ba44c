#pragma once
// Reading a task file (one inspection run): UTF-16LE text without line breaks, read in blocks
// of 62 characters. U+0004, U+0005 and U+0002 open the start section, the end section and a
// station record and restart the field count at 0; U+0003 ends a field, of which only the
// first 63 characters count; numbers are leading decimal integers (0 when absent).
// Head fields: 0 customer, 1 order, 2 product, 3 operator, 4 copies, 5-7 work date; start
// and end sections: fields 1-3 date, 4-6 time; station records: 1 station, 2 inspected,
// 3 NG. Any bytes at all are read without harm; only the first kTaskReadLimit bytes count.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

namespace k6 {

inline constexpr int kTaskFieldChars = 63;
inline constexpr int kTaskBlockChars = 62;
// A run with 96 stations takes a few kilobytes; nothing beyond this is read.
inline constexpr qint64 kTaskReadLimit = 256 * 1024;
// Date and time parts beyond this magnitude are held to it, so that dates and moment keys
// stay far inside 64 bits.
inline constexpr int kTaskDatePartLimit = 999999;

struct TaskMoment {
    enum Part { Year, Month, Day, Hour, Minute, Second };
    std::array<int, 6> parts {};
    unsigned present = 0; // bit per part: the field was read

    bool has(Part p) const { return present & (1u << p); }
    int part(Part p) const { return parts[p]; }
    qint64 date() const { return qint64(parts[Year]) * 10000 + parts[Month] * 100 + parts[Day]; }
    qint64 time() const
    {
        return qint64(parts[Hour]) * 10000 + parts[Minute] * 100 + parts[Second];
    }
};

struct TaskStation {
    int station = 0;
    int inspected = 0;
    int ng = 0;
};

struct TaskRecord {
    enum HeadField { Customer, Order, Product, Operator, Copies, WorkYear, WorkMonth, WorkDay };
    static constexpr int kTextFields = 5;

    bool readable = false; // the file could be opened
    std::array<QString, kTextFields> head; // fields 0-4 as read (at most 63 characters each)
    std::array<int, 3> workDate {}; // fields 5-7
    bool hasStartSection = false;
    bool hasEndSection = false;
    TaskMoment start;
    TaskMoment end;
    std::vector<TaskStation> stations; // in file order
    // A tail appended again gives a second end section; the end holds the last one's fields,
    // and the stations of the last one begin at stations[lastEndStations].
    int endSections = 0;
    size_t lastEndStations = 0;
    bool numberOverflow = false; // a number field said more than an int holds (held to it)

    const QString& customer() const { return head[Customer]; }
    const QString& order() const { return head[Order]; }
    // The largest inspected count (every station sees every sheet) and the sum of the NGs.
    qint64 inspectedTotal() const;
    qint64 ngTotal() const;
    bool anyInspected() const;
};

TaskRecord parseTaskText(QStringView text);
TaskRecord parseTaskBytes(QByteArrayView bytes);
// Reads the file (at most kTaskReadLimit bytes). An unreadable file gives readable = false
// and nothing else.
TaskRecord readTaskFile(const QString& path);

} // namespace k6
