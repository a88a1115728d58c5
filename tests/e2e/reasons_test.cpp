// Runs that stop, and say why: something else at the new list's name, a command processor
// that cannot start, a folder lock held by another run, and a chain whose last file makes a
// good first file look bad.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/run_exit.h"
#include "support/builds.h"
#include "support/harden.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace {

using namespace harden;
namespace fs = std::filesystem;

}  // namespace

/// A folder, a link or a FIFO at the new list's name: no rename may replace it, so the run
/// stops before the pass, names it and what it is, deletes what it unpacked, and ends with
/// the code of a bad list file, on every run until someone looks.
TEST(Reasons, NoFileAtTheNewListsNameStopsTheRunBeforeThePass) {
  struct Kind {
    const char* what;
    const char* words;
  };
  const Kind kinds[] = {{"folder", "a folder"}, {"link", "a symbolic link"}, {"fifo", "a FIFO"}};
  for (const Kind& k : kinds) {
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + " / " + buildName(dos));
      TempDir dir;
      writeFile("elsewhere", "not a list\r\n");
      fs::create_directory("lists");
      fs::current_path("lists");
      zippedWeek();
      const std::string at = listName(4);
      if (std::string(k.what) == "folder")
        fs::create_directory(at);
      else if (std::string(k.what) == "link")
        fs::create_symlink(dir.file("elsewhere"), at);
      else
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
      const Snapshot before = snapshot();
      for (int round = 0; round < 2; ++round) {
        RunResult r = runProgram(programOf(dos), {"-i", "in"}, buildOptions(dos));
        EXPECT_EQ(r.code(), ExitCode::kBadList) << r.out;
        EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z52 - got NODEDIFF.352 (")) << r.out;
        EXPECT_TRUE(
            contains(r.out, at + " is " + k.words + ", not a list file: nothing is written\n"))
            << r.out;
        EXPECT_FALSE(contains(r.out, "Creating")) << r.out;
        expectNothingLost(before, snapshot(), Allowed{});
        EXPECT_EQ(fs::symlink_status(at).type(),
                  std::string(k.what) == "folder" ? fs::file_type::directory
                  : std::string(k.what) == "link" ? fs::file_type::symlink
                                                  : fs::file_type::fifo);
      }
      EXPECT_EQ(readFile(dir.file("elsewhere")), "not a list\r\n");
      fs::current_path(dir.path());
    }
  }
}

/// An empty or missing COMSPEC is named as such after the unpacker's report line, which
/// keeps its status.
TEST(Reasons, EmptyOrMissingComspecIsNamed) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    zippedWeek();
    const std::string head = "UnZIPing in/NODEDIFF.Z52 - errorlevel ";
    const std::string status = dos ? "770" : "4294967295";
    RunOptions o = buildOptions(dos);
    o.env["COMSPEC"] = "";
    RunResult r = runProgram(programOf(dos), {"-i", "in"}, o);
    EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
    EXPECT_TRUE(contains(r.out, head + status + "\n  COMSPEC is empty\n")) << r.out;

    // Unset: the 16-bit build's COMMAND.COM is not here; the 32-bit build's sh is nowhere
    // along a PATH that holds only the unpacker.
    o.env.erase("COMSPEC");
    o.unsetEnv = {"COMSPEC"};
    fs::create_directory("bin");
    fs::create_symlink("/usr/bin/unzip", "bin/unzip");
    o.env["PATH"] = dir.file("bin");
    r = runProgram(programOf(dos), {"-i", "in"}, o);
    EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
    EXPECT_TRUE(contains(
        r.out, head + status + "\n  COMSPEC is not set, and " +
                   (dos ? "can't start " + dir.file("COMMAND.COM") + ": No such file or directory\n"
                        : std::string("sh is neither here nor along PATH\n"))))
        << r.out;
  }
}

/// A run that does not get the folder lock within a second says that it waits for another
/// run, and goes on once that run is done.
TEST(Reasons, RunWaitingForTheFolderLockSaysSo) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    writeFile(listName(3), listOf(3));
    writeFile(diffName(4), diffOf(4));
    Hold hold("create:.NODELIST.");
    RunOptions o = buildOptions(dos);
    o.hold = &hold;
    StartedProgram first = startProgram(programOf(dos), {}, o);
    ASSERT_EQ(hold.waitHeld([&] { return runEnded(first.pid); }), first.pid)
        << finishProgram(first).out;
    StartedProgram second = startProgram(programOf(dos), {}, buildOptions(dos));
    EXPECT_TRUE(readOutputUntil(second, "\n\nWaiting for another run in this folder\n"))
        << second.early;
    hold.release();
    RunResult one = finishProgram(first), two = finishProgram(second);
    EXPECT_EQ(one.code(), ExitCode::kSuccess) << one.out;
    EXPECT_FALSE(contains(one.out, "Waiting")) << one.out;
    EXPECT_EQ(two.code(), ExitCode::kNothingChanged) << two.out;
    EXPECT_TRUE(contains(two.out, "Waiting for another run in this folder\nOld Friday-list " +
                                      listName(4) + " (dated December 18, 2026) is up-to-date\n"))
        << two.out;
  }
}

namespace {

constexpr int kNodes = 200;

/// weeklyDiff(4) with its first copy command replaced by `command`.
std::string lastDiffWith(const std::string& command) {
  std::string d = weeklyDiff(4, kNodes);
  const size_t at = d.find("\r\nC") + 2;
  return d.substr(0, at) + command + d.substr(d.find("\r\n", at));
}

/// weeklyDiff(k) that also replaces a line the next issue keeps: its head line is right,
/// the list it makes is not, and the next difference file carries the fault on.
std::string wrongLine(int k) {
  std::string d = weeklyDiff(k, kNodes);
  const size_t at = d.find("\r\nC") + 2;
  const size_t end = d.find("\r\n", at);
  const long copied = std::stol(d.substr(at + 1, end - at - 1));
  return d.substr(0, at) + "C" + std::to_string(copied - 1) +
         "\r\nD1\r\nA1\r\n,999,Bad_Node,City,Sysop,0,9600,CM" + d.substr(end);
}

/// weeklyDiff(4) cut short in front of its last command, as a transfer that stopped there
/// would leave it: the file ends cleanly, but the lists it reads are not read to their ends.
std::string cutShort() {
  std::string d = weeklyDiff(4, kNodes);
  return d.substr(0, d.rfind("\r\nC") + 2);
}

struct BadLast {
  const char* name;
  std::string lower;  ///< NODEDIFF.345
  std::string last;   ///< NODEDIFF.352
  std::string blame;  ///< how the first pass blames NODEDIFF.345
  ExitCode code;
};

void PrintTo(const BadLast& c, std::ostream* os) { *os << c.name; }

class BlamedLowerFile : public ::testing::TestWithParam<BadLast> {};

}  // namespace

/// The last file of a chain of two is bad in a way that makes the check of the first fail
/// too, so the first pass blames the good first file. That file gets a pass of its own, the
/// list moves on a week, and only the last file is left out (exit code 6). A first file that
/// is bad itself fails its own pass as well, and nothing can be done.
TEST_P(BlamedLowerFile, GetsAPassOfItsOwn) {
  const BadLast& c = GetParam();
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    writeFile(listName(2), weeklyList(2, kNodes));
    writeFile(diffName(3), c.lower);
    writeFile(diffName(4), c.last);
    const Snapshot before = snapshot();
    RunResult r = runProgram(programOf(dos), {}, buildOptions(dos));
    EXPECT_EQ(r.code(), c.code) << r.out;
    EXPECT_TRUE(contains(r.out, "Creating NODELIST.352 (up-to-date) using NODEDIFFs.345,352\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, " - " + c.blame + " in NODEDIFF.345, NODELIST.352 discarded\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Creating NODELIST.345 (week old) using NODEDIFF.345\n")) << r.out;
    if (c.code == ExitCode::kLeftOut) {
      EXPECT_TRUE(contains(r.out, "Some NODEDIFF(s) discarded, inspect manually\n")) << r.out;
      EXPECT_EQ(readFile(listName(3)), weeklyList(3, kNodes));
      EXPECT_EQ(listFolder("."), (std::vector<std::string>{diffName(4), listName(3)}));
      EXPECT_EQ(readFile(diffName(4)), c.last);
    } else {
      EXPECT_TRUE(contains(r.out, "Nothing can be done\n")) << r.out;
      expectNothingLost(before, snapshot(), Allowed{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, BlamedLowerFile,
    ::testing::Values(BadLast{"TruncatedLastFile", weeklyDiff(3, kNodes), cutShort(), "CRC failed",
                              ExitCode::kLeftOut},
                      BadLast{"CopyPastTheEnd", weeklyDiff(3, kNodes), lastDiffWith("C99999999999"),
                              "premature EOF at line 75", ExitCode::kLeftOut},
                      BadLast{"DeletePastTheEnd", weeklyDiff(3, kNodes), lastDiffWith("D65537"),
                              "premature EOF at line 75", ExitCode::kLeftOut},
                      BadLast{"BadFirstFile", wrongLine(3), weeklyDiff(4, kNodes), "CRC failed",
                              ExitCode::kNothingChanged}),
    [](const auto& info) { return info.param.name; });

}  // namespace vostrand::test
