// Short texts for byte counts and elapsed times.
#pragma once

#include <cstdint>
#include <string>

namespace vostrand {

/// A byte count as 2 to 5 characters (1.4Kb, .97Mb).
std::string sizeText(uint32_t bytes);

/// Prints an elapsed time with say(): `secondsForm` (one %u) below 60 seconds, else
/// `minutesForm` (%u minutes, then %02u seconds).
void sayDuration(const char* secondsForm, const char* minutesForm, unsigned seconds);

}  // namespace vostrand
