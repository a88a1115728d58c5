// The -c command: the CRC of a list against its head line, ending the run.
#pragma once

#include <string>

namespace vostrand {

/// Checks the list and ends the run: exit 0 when the CRC is right, 1 otherwise. With
/// ftsCheck, characters outside the printable range are reported too.
[[noreturn]] void checkList(const std::string& path, bool ftsCheck);

}  // namespace vostrand
