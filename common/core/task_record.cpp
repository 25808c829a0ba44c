/*
 * Turns the text of one inspection run into a TaskRecord. readTaskFile fetches the bytes,
 * parseTaskBytes decodes them and parseTaskText feeds the characters one at a time to TaskParser,
 * which writes straight into the record. The parser's state is the current section, the field
 * index and the field buffer; a section marker resets index and buffer, and a field is stored only
 * when its end mark arrives.
 */
#include "common/core/task_record.h"

#include "common/core/regular_file.h"

#include "common/core/utf16_fields.h"

#include <QFile>

#include <algorithm>

namespace k6 {

namespace {

enum class Section { Head, Start, End, Station };

class TaskParser {
public:
    explicit TaskParser(TaskRecord& record)
        : m_record(record)
    {
    }

    void take(QChar c)
    {
        switch (c.unicode()) {
        case kStartSection:
            open(Section::Start);
            m_record.hasStartSection = true;
            break;
        case kEndSection:
            open(Section::End);
            m_record.hasEndSection = true;
            ++m_record.endSections;
            // With three stations read before a second end marker, this moves from 0 to 3, the
            // index of the next station to be added.
            m_record.lastEndStations = m_record.stations.size();
            break;
        case kStationRecordStart:
            open(Section::Station);
            // Added at the marker, before any field, so that endField can rely on stations.back();
            // a record without fields stays as zeros.
            m_record.stations.emplace_back();
            break;
        case kFieldEnd:
            endField();
            break;
        default:
            if (m_length < kTaskFieldChars)
                m_field[m_length++] = c;
        }
    }

private:
    void open(Section s)
    {
        m_section = s;
        m_index = 0;
        // Drops a field that the marker cut off before its end mark.
        m_length = 0;
    }

    int number(QStringView text) { return leadingInt(text, &m_record.numberOverflow); }

    void endField()
    {
        const QStringView text(m_field, m_length);
        switch (m_section) {
        case Section::Head:
            if (m_index < TaskRecord::kTextFields)
                m_record.head[m_index] = text.toString();
            else if (m_index <= TaskRecord::WorkDay)
                m_record.workDate[m_index - TaskRecord::WorkYear] = number(text);
            break;
        case Section::Start:
        case Section::End:
            // Field 0 is ignored and fields 1-6 fill parts 0-5: field 4 is the hour, stored in
            // parts[3] with bit value 8.
            if (m_index >= 1 && m_index <= 6) {
                TaskMoment& m = m_section == Section::Start ? m_record.start : m_record.end;
                const int v = number(text);
                if (v < -kTaskDatePartLimit || v > kTaskDatePartLimit)
                    m_record.numberOverflow = true;
                // 2000000 is stored as 999999, with numberOverflow already set above.
                m.parts[m_index - 1] = std::clamp(v, -kTaskDatePartLimit, kTaskDatePartLimit);
                // Set even for an empty field, so a zero that was read differs from a field that
                // never came.
                m.present |= 1u << (m_index - 1);
            }
            break;
        case Section::Station: {
            TaskStation& s = m_record.stations.back();
            if (m_index == 1)
                s.station = number(text);
            else if (m_index == 2)
                s.inspected = number(text);
            else if (m_index == 3)
                s.ng = number(text);
            break;
        }
        }
        // Stops far above the last index in use (7), so that endless end marks cannot overflow the
        // counter.
        if (m_index < 1000)
            ++m_index;
        m_length = 0;
    }

    TaskRecord& m_record;
    Section m_section = Section::Head;
    int m_index = 0;
    QChar m_field[kTaskFieldChars];
    int m_length = 0;
};

} // namespace

qint64 TaskRecord::inspectedTotal() const
{
    // Starting at 0 makes this the result for a run without stations. Counts of 100 and 98 give
    // 100, not 198.
    qint64 most = 0;
    for (const TaskStation& s : stations)
        most = std::max<qint64>(most, s.inspected);
    return most;
}

qint64 TaskRecord::ngTotal() const
{
    qint64 sum = 0;
    for (const TaskStation& s : stations)
        sum += s.ng;
    return sum;
}

bool TaskRecord::anyInspected() const
{
    return std::any_of(
        stations.begin(), stations.end(), [](const TaskStation& s) { return s.inspected > 0; });
}

TaskRecord parseTaskText(QStringView text)
{
    TaskRecord record;
    // Text without any fields still counts as readable; readTaskFile returns false here when it
    // gets no bytes.
    record.readable = true;
    TaskParser parser(record);
    // The file is read in text mode, block by block: CR LF comes in as LF, and a line feed
    // ends its block early, which ends the reading. Every character of a full block is taken,
    // markers on a block's edge included.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        parser.take(text[i]);
        if (text[i] == u'\n')
            break;
    }
    return record;
}

TaskRecord parseTaskBytes(QByteArrayView bytes)
{
    return parseTaskText(
        decodeUnicodeText(bytes.first(std::min<qsizetype>(bytes.size(), kTaskReadLimit))));
}

TaskRecord readTaskFile(const QString& path)
{
    const std::optional<QByteArray> bytes = readRegularFile(path, kTaskReadLimit);
    if (!bytes)
        return {};
    return parseTaskBytes(*bytes);
}

} // namespace k6
