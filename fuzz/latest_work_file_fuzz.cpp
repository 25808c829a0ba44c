// libFuzzer target for the latest work file: any bytes restore a job whose texts stay within
// the read limit, and the restored job written again restores the same texts.
#include "server/work/latest_work_file.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

namespace {

bool hasControl(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WorkInfo work;
    applyLatestWorkFile(work, QByteArrayView(data, qsizetype(size)));
    for (const QString* text : { &work.customer, &work.order, &work.product, &work.copies })
        if (text->size() > kLatestWorkReadLimit)
            std::abort();
    if (!work.operatorName.isEmpty())
        std::abort();
    // The writer drops control characters; texts without them survive the round trip.
    if (hasControl(work.customer) || hasControl(work.order) || hasControl(work.product))
        return 0;
    WorkInfo again;
    applyLatestWorkFile(again, encodeLatestWorkFile(work));
    if (!work.customer.isEmpty() && again.customer != work.customer)
        std::abort();
    if (!work.order.isEmpty() && again.order != work.order)
        std::abort();
    if (!work.product.isEmpty() && again.product != work.product)
        std::abort();
    return 0;
}
