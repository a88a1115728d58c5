// The release, as the project() line of CMakeLists.txt sets it.
#pragma once

namespace vostrand {

extern const char* const kVersion;

}  // namespace vostrand
