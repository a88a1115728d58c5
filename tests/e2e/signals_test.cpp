// Runs ended from outside: SIGTERM at chosen moments, SIGINT and Esc typed on a real
// terminal, and SIGKILL in the middle of a pass. Every run leaves either the old folder or
// the complete new list, never a partial list, and no file it unpacked.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/run_exit.h"
#include "support/builds.h"
#include "support/harden.h"
#include "support/terminal.h"
#include "support/testutil.h"

namespace vostrand::test {

namespace {

using namespace harden;
namespace fs = std::filesystem;

/// A list of 750,000 nodes (39 MB): a pass over it takes some tens of milliseconds. Every week
/// renames each thousandth node; a net begins every 500 nodes.
constexpr int kNodes = 750000;

/// CRC-16/XMODEM by table, for lists of many megabytes.
unsigned crc16(const std::string& bytes) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      unsigned c = b << 8;
      for (int i = 0; i < 8; ++i) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[b] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  uint16_t crc = 0;
  for (unsigned char c : bytes) crc = static_cast<uint16_t>((crc << 8) ^ table[(crc >> 8) ^ c]);
  return crc;
}

/// Body line i changes every week.
bool weekly(size_t i) { return i > 1 && (i - 1) % 501 != 1 && (i - 1) % 1000 == 0; }
constexpr size_t kBodyLines = kNodes + kNodes / 500 + 2;

/// Appends body line i of issue k with its CR LF (i = 0 is the comment line).
void appendBodyLine(std::string& out, size_t i, int k) {
  if (i == 0) {
    out += ";S A large test network\r\n";
    return;
  }
  if (i == 1) {
    out += "Zone,1,Zone_One,Place,Sysop,0-0,9600,CM\r\n";
    return;
  }
  const size_t n = i - 1;  // 1-based among hosts and nodes
  char num[24];
  if (n % 501 == 1) {
    *std::to_chars(num, num + sizeof num, 100 + n / 501).ptr = '\0';
    ((out += "Host,") += num) += ",Net,Place,Sysop,0-0,9600,CM\r\n";
    return;
  }
  *std::to_chars(num, num + sizeof num, n).ptr = '\0';
  ((((out += ',') += num) += ",Node_") += num);
  if (weekly(i)) (out += "_week_") += static_cast<char>('0' + k);
  ((out += ",City,Sysop,1-555-") += num) += ",9600,CM\r\n";
}

/// The body of issue k, every line with CR LF. Issues differ only in the week digits, so
/// the first one is made line by line and the others are copies with those digits changed.
std::string bigBody(int k) {
  static std::string first;
  static std::vector<size_t> digits;
  if (first.empty()) {
    first.reserve(size_t{kNodes} * 56);
    for (size_t i = 0; i < kBodyLines; ++i) {
      appendBodyLine(first, i, 1);
      if (weekly(i))
        digits.push_back(first.find("_week_1,", first.rfind('\n', first.size() - 3)) + 6);
    }
  }
  std::string s = first;
  for (size_t at : digits) s[at] = static_cast<char>('0' + k);
  return s;
}

/// The head line of issue k with its CRC.
std::string headLine(int k) {
  static std::map<int, std::string> made;
  auto it = made.find(k);
  if (it != made.end()) return it->second;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", crc16(bigBody(k)));
  return made[k] = headFor(2026, kIssues[k].month, kIssues[k].day) + digits;
}

std::string bigList(int k) { return headLine(k) + "\r\n" + bigBody(k) + '\x1a'; }

/// The difference file from issue k - 1 to issue k: the changed lines one by one.
std::string bigDiff(int k) {
  std::string d = headLine(k - 1) + "\r\nD1\r\nA1\r\n" + headLine(k) + "\r\n";
  size_t same = 0;
  for (size_t i = 0; i < kBodyLines; ++i) {
    if (!weekly(i)) {
      ++same;
      continue;
    }
    if (same) d += "C" + std::to_string(same) + "\r\n";
    d += "D1\r\nA1\r\n";
    appendBodyLine(d, i, k);
    same = 0;
  }
  if (same) d += "C" + std::to_string(same) + "\r\n";
  return d;
}

/// The files of the tests, made once.
struct Lists {
  std::string old = bigList(2);
  std::string diff2 = bigDiff(3);
  std::string diff3 = bigDiff(4);
};
const Lists& lists() {
  static const Lists l;
  return l;
}

/// The old list, one unpacked difference file here and the next one zipped in "in".
void preparePacked() {
  writeFile(listName(2), lists().old);
  writeFile(diffName(3), lists().diff2);
  fs::create_directory("in");
  writeFile(diffName(4), lists().diff3);
  ASSERT_EQ(std::system(("zip -q -m in/" + packedName(4) + " " + diffName(4)).c_str()), 0);
}

/// The unpacker was started, and no process of its group outlives the run.
void expectNoUnpackerLeft(const Hold& hold) {
  const std::vector<pid_t> spawned = hold.spawned();
  EXPECT_EQ(spawned.size(), 1u);
  for (pid_t leader : spawned) {
    EXPECT_TRUE(groupGone(leader)) << "the unpacker's group " << leader << " is left";
  }
}

/// The new list of a clean run; the program checks its CRC against its head line.
const std::string& reference() {
  static const std::string list = [] {
    TempDir scratch;
    preparePacked();
    RunResult r = runProgram(vostrandBin(), {"-i", "in"}, buildOptions(false));
    EXPECT_EQ(r.code(), ExitCode::kSuccess) << r.out;
    std::string made = readFile(listName(4));
    EXPECT_EQ(made.substr(0, made.find('\r')), headLine(4));
    return made;
  }();
  return list;
}

/// The folder holds the old state (the run ended with 1) or the whole new list (0), and
/// nothing this run unpacked.
void expectOldOrNew(const Snapshot& before, const Snapshot& packedBefore, const RunResult& r) {
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << "\n" << r.out;
  Allowed allowed;
  if (r.exitCode == 0) {
    allowed.mayGo = {listName(2), diffName(3)};
    allowed.mayCome[listName(4)] = reference();
    EXPECT_TRUE(fileExists(listName(4)));
  }
  expectNothingLost(before, snapshot(), allowed);
  expectNothingLost(packedBefore, snapshot("in"), Allowed{});
}

}  // namespace

namespace {

/// A signal that reaches a run held at one of its moments.
struct Moment {
  const char* name;
  const char* at;  ///< where the run is held (see Hold)
  int occurrence;
  int signal;
  ExitCode code;  ///< 1: the old state stays; 0: the whole new list is there
  bool cancelsPass;
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

class SignalAt : public ::testing::TestWithParam<Moment> {};

}  // namespace

/// The signal arrives while the run is held at a moment of its own: while the unpacker
/// starts, as the pass begins, in the middle of the pass, just before the rename and in the
/// clean-up. Until the last line of the new list is written the run ends with the old state
/// and deletes what it unpacked; after that the update is finished and reported as such.
TEST_P(SignalAt, LeavesTheOldStateOrTheWholeNewList) {
  const Moment& m = GetParam();
  reference();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(preparePacked());
  const Snapshot before = snapshot(), packedBefore = snapshot("in");

  Hold hold(m.at, m.occurrence);
  RunOptions o = buildOptions(false);
  o.hold = &hold;
  StartedProgram p = startProgram(vostrandBin(), {"-i", "in"}, o);
  const pid_t held = hold.waitHeld([&] { return runEnded(p.pid); });
  ASSERT_EQ(held, p.pid) << "the run was not held:\n" << finishProgram(p).out;
  ASSERT_EQ(::kill(p.pid, m.signal), 0);
  ASSERT_TRUE(hold.waitSignalled([&] { return runEnded(p.pid); }))
      << "the signal ended the run at once:\n"
      << finishProgram(p).out;
  hold.release();
  RunResult r = finishProgram(p);

  EXPECT_EQ(r.code(), m.code) << r.out;
  EXPECT_EQ(contains(r.out, "cancelled, NODELIST.352 discarded\nNothing can be done\n"),
            m.cancelsPass)
      << r.out;
  expectOldOrNew(before, packedBefore, r);
  expectNoUnpackerLeft(hold);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SignalAt,
    ::testing::Values(
        Moment{"TermWhileTheUnpackerStarts", "spawn:", 1, SIGTERM, ExitCode::kNothingChanged,
               false},
        Moment{"HupWhileTheUnpackerStarts", "spawn:", 1, SIGHUP, ExitCode::kNothingChanged, false},
        Moment{"TermAsThePassBegins", "create:.NODELIST.", 1, SIGTERM, ExitCode::kNothingChanged,
               true},
        Moment{"HupAsThePassBegins", "create:.NODELIST.", 1, SIGHUP, ExitCode::kNothingChanged,
               true},
        Moment{"IntInThePass", "write:.NODELIST.", 2, SIGINT, ExitCode::kNothingChanged, true},
        Moment{"TermInThePass", "write:.NODELIST.", 2, SIGTERM, ExitCode::kNothingChanged, true},
        Moment{"HupInThePass", "write:.NODELIST.", 2, SIGHUP, ExitCode::kNothingChanged, true},
        Moment{"TermBeforeTheRename", "rename:NODELIST.352", 1, SIGTERM, ExitCode::kSuccess, false},
        Moment{"TermInTheCleanUp", "unlink:NODELIST.338", 1, SIGTERM, ExitCode::kSuccess, false},
        Moment{"HupInTheCleanUp", "unlink:NODELIST.338", 1, SIGHUP, ExitCode::kSuccess, false}),
    [](const auto& info) { return info.param.name; });

/// SIGKILL while the new list is being written leaves at most its hidden file, which the
/// next run does not take for a list.
TEST(Signals, KillMidPassLeavesOnlyAHiddenFileThatLaterRunsIgnore) {
  const std::string& fresh = reference();
  TempDir dir;
  writeFile(listName(2), lists().old);
  writeFile(diffName(3), lists().diff2);
  writeFile(diffName(4), lists().diff3);
  const Snapshot before = snapshot();

  // Held at the second write of the new list: the first block is written, the rest is not.
  Hold hold("write:.NODELIST.", 2);
  RunOptions o = buildOptions(false);
  o.hold = &hold;
  StartedProgram p = startProgram(vostrandBin(), {}, o);
  ASSERT_EQ(hold.waitHeld([&] { return runEnded(p.pid); }), p.pid) << "no new list was begun";
  std::string temp;
  for (const auto& name : listFolder("."))
    if (isHiddenTemp(name)) temp = name;
  ASSERT_FALSE(temp.empty());
  EXPECT_GT(fs::file_size(temp), 0u);
  ASSERT_EQ(::kill(p.pid, SIGKILL), 0);
  RunResult r = finishProgram(p);
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.out;

  Allowed killed;
  killed.hiddenTemp = true;
  expectNothingLost(before, snapshot(), killed);
  EXPECT_LT(fs::file_size(temp), fresh.size());

  RunResult again = runProgram(vostrandBin(), {}, buildOptions(false));
  EXPECT_EQ(again.code(), ExitCode::kSuccess) << again.out;
  EXPECT_TRUE(contains(again.out, "Old Friday-list NODELIST.338 ")) << again.out;
  EXPECT_FALSE(contains(again.out, temp)) << again.out;
  EXPECT_TRUE(sameBytes(readFile(listName(4)), fresh));
  Allowed finished = killed;
  finished.mayGo = {listName(2), diffName(3), diffName(4)};
  finished.mayCome[listName(4)] = fresh;
  expectNothingLost(before, snapshot(), finished);
}

// ---------------------------------------------------------------------------------------
// A real terminal: the keys are typed into a tmux pane.

namespace {

struct KeyCase {
  const char* name;
  const char* key;  ///< as tmux send-keys names it
  bool isSignal;    ///< the terminal turns it into SIGINT
  bool cancels;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

}  // namespace

/// The key is typed while the run is held at the start of its pass, with the terminal set
/// for keys: Esc and Ctrl-C end the pass as cancelled, with the folder as before and the
/// unpacked file gone; another key is read and the update goes on.
/// Either way the terminal has its settings back.
TEST_P(TerminalKeys, CancelThePassAndRestoreTheTerminal) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const KeyCase& c = GetParam();
  reference();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(preparePacked());
  const Snapshot before = snapshot(), packedBefore = snapshot("in");

  Hold hold("create:.NODELIST.");
  // The shell survives the SIGINT of Ctrl-C (a trap is not inherited) to record the rest.
  std::string script = "trap : INT; cd " + shellQuote(dir.path()) + "; stty -g > stty.before; " +
                       fakedRun(vostrandBin(), kToday, {"-i", "in"}, &hold) +
                       " > run.out 2> run.err; echo $? > run.code; stty -g > stty.after; " +
                       "mkdir done; sleep 60";
  Terminal term(dir.path(), script);
  ASSERT_TRUE(term.ok());
  ASSERT_GT(hold.waitHeld([] { return fileExists("done"); }), 0)
      << "the run was not held:\n"
      << readFile("run.out") << term.capture();
  // Keys typed during the pass are neither echoed nor held back for a whole line.
  const unsigned modes = term.localModes();
  EXPECT_EQ(modes & (ECHO | ICANON), 0u) << std::oct << modes;
  if (c.isSignal) {
    term.sendKey(c.key);
    ASSERT_TRUE(hold.waitSignalled([] { return fileExists("done"); }));
  } else {
    ASSERT_TRUE(term.typeAhead(c.key)) << "the key did not reach the terminal";
  }
  hold.release();
  ASSERT_TRUE(waitForFile("done", std::chrono::seconds(60))) << term.capture();

  const std::string out = readFile("run.out"), code = readFile("run.code");
  EXPECT_EQ(readFile("run.err"), "");
  EXPECT_FALSE(readFile("stty.before").empty());
  EXPECT_EQ(readFile("stty.after"), readFile("stty.before"));
  for (const char* own : {"run.out", "run.err", "run.code", "stty.before", "stty.after"})
    fs::remove(own);
  if (c.cancels) {
    EXPECT_EQ(code, "1\n") << out;
    EXPECT_TRUE(contains(out, "cancelled, NODELIST.352 discarded\nNothing can be done\n")) << out;
    expectNothingLost(before, snapshot(), Allowed{});
  } else {
    EXPECT_EQ(code, "0\n") << out;
    Allowed updated;
    updated.mayGo = {listName(2), diffName(3)};
    updated.mayCome[listName(4)] = reference();
    expectNothingLost(before, snapshot(), updated);
  }
  expectNothingLost(packedBefore, snapshot("in"), Allowed{});
  expectNoUnpackerLeft(hold);
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeys,
                         ::testing::Values(KeyCase{"CtrlC", "C-c", true, true},
                                           KeyCase{"Esc", "Escape", false, true},
                                           KeyCase{"AnotherKey", "Q", false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace vostrand::test
