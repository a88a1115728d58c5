// Runs of either build in a test folder: the program of each, the options it is run with,
// and a week whose difference file arrives zipped.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

inline std::string programOf(bool dos) { return dos ? vostrandDosBin() : vostrandBin(); }
inline const char* buildName(bool dos) { return dos ? "vostrand-dos" : "vostrand"; }

/// Today faked, a timeout for a hang, and for the 16-bit build the command processor it
/// would look for as COMMAND.COM otherwise.
inline RunOptions buildOptions(bool dos) {
  RunOptions o = onDate(kToday);
  if (dos) o.env["COMSPEC"] = "/bin/sh";
  o.timeoutSeconds = 120;
  return o;
}

/// The list of issue 3, and the difference file of issue 4 zipped by zip as in/NODEDIFF.Z52.
inline void zippedWeek() {
  writeFile(listName(3), listOf(3));
  std::filesystem::create_directory("in");
  writeFile(diffName(4), diffOf(4));
  ASSERT_EQ(std::system(("zip -q -m in/NODEDIFF.Z52 " + diffName(4)).c_str()), 0);
}

}  // namespace vostrand::test
