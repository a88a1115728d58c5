// What each exit code means, in the words a report uses.
#pragma once

#include "platform/run_exit.h"

namespace vostrand {

/// "no list was found" for kNoList, and so on; "unknown exit code" for any other number.
const char* exitMeaning(ExitCode code);

}  // namespace vostrand
