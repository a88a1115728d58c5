// The 16-bit build end to end: its swap-out around the unpacker, and how it differs from the
// 32-bit build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/run_exit.h"
#include "support/testutil.h"

namespace vostrand::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "2026-12-22";

std::string list345() {
  return makeList(headFor(2026, 12, 11), {"Zone,1,Z,P,S,0,9600,CM", ",1,Node_1,C,S,1,9600,CM"});
}
std::string list352() {
  return makeList(headFor(2026, 12, 18), {"Zone,1,Z,P,S,0,9600,CM", ",1,Node_1b,C,S,1,9600,CM"});
}

/// A folder with list 345 and the zipped difference file of 352 in in/, and an "unzip" in
/// the folder that notes the files of the swap folder (TEMP, else the list folder, one up
/// from the folder the unpacker runs in) before the real unzip runs.
void prepare() {
  writeFile("NODELIST.345", list345());
  writeFile("NODEDIFF.352", makeDiff(list345(), list352()));
  fs::create_directory("in");
  ASSERT_EQ(std::system("zip -q -m in/NODEDIFF.Z52 NODEDIFF.352"), 0);
  writeFile("unzip",
            "#!/bin/sh\nls -a \"${TEMP:-..}\" > ../seen.txt\nexec /usr/bin/unzip \"$@\"\n");
  ::chmod("unzip", 0755);
}

RunOptions dosOptions(const std::string& machine = "") {
  RunOptions o = onDate(kToday);
  o.env["COMSPEC"] = "/bin/sh";
  if (!machine.empty()) o.env["VOSTRAND_DOS"] = machine;
  o.unsetEnv = {"TEMP"};
  return o;
}

/// Names that were in the folder while the unpacker ran, but are not there now (but for the
/// folder the unpacker ran in).
std::vector<std::string> goneSince(const std::string& seen, const std::string& dir = ".") {
  std::vector<std::string> now = listFolder(dir), gone;
  for (const auto& n : linesOf(seen))
    if (n != "." && n != ".." && std::find(now.begin(), now.end(), n) == now.end() &&
        n != "NODEDIFF.352" && n != "NODELIST.345" && n.rfind(".vostrand-unpack.", 0) != 0)
      gone.push_back(n);
  return gone;
}

}  // namespace

TEST(Dos, SwapFileInTheCurrentFolderWhileTheUnpackerRuns) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(prepare());
  auto r = runProgram(vostrandDosBin(), {"-i", "in"}, dosOptions());
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(readFile("NODELIST.352"), list352());
  // Exactly one file existed only while the unpacker ran: the swap file.
  EXPECT_EQ(goneSince(readFile("seen.txt")).size(), 1u) << readFile("seen.txt");
}

TEST(Dos, SwapFileGoesToTemp) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(prepare());
  fs::create_directory("tmp");
  RunOptions o = dosOptions("dos=2");
  o.unsetEnv.clear();
  o.env["TEMP"] = dir.path() + "/tmp/";
  writeFile("tmp/BDEFGADD.SWP", "taken");
  auto r = runProgram(vostrandDosBin(), {"-i", "in"}, o);
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(goneSince(readFile("seen.txt"), "tmp"), std::vector<std::string>{"BDEFGADD.SWQ"});
  EXPECT_EQ(listFolder("tmp"), std::vector<std::string>{"BDEFGADD.SWP"});
}

TEST(Dos, ExpandedMemoryNeedsNoFile) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(prepare());
  auto r = runProgram(vostrandDosBin(), {"-i", "in"}, dosOptions("ems=1024"));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(goneSince(readFile("seen.txt")), std::vector<std::string>{});
}

TEST(Dos, NoRoomForTheSwapFileMeansTheUnpackerNeverRuns) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(prepare());
  RunOptions o = dosOptions();
  o.maxFileSize = 4096;  // far less than the program's memory
  auto r = runProgram(vostrandDosBin(), {"-i", "in"}, o);
  EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z52 - errorlevel 257\n")) << r.out;
  EXPECT_FALSE(fileExists("seen.txt"));
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.345", "in", "unzip"}));
}

/// Each difference of the two builds, seen from outside.
struct ProfileRow {
  const char* aspect;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  ///< "" value: unset the variable
  std::string os2Text;
  std::string dosText;
};

void PrintTo(const ProfileRow& r, std::ostream* os) { *os << r.aspect; }

class ProfileDifferences : public ::testing::TestWithParam<ProfileRow> {};

TEST_P(ProfileDifferences, HoldForBothPrograms) {
  const ProfileRow& row = GetParam();
  for (bool dos : {false, true}) {
    SCOPED_TRACE(dos ? "vostrand-dos" : "vostrand");
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(prepare());
    fs::remove("unzip");
    RunOptions o = onDate(kToday);
    for (const auto& [k, v] : row.env) {
      if (v.empty())
        o.unsetEnv.push_back(k);
      else
        o.env[k] = v == "@" ? dir.path() + "/unzip" : v;
    }
    auto r = runProgram(dos ? vostrandDosBin() : vostrandBin(), row.args, o);
    const std::string& want = dos ? row.dosText : row.os2Text;
    EXPECT_TRUE(contains(r.out + r.err, want)) << r.out << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileDifferences,
    ::testing::Values(
        ProfileRow{"Banner",
                   {"-h"},
                   {},
                   "Vostrand for OS/2 -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n",
                   "Vostrand -- Zestral St.Louis Nodelist Editor -- Version 1.4\n\n"},
        ProfileRow{"MemoryOption",
                   {"-m1", "-i", "in"},
                   {{"COMSPEC", "/bin/sh"}},
                   "Using 5 buffers of 15Kb each\n",
                   "Usage:\tVostrand [-acfkls] [-iPATH] {-oZ:N} [LISTNAME/DIFFNAME]\n"},
        ProfileRow{"BufferMemory",
                   {"-i", "in"},
                   {{"COMSPEC", "/bin/sh"}},
                   "Using 5 buffers of 194Kb each\n",
                   "Using 5 buffers of 60Kb each\n"},
        ProfileRow{"CommandProcessor",
                   {"-i", "in"},
                   {{"COMSPEC", ""}},
                   "UnZIPing in/NODEDIFF.Z52 - got NODEDIFF.352",
                   "UnZIPing in/NODEDIFF.Z52 - errorlevel 770\n"},
        ProfileRow{"StatusWidth",
                   {"-i", "in"},
                   {{"COMSPEC", "/nonexistent/shell"}},
                   "UnZIPing in/NODEDIFF.Z52 - errorlevel 4294967295\n",
                   "UnZIPing in/NODEDIFF.Z52 - errorlevel 770\n"}),
    [](const auto& info) { return info.param.aspect; });

/// The ARC row exists only in the 16-bit build's table.
TEST(Dos, ArchiverTables) {
  TempDir dir;
  writeFile("NODELIST.345", list345());
  fs::create_directory("in");
  fs::copy_file(realData("tqwnet-arc/tqwnet.a02"), "in/NODEDIFF.A52");
  RunOptions o = onDate(kToday);
  o.env["COMSPEC"] = "/bin/sh";
  auto r = runProgram(vostrandBin(), {"-i", "in"}, o);
  EXPECT_TRUE(contains(r.out, "Cannot unpack in/NODEDIFF.A52\n")) << r.out;
  r = runProgram(vostrandDosBin(), {"-i", "in"}, o);
  // Recognised and unpacked; the member has another name, so the unpack finds nothing.
  EXPECT_TRUE(contains(r.out, "UnARCing in/NODEDIFF.A52 - ")) << r.out;
}

}  // namespace vostrand::test
