#pragma once
// Process priority, for helper programs that should never compete with the inspection.
namespace k6::platform {

// Lowers the running process to the below-normal priority class (a nice value of 5 on
// Linux). False when the system refused; callers ignore it.
bool lowerOwnPriority();

// The process's own nice value on Linux (0 = normal); on Windows 0 for the normal class and
// 5 for the below-normal class. For tests.
int ownPriorityLevel();

} // namespace k6::platform
