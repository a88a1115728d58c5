// The usage text of each build, as the option scanner and the programs print it.
#pragma once

#include <string>

namespace vostrand::test {

// Both usage texts below append these lines, so one edit here changes both. The constant stays
// above them because they are built from it at start-up, in order of definition.
inline const std::string kOptionLines =
    "\t-a   kill nothing\n"
    "\t-c   only do CRC check of oldest nodelist\n"
    "\t-f   do FTS-compatibility checking\n"
    "\t-i   where to search packed diffs\n"
    "\t-k   kill packed diffs when successfully used\n"
    "\t-l   leave (don't kill) unpacked diffs anyway\n"
    "\t-o   only specified nets/regions included\n"
    "\t     ATTENTION! Once you cut NODELIST, then you must\n"
    "\t     always update it using same -o key values\n"
    "\t-s   skipping CRC check (use with care!)\n";

// Adds -mKB to the synopsis and a line for -m after the shared ones.
inline const std::string kOs2Usage =
    "Usage:\tVostrand [-acfkls] [-iPATH] [-mKB] {-oZ:N} [LISTNAME/DIFFNAME]\n" + kOptionLines +
    "\t-m   memory size for buffers (in Kbytes, default 1Mb)\n";
// Has no -m in either place.
inline const std::string kDosUsage =
    "Usage:\tVostrand [-acfkls] [-iPATH] {-oZ:N} [LISTNAME/DIFFNAME]\n" + kOptionLines;

}  // namespace vostrand::test
