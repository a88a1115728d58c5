// Short texts for byte counts and elapsed times.
#pragma once

#include <cstdint>

namespace vostrand {

/// A byte count as 2 to 5 characters (1.4Kb, .97Mb); the text is overwritten by the next call.
const char* sizeText(uint32_t bytes);

}  // namespace vostrand
