// What the tests of nodelist share: the built program and a run of it, and the real binkd of
// Debian.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand::test {

inline std::string nodelistBin() { return NODELIST_BIN; }
/// Runs the built nodelist.
inline RunResult nodelist(const std::vector<std::string>& args, const RunOptions& o = {}) {
  return runProgram(nodelistBin(), args, o);
}

/// binkd as the Debian package installs it (in /usr/sbin, which a user's PATH may lack).
inline std::string binkdBin() {
  for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd"})
    if (::access(p, X_OK) == 0) return p;
  return "binkd";
}

}  // namespace vostrand::test
