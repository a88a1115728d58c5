#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand::test {
namespace {

const std::string kOs2Banner =
    "Vostrand for OS/2 -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n";
const std::string kDosBanner = "Vostrand -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n";

const std::string kOptionLines =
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

const std::string kOs2Usage =
    "Usage:\tVostrand [-acfkls] [-iPATH] [-mKB] {-oZ:N} [LISTNAME/DIFFNAME]\n" + kOptionLines +
    "\t-m   memory size for buffers (in Kbytes, default 1Mb)\n";
const std::string kDosUsage =
    "Usage:\tVostrand [-acfkls] [-iPATH] {-oZ:N} [LISTNAME/DIFFNAME]\n" + kOptionLines;

TEST(Usage, CommandLineErrorsEndWithUsageAndCode8) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  ///< before the usage text
  };
  const Case cases[] = {
      {{"-h"}, ""},
      {{"-x"}, "Vostrand: unrecognized option `-x'\n"},
      {{"-k", "-i"}, "Vostrand: option `-i' requires an argument\n"},
      {{"-o2:0"}, "Illegal -o2:0 key\n"},
      {{"-o2", ":5"}, "Illegal -o2 key\n"},
      {{"X/ABCDEFGHI"}, "Illegal LIST/DIFF parameter\n"},
      {{"-k", "A/B", "C/D"}, "Illegal LIST/DIFF parameter\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult os2 = runProgram(vostrandBin(), c.args);
    EXPECT_EQ(os2.exitCode, 8);
    EXPECT_EQ(os2.out, kOs2Banner);
    EXPECT_EQ(os2.err, c.message + kOs2Usage);
    RunResult dos = runProgram(vostrandDosBin(), c.args);
    EXPECT_EQ(dos.exitCode, 8);
    EXPECT_EQ(dos.out, kDosBanner);
    EXPECT_EQ(dos.err, c.message + kDosUsage);
  }
}

TEST(Usage, MemoryOptionIsAUsageErrorIn16BitBuild) {
  TempDir dir;
  RunResult r = runProgram(vostrandDosBin(), {"-k", "-m2048"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.out, kDosBanner);
  EXPECT_EQ(r.err, kDosUsage);
  // The 32-bit build takes it and goes on to a later error.
  r = runProgram(vostrandBin(), {"-m2048", "-x"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.err, "Vostrand: unrecognized option `-x'\n" + kOs2Usage);
}

}  // namespace
}  // namespace vostrand::test
