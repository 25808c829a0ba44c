/*
 * Lowers the running process to below-normal priority and reports its level on one scale for both
 * systems, 0 for normal and 5 for below normal.
 */
#include "common/platform/process_priority.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <sys/resource.h>
#endif

namespace k6::platform {

namespace {
constexpr int kBelowNormalNice = 5;
}

bool lowerOwnPriority()
{
#ifdef Q_OS_WIN
    return SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS) != 0;
#else
    // Never raise a process that already runs lower than that.
    if (ownPriorityLevel() >= kBelowNormalNice)
        return true;
    return setpriority(PRIO_PROCESS, 0, kBelowNormalNice) == 0;
#endif
}

int ownPriorityLevel()
{
#ifdef Q_OS_WIN
    return GetPriorityClass(GetCurrentProcess()) == BELOW_NORMAL_PRIORITY_CLASS ? kBelowNormalNice
                                                                                : 0;
#else
    // -1 is a valid nice value, so only errno, cleared beforehand, can tell a failure from a
    // result.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? nice : 0;
#endif
}

} // namespace k6::platform
