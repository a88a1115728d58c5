// Updates with packed difference files, unpacked by the real unpackers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "platform/run_exit.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace {

namespace fs = std::filesystem;

std::string day(int k) { return std::to_string(kIssues[k].dayNumber); }
/// The packed name of issue k with an archive letter, in folder "in".
std::string packedName(int k, char letter) {
  return std::string("in/NODEDIFF.") + letter + day(k).substr(1);
}

/// Packs the difference file of issue k with a real packer, as a tosser would leave it.
void pack(int k, char kind, char letter) {
  fs::create_directories("in");
  writeFile(diffName(k), diffOf(k));
  std::string target = packedName(k, letter);
  switch (kind) {
    case 'Z':
      shell("zip -q -m '" + target + "' " + diffName(k));
      break;
    case 'J':
      shell("arj a -y -e '" + target + ".arj' " + diffName(k) + " >/dev/null && mv '" + target +
            ".arj' '" + target + "' && rm " + diffName(k));
      break;
    case 'A':
      // arc makes its own extension of the name it is given; pack under a plain one.
      shell("arc a in/PACK.ARC " + diffName(k) + " >/dev/null && mv in/PACK.ARC '" + target +
            "' && rm " + diffName(k));
      break;
    case 'L':
      writeFile(target, lzhArchive(diffName(k), diffOf(k)));
      fs::remove(diffName(k));
      break;
  }
}

void fakeUnpacker(const std::string& name, const std::string& body) {
  writeFile(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(name.c_str(), 0755);
}

}  // namespace

TEST(Packed, MixedChainOfZipArjLzhAndUnpacked) {
  TempDir dir;
  writeFile("NODELIST.324", listOf(0));
  writeFile(diffName(1), diffOf(1));
  pack(2, 'Z', 'Z');
  pack(3, 'J', 'J');
  pack(4, 'L', 'L');
  auto r = runProgram(vostrandBin(), {"-i", "in"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z38 - got NODEDIFF.338 (")) << r.out;
  EXPECT_TRUE(contains(r.out, "UnARJing in/NODEDIFF.J45 - got NODEDIFF.345 ("));
  EXPECT_TRUE(contains(r.out, "UnLZHing in/NODEDIFF.L52 - got NODEDIFF.352 ("));
  EXPECT_TRUE(contains(r.out, "using NODEDIFFs.331,338,345,352\n"));
  EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
  // Unpacked files are gone; without -k the packed ones stay.
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.352", "in"}));
  EXPECT_EQ(listFolder("in").size(), 3u);
}

/// The files a run makes get ordinary modes less the umask: the new list 0666, the unpacked
/// difference file 0644, whatever mode the archive gave its member (here 0755).
TEST(Packed, MadeFilesHaveOrdinaryModesLessTheUmask) {
  for (int mask : {022, 027, 0}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    writeFile(listName(3), listOf(3));
    fs::create_directories("in");
    writeFile(diffName(4), diffOf(4));
    ::chmod(diffName(4).c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(shell("zip -q -m " + packedName(4, 'Z') + " " + diffName(4)));
    RunOptions o = onDate(kToday);
    o.umask = mask;
    auto r = runProgram(vostrandBin(), {"-a", "-i", "in"}, o);  // -a keeps the unpacked file
    ASSERT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    struct stat list, unpacked;
    ASSERT_EQ(::stat(listName(4).c_str(), &list), 0);
    ASSERT_EQ(::stat(diffName(4).c_str(), &unpacked), 0);
    EXPECT_EQ(list.st_mode & 07777, 0666u & ~static_cast<unsigned>(mask));
    EXPECT_EQ(unpacked.st_mode & 07777, 0644u & ~static_cast<unsigned>(mask));
  }
}

TEST(Packed, ZipNamedAsArcIsUnzipped) {
  TempDir dir;
  writeFile("NODELIST.345", listOf(3));
  pack(4, 'Z', 'A');
  auto r = runProgram(vostrandBin(), {"-iin", "-k"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.A52 - got NODEDIFF.352 (")) << r.out;
  EXPECT_EQ(listFolder("in"), std::vector<std::string>{});
}

TEST(Packed, KillPackedDeletesEveryIssueUpToTheNewList) {
  TempDir dir;
  writeFile("NODELIST.338", listOf(2));
  pack(1, 'Z', 'Z');  // older than the old list: deleted under -k too
  pack(3, 'Z', 'Z');
  pack(4, 'J', 'J');
  auto r = runProgram(vostrandBin(), {"-k", "-i", "in"}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_EQ(listFolder("in"), std::vector<std::string>{});
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"NODELIST.352", "in"}));
}

/// Packed difference files of issues after the new list are never deleted, even with -k:
/// one behind a gap, one left out after a failed pass.
TEST(Packed, KillPackedKeepsWhatComesAfterTheNewList) {
  struct Case {
    const char* what;
    int list;
    std::vector<int> good;
    int after;  ///< the issue whose packed file stays
    bool bad;   ///< that file fails its pass rather than waiting behind a gap
    ExitCode code;
  };
  const Case cases[] = {
      {"behind a gap", 1, {2}, 4, false, ExitCode::kSuccess},
      {"left out after a retry", 2, {3}, 4, true, ExitCode::kLeftOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writeFile(listName(c.list), listOf(c.list));
    for (int k : c.good) pack(k, 'Z', 'Z');
    fs::create_directories("in");
    writeFile(diffName(c.after), c.bad ? badDiffOf(c.after) : diffOf(c.after));
    shell("zip -q -m '" + packedName(c.after, 'Z') + "' " + diffName(c.after));
    const std::string kept = readFile(packedName(c.after, 'Z'));
    auto r = runProgram(vostrandBin(), {"-k", "-i", "in"}, onDate(kToday));
    EXPECT_EQ(r.code(), c.code) << r.out;
    EXPECT_EQ(listFolder("in"), std::vector<std::string>{packedName(c.after, 'Z').substr(3)});
    EXPECT_EQ(readFile(packedName(c.after, 'Z')), kept);
  }
}

TEST(Packed, DosBuildUnpacksArc) {
  TempDir dir;
  writeFile("NODELIST.338", listOf(2));
  pack(3, 'A', 'A');
  pack(4, 'Z', 'Z');
  RunOptions o = onDate(kToday);
  o.env["COMSPEC"] = "/bin/sh";  // the 16-bit build looks for COMMAND.COM otherwise
  auto r = runProgram(vostrandDosBin(), {"-i", "in"}, o);
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "UnARCing in/NODEDIFF.A45 - got NODEDIFF.345 (")) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z52 - got NODEDIFF.352 ("));
  EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
}

TEST(Packed, ShellMetacharactersInTheFolderAreHarmless) {
  TempDir dir;
  const std::string in = "in dir 'q\" ;$HOME `touch PWNED` $(touch PWNED2)";
  writeFile("NODELIST.345", listOf(3));
  pack(4, 'Z', 'Z');
  fs::rename("in", in);
  auto r = runProgram(vostrandBin(), {"-i" + in}, onDate(kToday));
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, "UnZIPing " + in + "/NODEDIFF.Z52 - got NODEDIFF.352 (")) << r.out;
  EXPECT_FALSE(fileExists("PWNED"));
  EXPECT_FALSE(fileExists("PWNED2"));
  EXPECT_EQ(readFile("NODELIST.352"), listOf(4));
}

struct UnpackFailure {
  const char* name;
  const char* fakeUnzip;  ///< a script put in place of unzip, or nullptr for the real one
  bool emptyPath;         ///< run with a PATH that holds no unpacker
  const char* message;
};

void PrintTo(const UnpackFailure& c, std::ostream* os) { *os << c.name; }

class UnpackFailures : public ::testing::TestWithParam<UnpackFailure> {};

/// A failed unpack stops the chain before that issue; the issue before it is still made.
TEST_P(UnpackFailures, StopTheChain) {
  const UnpackFailure& c = GetParam();
  TempDir dir;
  writeFile("NODELIST.338", listOf(2));
  writeFile(diffName(3), diffOf(3));
  pack(4, 'Z', 'Z');
  RunOptions o = onDate(kToday);
  if (c.fakeUnzip) fakeUnpacker("unzip", c.fakeUnzip);
  if (c.emptyPath) {
    fs::create_directory("bin");
    fs::create_symlink("/bin/sh", "bin/sh");
    o.env["PATH"] = dir.path() + "/bin";
  }
  auto r = runProgram(vostrandBin(), {"-i", "in"}, o);
  EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  EXPECT_TRUE(contains(r.out, c.message)) << r.out;
  EXPECT_TRUE(contains(r.out, "! Missed NODEDIFF.352 to make NODELIST.352\n")) << r.out;
  EXPECT_EQ(readFile("NODELIST.345"), listOf(3));
  EXPECT_FALSE(fileExists("NODEDIFF.352"));
  EXPECT_TRUE(fileExists("in/NODEDIFF.Z52"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackFailures,
    ::testing::Values(
        UnpackFailure{"NotInstalled", nullptr, true,
                      "Can't find unzip in path\nCannot unpack in/NODEDIFF.Z52\n"},
        UnpackFailure{"ExitsTwo", "echo partial > NODEDIFF.352; exit 2", false,
                      "UnZIPing in/NODEDIFF.Z52 - errorlevel 2, NODEDIFF.352 discarded\n"},
        UnpackFailure{"ExitsTwoWithoutFile", "exit 2", false,
                      "UnZIPing in/NODEDIFF.Z52 - errorlevel 2\n"},
        UnpackFailure{"NoFile", "exit 0", false,
                      "UnZIPing in/NODEDIFF.Z52 - ok, but no NODEDIFF.352\n"},
        UnpackFailure{"OtherWeekday",
                      "printf ';A Monday list, with a head line long enough to be probed "
                      "by the planning of the update : 00000\\r\\n' > NODEDIFF.352",
                      false, "got NODEDIFF.352 (97b)\nWeekday mismatch\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Packed, FailedChainDeletesWhatItUnpackedUnlessAsked) {
  for (const char* option : {"", "-l", "-a"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    writeFile("NODELIST.345", listOf(3));
    // A packed file made for another list: unpacked, then it fails its head check.
    fs::create_directories("in");
    writeFile(diffName(4), makeDiff(listOf(2), listOf(4)));
    shell("zip -q -m in/NODEDIFF.Z52 " + diffName(4));
    std::vector<std::string> args = {"-i", "in"};
    if (*option) args.push_back(option);
    auto r = runProgram(vostrandBin(), args, onDate(kToday));
    EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
    EXPECT_TRUE(contains(r.out, "Nothing can be done\n")) << r.out;
    EXPECT_EQ(fileExists(diffName(4)), *option != '\0');
    EXPECT_TRUE(fileExists("in/NODEDIFF.Z52"));
    EXPECT_EQ(readFile("NODELIST.345"), listOf(3));
  }
}

}  // namespace vostrand::test
