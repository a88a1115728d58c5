// What the tests of nodelist share: the built program, and the real binkd of Debian.
#pragma once

#include <unistd.h>

#include <string>

namespace vostrand::test {

inline std::string nodelistBin() { return NODELIST_BIN; }

/// binkd as the Debian package installs it (in /usr/sbin, which a user's PATH may lack).
inline std::string binkdBin() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd"})
    if (::access(p, X_OK) == 0) return p;
  return "binkd";
}

}  // namespace vostrand::test
