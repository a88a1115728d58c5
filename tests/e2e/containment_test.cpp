// The unpacker contained: whatever the packed file holds and however the run ends, the
// unpacker writes only into its private folder, within a size and a time limit, reads only
// the file that was checked, waits on no terminal, and nothing it started outlives the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/run_exit.h"
#include "support/builds.h"
#include "support/harden.h"
#include "support/terminal.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace {

using namespace harden;
namespace fs = std::filesystem;

RunResult run(bool dos, const std::vector<std::string>& args, const RunOptions& o) {
  return runProgram(programOf(dos), args, o);
}

/// An unpacker first in the folder that notes its process id and that of a child in `marks`,
/// then waits, as one that waits for an answer would, until it is stopped. Its own mark is
/// renamed into place whole, after the child's, so that both are complete once it is there.
void waitingUnzip(const std::string& marks) {
  writeFile("unzip", "#!/bin/sh\nsleep 600 &\necho $! > '" + marks + "/child'\necho $$ > '" +
                         marks + "/unzip.part'\nmv '" + marks + "/unzip.part' '" + marks +
                         "/unzip'\nwait\n");
  ::chmod("unzip", 0755);
}

/// The lists in dir/lists, made current, with a zipped week and the waiting unpacker, whose
/// marks go to dir/marks; that folder's path.
std::string waitingWeek(const TempDir& dir) {
  fs::create_directory("marks");
  fs::create_directory("lists");
  fs::current_path("lists");
  zippedWeek();
  waitingUnzip(dir.file("marks"));
  return dir.file("marks");
}

pid_t pidIn(const std::string& file) { return static_cast<pid_t>(std::stol(readFile(file))); }

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

/// Nothing the run started is left: the groups it started, and the processes noted in marks.
void expectNothingLeft(const Hold& hold, const std::string& marks = "") {
  const std::vector<pid_t> spawned = hold.spawned();
  EXPECT_FALSE(spawned.empty()) << "no unpacker was started";
  for (pid_t leader : spawned) {
    EXPECT_TRUE(groupGone(leader)) << "group " << leader << " is left";
  }
  if (marks.empty()) return;
  for (const char* mark : {"unzip", "child"}) {
    if (fileExists(marks + "/" + mark)) {
      EXPECT_TRUE(gone(pidIn(marks + "/" + mark))) << mark;
    }
  }
}

/// A zip archive made by zip from files of zeros (holes, so nothing is written to make
/// them): each name with its length, packed with bzip2 or deflate.
std::string zerosZip(const std::vector<std::pair<std::string, long>>& files, bool bzip2) {
  TempDir scratch;
  std::string names;
  for (const auto& [n, size] : files) {
    shell("truncate -s " + std::to_string(size) + " '" + n + "'");
    names += " '" + n + "'";
  }
  shell(std::string("zip -q ") + (bzip2 ? "-Z bzip2 " : "") + "bomb.zip" + names);
  return readFile("bomb.zip");
}

}  // namespace

/// A signal to the run while its unpacker runs: the run stops the unpacker's whole group,
/// the child it started included, waits for it, and ends with the old state.
TEST(Containment, SignalWhileTheUnpackerRunsStopsItsWholeGroup) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(buildName(dos)) + " / signal " + std::to_string(sig));
      TempDir dir;
      const std::string marks = waitingWeek(dir);
      const Snapshot before = snapshot();

      Hold hold("record:");
      RunOptions o = buildOptions(dos);
      o.hold = &hold;
      StartedProgram p = startProgram(programOf(dos), {"-i", "in"}, o);
      ASSERT_TRUE(waitForFile(marks + "/unzip", std::chrono::seconds(60)));
      ASSERT_EQ(::kill(p.pid, sig), 0);
      RunResult r = finishProgram(p);
      EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
      EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z52 - errorlevel " +
                                      std::to_string(dos ? 256 + SIGTERM : 128 + SIGTERM) +
                                      "\n  stopped, as the run ends on signal " +
                                      std::to_string(sig) + "\n"))
          << r.out;
      expectNothingLeft(hold, marks);
      expectNothingLost(before, snapshot(), Allowed{});
      fs::current_path(dir.path());
    }
  }
}

/// A small packed file that unpacks to far more than the size limit: one bzip2 member of
/// zeros, or three members of one name in three letter cases, each below the limit but
/// above it together. The unpacker is stopped, and what it wrote goes.
TEST(Containment, ArchiveBombsStopAtTheSizeLimit) {
  struct Bomb {
    const char* what;
    std::vector<std::pair<std::string, long>> members;
    bool bzip2;
  };
  const Bomb bombs[] = {
      {"one member of 100 MB", {{"NODEDIFF.352", 100L << 20}}, true},
      {"three of 30 MB in three letter cases",
       {{"NODEDIFF.352", 30L << 20}, {"nodediff.352", 30L << 20}, {"NodeDiff.352", 30L << 20}},
       false},
  };
  for (const Bomb& b : bombs) {
    const std::string zip = zerosZip(b.members, b.bzip2);
    ASSERT_LT(zip.size(), 200u * 1024);
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(b.what) + " / " + buildName(dos));
      TempDir dir;
      writeFile(listName(3), listOf(3));
      fs::create_directory("in");
      writeFile("in/NODEDIFF.Z52", zip);
      const Snapshot before = snapshot();
      RunResult r = run(dos, {"-i", "in"}, buildOptions(dos));
      EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
      EXPECT_TRUE(contains(r.out, ", NODEDIFF.352 discarded\n  reached the size limit of 64Mb\n"))
          << r.out;
      EXPECT_TRUE(contains(r.out, "! Missed NODEDIFF.352 to make NODELIST.352\n")) << r.out;
      expectNothingLost(before, snapshot(), Allowed{});
      EXPECT_EQ(listFolder("."), (std::vector<std::string>{listName(3), "in"}));
    }
  }
}

/// An encrypted member would have unzip ask for its password on the terminal: the unpacker
/// has none, so it gives up at once instead of waiting where no one sees it.
TEST(Containment, EncryptedMemberCannotWaitForAPassword) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    fs::create_directory("lists");
    fs::current_path("lists");
    writeFile(listName(3), listOf(3));
    fs::create_directory("in");
    writeFile(diffName(4), diffOf(4));
    shell("zip -q -m -P secret in/NODEDIFF.Z52 " + diffName(4));
    const Snapshot before = snapshot();

    Hold hold("record:");
    std::string script = "cd " + shellQuote(dir.path() + "/lists") +
                         (dos ? "; export COMSPEC=/bin/sh" : "") + "; stty -g > ../stty.before; " +
                         fakedRun(programOf(dos), kToday, {"-i", "in"}, &hold) +
                         " > ../run.out 2>&1; echo $? > ../run.code; stty -g > ../stty.after; "
                         "mkdir ../done; sleep 60";
    Terminal term(dir.path(), script);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(waitForFile("../done", std::chrono::seconds(60))) << term.capture();
    const std::string out = readFile("../run.out");
    EXPECT_EQ(readFile("../run.code"), "1\n") << out;
    EXPECT_TRUE(contains(out, "UnZIPing in/NODEDIFF.Z52 - errorlevel 5\n")) << out;
    EXPECT_TRUE(contains(out, "unable to get password")) << out;
    EXPECT_FALSE(contains(term.capture(), "password:")) << term.capture();
    EXPECT_EQ(readFile("../stty.after"), readFile("../stty.before"));
    expectNothingLeft(hold);
    expectNothingLost(before, snapshot(), Allowed{});
  }
}

namespace {

/// How a run under a terminal ends while its unpacker waits.
struct WaitCase {
  const char* name;
  bool ctrlC;  ///< Ctrl-C is typed; otherwise the time limit, shortened to a second, ends it
  bool dos;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitingUnpacker : public ::testing::TestWithParam<WaitCase> {};

}  // namespace

/// An unpacker that waits, as one would for an answer on the terminal, under a real
/// terminal: the time limit ends it, and so does Ctrl-C, which reaches the run alone (the
/// unpacker has a session of its own). Its whole group is gone afterwards, the terminal has
/// its settings back, and the folder lock is free for the next run.
TEST_P(WaitingUnpacker, IsStoppedAndLeavesNothing) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const WaitCase& c = GetParam();
  TempDir dir;
  const std::string marks = waitingWeek(dir);
  const Snapshot before = snapshot();

  Hold hold("record:");
  std::string script = "trap : INT; cd " + shellQuote(dir.path() + "/lists") +
                       (c.dos ? "; export COMSPEC=/bin/sh" : "") +
                       (c.ctrlC ? "" : "; export VOSTRAND_UNPACK_SECONDS=1") +
                       "; stty -g > ../stty.before; " +
                       fakedRun(programOf(c.dos), kToday, {"-i", "in"}, &hold) +
                       " > ../run.out 2>&1; echo $? > ../run.code; stty -g > ../stty.after; "
                       "mkdir ../done; sleep 60";
  Terminal term(dir.path(), script);
  ASSERT_TRUE(term.ok());
  ASSERT_TRUE(waitForFile(marks + "/unzip", std::chrono::seconds(60))) << term.capture();
  if (c.ctrlC) term.sendKey("C-c");
  ASSERT_TRUE(waitForFile("../done", std::chrono::seconds(60))) << term.capture();

  const std::string out = readFile("../run.out");
  EXPECT_EQ(readFile("../run.code"), "1\n") << out;
  EXPECT_TRUE(contains(out, c.ctrlC ? "\n  stopped, as the run ends on signal 2\n"
                                    : "\n  stopped at the time limit of 1 second\n"))
      << out;
  EXPECT_TRUE(contains(out, "UnZIPing in/NODEDIFF.Z52 - errorlevel ")) << out;
  EXPECT_EQ(readFile("../stty.after"), readFile("../stty.before"));
  expectNothingLeft(hold, marks);
  expectNothingLost(before, snapshot(), Allowed{});

  // The lock went with the run: the next one does its work at once.
  fs::remove("unzip");
  RunResult again = run(c.dos, {"-i", "in"}, buildOptions(c.dos));
  EXPECT_EQ(again.code(), ExitCode::kSuccess) << again.out;
  EXPECT_FALSE(contains(again.out, "Waiting")) << again.out;
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitingUnpacker,
                         ::testing::Values(WaitCase{"TimeLimit", false, false},
                                           WaitCase{"TimeLimitDos", false, true},
                                           WaitCase{"CtrlC", true, false},
                                           WaitCase{"CtrlCDos", true, true}),
                         [](const auto& info) { return info.param.name; });

/// The packed file is replaced after it was checked, just before the unpacker starts: by a
/// link to another user's private archive, or by a FIFO. The unpacker reads the file that
/// was checked, so neither the other archive's member nor a hang comes of it.
TEST(Containment, PackedFileReplacedAfterItsCheckIsNeverRead) {
  for (const char* swap : {"link", "fifo"}) {
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(swap) + " / " + buildName(dos));
      TempDir dir;
      fs::create_directory("outside");
      writeFile("outside/" + diffName(4), "another user's private file\r\n");
      shell("cd outside && zip -q -m secret.zip " + diffName(4) + " && chmod 600 secret.zip");
      fs::create_directory("lists");
      fs::current_path("lists");
      zippedWeek();
      if (std::string(swap) == "link")
        fs::create_symlink(dir.file("outside/secret.zip"), "in/swap");
      else
        ASSERT_EQ(::mkfifo("in/swap", 0644), 0);

      Hold hold("spawn:");
      RunOptions o = buildOptions(dos);
      o.hold = &hold;
      StartedProgram p = startProgram(programOf(dos), {"-i", "in"}, o);
      ASSERT_EQ(hold.waitHeld([&] { return runEnded(p.pid); }), p.pid) << finishProgram(p).out;
      fs::rename("in/swap", "in/NODEDIFF.Z52");
      hold.release();
      RunResult r = finishProgram(p);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
      EXPECT_EQ(readFile(listName(4)), listOf(4));
      EXPECT_EQ(listFolder("."), (std::vector<std::string>{listName(4), "in"}));
      expectNothingLeft(hold);
      fs::current_path(dir.path());
      EXPECT_EQ(listFolder("outside"), std::vector<std::string>{"secret.zip"});
    }
  }
}

/// The reader of the output goes away (vostrand -i in | head -1): the run is not killed by
/// SIGPIPE but ends at its next safe point as after a signal, deleting what it unpacked and
/// leaving no private folder.
TEST(Containment, ClosedOutputEndsTheRunWithItsCleanUp) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    writeFile(listName(2), listOf(2));
    fs::create_directory("in");
    for (int k : {3, 4}) {
      writeFile(diffName(k), diffOf(k));
      shell("zip -q -m in/" + packedName(k) + " " + diffName(k));
    }
    const Snapshot before = snapshot();

    Hold hold("spawn:");
    RunOptions o = buildOptions(dos);
    o.hold = &hold;
    StartedProgram p = startProgram(programOf(dos), {"-i", "in"}, o);
    ASSERT_EQ(hold.waitHeld([&] { return runEnded(p.pid); }), p.pid) << finishProgram(p).out;
    // Held as the first unpacker starts, with what came before it written: read one line,
    // then go away like head -1.
    ASSERT_TRUE(readOutputUntil(p, "\n"));
    ::close(p.outFd);
    p.outFd = -1;
    hold.release();
    RunResult r = finishProgram(p);
    EXPECT_EQ(r.code(), ExitCode::kNothingChanged) << r.out;
    EXPECT_EQ(r.err, "");
    expectNothingLeft(hold);
    expectNothingLost(before, snapshot(), Allowed{});
    EXPECT_EQ(listFolder("."), (std::vector<std::string>{listName(2), "in"}));
  }
}

/// A low open-file limit that the handle check accepts leaves enough for the unpacker: its
/// standard handles need none of the run's (the command line has no redirection). The run
/// goes by the real clock, as the clock faker would take handles of its own: the lists are
/// of today's weekday, the old one a week old.
TEST(Containment, LowOpenFileLimitStillUnpacks) {
  // Noon today, so that a week back is a week back whatever the clock changes between.
  std::time_t now = std::time(nullptr);
  struct tm today {};
  ::localtime_r(&now, &today);
  today.tm_hour = 12;
  today.tm_min = today.tm_sec = 0;
  today.tm_isdst = -1;
  now = std::mktime(&today);
  auto issue = [](std::time_t t, const std::vector<std::string>& body, std::string& name) {
    struct tm tm {};
    ::localtime_r(&t, &tm);
    char ext[16];
    std::snprintf(ext, sizeof ext, "%03d", tm.tm_yday + 1);
    name = ext;
    return makeList(headFor(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), body);
  };
  std::string oldDay, newDay;
  const std::string oldList = issue(now - 7 * 86400, {"Zone,1,Z,P,S,0,9600,CM"}, oldDay);
  const std::string newList = issue(now, {"Zone,1,Z,P,S,0,9600,CM", ",1,N,C,S,1,9600,CM"}, newDay);
  for (int limit : {7, 8}) {
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(buildName(dos)) + " / ulimit -n " + std::to_string(limit));
      TempDir dir;
      writeFile("NODELIST." + oldDay, oldList);
      fs::create_directory("in");
      writeFile("NODEDIFF." + newDay, makeDiff(oldList, newList));
      shell("zip -q -m in/NODEDIFF.Z" + newDay.substr(1) + " NODEDIFF." + newDay);
      RunOptions o;
      if (dos) o.env["COMSPEC"] = "/bin/sh";
      o.timeoutSeconds = 120;
      o.maxOpenFiles = limit;
      RunResult r = run(dos, {"-i", "in"}, o);
      EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
      EXPECT_TRUE(contains(r.out, " - got NODEDIFF." + newDay + " (")) << r.out;
      EXPECT_EQ(readFile("NODELIST." + newDay), newList);
    }
  }
}

/// The unpackers' option variables do not reach them: an UNZIP that names another folder
/// to extract to changes nothing.
TEST(Containment, UnpackerOptionVariablesAreLeftOut) {
  for (const char* variable : {"UNZIP", "UNZIPOPT"}) {
    for (bool dos : {false, true}) {
      SCOPED_TRACE(std::string(variable) + " / " + buildName(dos));
      TempDir dir;
      fs::create_directory("elsewhere");
      fs::create_directory("lists");
      fs::current_path("lists");
      zippedWeek();
      RunOptions o = buildOptions(dos);
      o.env[variable] = "-d " + dir.file("elsewhere");
      RunResult r = run(dos, {"-i", "in"}, o);
      EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
      EXPECT_EQ(readFile(listName(4)), listOf(4));
      EXPECT_EQ(listFolder(dir.file("elsewhere")), std::vector<std::string>{});
      fs::current_path(dir.path());
    }
  }
}

/// unzip's status 1, "warnings, but processing completed successfully", keeps the member it
/// extracted: here an unrelated member's name is longer than any the system takes.
TEST(Containment, UnzipWarningKeepsAGoodMember) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    writeFile(listName(3), listOf(3));
    fs::create_directory("in");
    writeFile("in/NODEDIFF.Z52",
              zipArchive({{diffName(4), diffOf(4)}, {std::string(60000, 'x'), "other"}}));
    RunResult r = run(dos, {"-i", "in"}, buildOptions(dos));
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    EXPECT_TRUE(contains(r.out, "UnZIPing in/NODEDIFF.Z52 - got NODEDIFF.352 (")) << r.out;
    EXPECT_TRUE(contains(r.out, "  warning:  filename too long")) << r.out;
    EXPECT_EQ(readFile(listName(4)), listOf(4));
  }
}

/// A difference base name that begins with '-' reaches every real unpacker as a name: unzip
/// by its escape, 7zz and arj after their end-of-options mark, arc as it is.
TEST(Containment, BaseNameBeginningWithADashReachesEveryUnpacker) {
  struct Kind {
    const char* what;
    char letter;
    bool dosOnly;
    std::function<void()> pack;  ///< makes in/-DIFF.?52 from -DIFF.352
  };
  const Kind kinds[] = {
      {"zip", 'Z', false, [] { shell("zip -q -m in/-DIFF.Z52 -- -DIFF.352"); }},
      {"arj", 'J', false,
       [] {
         shell("arj a -y in/PACK.ARJ -- -DIFF.352 >/dev/null && mv in/PACK.ARJ in/-DIFF.J52");
       }},
      {"lzh", 'L', false,
       [] { writeFile("in/-DIFF.L52", lzhArchive("-DIFF.352", readFile("-DIFF.352"))); }},
      {"arc", 'A', true,
       [] { shell("arc a in/PACK.ARC -DIFF.352 >/dev/null && mv in/PACK.ARC in/-DIFF.A52"); }},
  };
  for (const Kind& k : kinds) {
    for (bool dos : {false, true}) {
      if (k.dosOnly && !dos) continue;
      SCOPED_TRACE(std::string(k.what) + " / " + buildName(dos));
      TempDir dir;
      writeFile(listName(3), listOf(3));
      fs::create_directory("in");
      writeFile("-DIFF.352", diffOf(4));
      k.pack();
      fs::remove("-DIFF.352");
      RunResult r = run(dos, {"-i", "in", "NODELIST/-DIFF"}, buildOptions(dos));
      EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out << r.err;
      EXPECT_TRUE(contains(r.out, std::string("in/-DIFF.") + k.letter + "52 - got -DIFF.352 ("))
          << r.out << r.err;
      EXPECT_EQ(readFile(listName(4)), listOf(4));
    }
  }
}

/// A file named like the unpacker without its execute bit is passed over, as the search for
/// the command processor does: the one along PATH unpacks.
TEST(Containment, UnpackerWithoutTheExecuteBitIsPassedOver) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    zippedWeek();
    writeFile("unzip", "#!/bin/sh\nexit 3\n");
    ::chmod("unzip", 0644);
    RunResult r = run(dos, {"-i", "in"}, buildOptions(dos));
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    EXPECT_EQ(readFile(listName(4)), listOf(4));
  }
}

/// Private unpack folders that killed runs left, of any size and with links inside, go at
/// the start of the next run, which holds the folder lock; nothing is followed, and what is
/// no such folder (a link of that name, another name) stays.
TEST(Containment, LeftoversOfKilledRunsGo) {
  for (bool dos : {false, true}) {
    SCOPED_TRACE(buildName(dos));
    TempDir dir;
    fs::create_directory("outside");
    writeFile("outside/keep", "kept");
    fs::create_directory("lists");
    fs::current_path("lists");
    zippedWeek();
    fs::create_directories(".vostrand-unpack.Ab12Cd/deep");
    writeFile(".vostrand-unpack.Ab12Cd/NODEDIFF.352", std::string(1 << 20, 'x'));
    fs::create_symlink(dir.file("outside"), ".vostrand-unpack.Ab12Cd/deep/out");
    ::chmod(".vostrand-unpack.Ab12Cd/deep", 0);
    fs::create_symlink(dir.file("outside"), ".vostrand-unpack.LnK123");
    fs::create_directory(".vostrand-unpack.other");
    RunResult r = run(dos, {"-i", "in"}, buildOptions(dos));
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    EXPECT_EQ(listFolder("."),
              (std::vector<std::string>{".vostrand-unpack.LnK123", ".vostrand-unpack.other",
                                        listName(4), "in"}));
    EXPECT_EQ(readFile(dir.file("outside/keep")), "kept");
    fs::current_path(dir.path());
  }
}

}  // namespace vostrand::test
