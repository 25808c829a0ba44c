/*
 * Fixed when compiled: false in Windows builds, true in others.
 */
#include "common/platform/print_dialog.h"

#include <QtGlobal>

namespace k6::platform {

bool printDialogListsPdfFile()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

} // namespace k6::platform
