#pragma once
// The reader lives in common/core, where k6_sync finds it too.
#include "common/core/operation_log_reader.h"
