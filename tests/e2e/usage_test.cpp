#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/run_exit.h"
#include "support/testutil.h"
#include "support/usage_text.h"

namespace vostrand::test {
namespace {

const std::string kOs2Banner =
    "Vostrand for OS/2 -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n";
const std::string kDosBanner = "Vostrand -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n";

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
    EXPECT_EQ(os2.code(), ExitCode::kUsage);
    EXPECT_EQ(os2.out, kOs2Banner);
    EXPECT_EQ(os2.err, c.message + kOs2Usage);
    RunResult dos = runProgram(vostrandDosBin(), c.args);
    EXPECT_EQ(dos.code(), ExitCode::kUsage);
    EXPECT_EQ(dos.out, kDosBanner);
    EXPECT_EQ(dos.err, c.message + kDosUsage);
  }
}

/// With both streams in one log, as a calling script keeps them, the banner comes before
/// the error: standard output is flushed before each message to the error stream.
TEST(Usage, OneLogKeepsTheOrderOfBothStreams) {
  TempDir dir;
  RunOptions o;
  o.errorsInOut = true;
  RunResult r = runProgram(vostrandBin(), {"-o2:0"}, o);
  EXPECT_EQ(r.code(), ExitCode::kUsage);
  EXPECT_EQ(r.out, kOs2Banner + "Illegal -o2:0 key\n" + kOs2Usage);
  r = runProgram(vostrandDosBin(), {"-x"}, o);
  EXPECT_EQ(r.out, kDosBanner + "Vostrand: unrecognized option `-x'\n" + kDosUsage);
}

TEST(Usage, MemoryOptionIsAUsageErrorIn16BitBuild) {
  TempDir dir;
  RunResult r = runProgram(vostrandDosBin(), {"-k", "-m2048"});
  EXPECT_EQ(r.code(), ExitCode::kUsage);
  EXPECT_EQ(r.out, kDosBanner);
  EXPECT_EQ(r.err, kDosUsage);
  // The 32-bit build takes it and goes on to a later error.
  r = runProgram(vostrandBin(), {"-m2048", "-x"});
  EXPECT_EQ(r.code(), ExitCode::kUsage);
  EXPECT_EQ(r.err, "Vostrand: unrecognized option `-x'\n" + kOs2Usage);
}

/// --version prints the release of the project() line, alone, in every program; anywhere
/// among other words it is no option of the nodelist programs.
TEST(Usage, VersionIsTheProjectsRelease) {
  std::smatch m;
  const std::string cmake = readFile(sourcePath("CMakeLists.txt"));
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(vostrand VERSION ([0-9.]+))")));
  TempDir dir;
  for (const auto& [bin, name] :
       {std::pair{vostrandBin(), "vostrand"}, std::pair{vostrandDosBin(), "vostrand-dos"},
        std::pair{nodelistUpdateBin(), "nodelist-update"}}) {
    RunResult r = runProgram(bin, {"--version"});
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_EQ(r.out, std::string(name) + " " + m[1].str() + "\n");
    EXPECT_EQ(r.err, "");
  }
  RunResult r = runProgram(vostrandBin(), {"-k", "--version"});
  EXPECT_EQ(r.code(), ExitCode::kUsage);
}

}  // namespace
}  // namespace vostrand::test
