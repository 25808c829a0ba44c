// libFuzzer target for the task-file reader: any bytes give a record within the reader's
// limits: head texts of at most 63 characters, station records with numbers only.
#include "common/core/task_record.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TaskRecord r = parseTaskBytes(QByteArrayView(data, qsizetype(size)));
    for (const QString& field : r.head)
        if (field.size() > kTaskFieldChars)
            std::abort();
    // Every station record holds at least two UTF-16 units of the input.
    if (r.stations.size() > size / 2 + 1)
        std::abort();
    for (const TaskMoment* m : { &r.start, &r.end })
        for (int part : m->parts)
            if (part > kTaskDatePartLimit || part < -kTaskDatePartLimit)
                std::abort();
    (void)r.inspectedTotal();
    (void)r.ngTotal();
    return 0;
}
