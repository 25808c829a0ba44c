/*
 * Turns a result code into its display name by picking a UTF-8 constant and decoding it once at
 * the end; a code without a case leaves the pointer null and gives an empty QString.
 */
#include "common/core/ng_kind.h"

namespace k6 {

QString ngKindName(int resultCode)
{
    const char* name = nullptr;
    switch (resultCode) {
    case 1:
        name = ngkind::kBelowLevel;
        break;
    case 2:
        name = ngkind::kDirt;
        break;
    case 3:
        name = ngkind::kOffset;
        break;
    case -1:
        name = ngkind::kTimeout;
        break;
    case -2:
        name = ngkind::kUnregistered;
        break;
    case -7:
        name = ngkind::kFrameMoved;
        break;
    case -8:
    case -9:
        name = ngkind::kRegistration;
        break;
    default:
        break;
    }
    return name ? QString::fromUtf8(name) : QString();
}

} // namespace k6
