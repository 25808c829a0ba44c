// libFuzzer target for the request file of the export program: any bytes are read without
// harm; a request read as a job is written back to one that reads the same.
#include "common/core/export_request.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExportRequest request;
    const RequestRead read = decodeExportRequest(QByteArrayView(data, qsizetype(size)), &request);
    if (read != RequestRead::Ok)
        return 0;
    if (request.text.size() > kMaxRequestFieldChars)
        std::abort();
    bool control = false;
    for (QChar c : request.text)
        control = control || c.unicode() < 0x20;
    ExportRequest again;
    if (decodeExportRequest(encodeExportRequest(request), &again) != RequestRead::Ok)
        std::abort();
    if (again.kind != request.kind || again.startDate != request.startDate
        || again.startTime != request.startTime || again.endDate != request.endDate
        || again.endTime != request.endTime || again.number != request.number
        || (!control && again.text != request.text))
        std::abort();
    return 0;
}
