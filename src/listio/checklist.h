// The -c check: the CRC of a list against its head line.
#pragma once

#include <string>

namespace vostrand {

/// Checks the list and ends the run: exit 0 when the CRC is right, 1 otherwise.
[[noreturn]] void checkList(const std::string& path);

}  // namespace vostrand
