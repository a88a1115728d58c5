// Runs ended from outside: SIGTERM at chosen moments, SIGINT and Esc typed on a real
// terminal, and SIGKILL in the middle of a pass. Every run leaves either the old folder or
// the complete new list, never a partial list, and no file it unpacked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "platform/run_exit.h"
#include "support/harden.h"
#include "support/terminal.h"
#include "support/testutil.h"

namespace vostrand::test {

namespace {

using namespace harden;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

/// The process catches `sig`: its handlers are installed.
bool catches(pid_t pid, int sig) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (mask >> (sig - 1)) & 1;
  }
  return false;
}

/// Waits until a started run catches SIGTERM; false when it ended first.
bool waitForHandlers(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (catches(pid, SIGTERM)) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

RunOptions runOptions() {
  RunOptions o = onDate(kToday);
  o.timeoutSeconds = 120;
  return o;
}

/// The new list of a clean run; the program checks its CRC against its head line.
const std::string& reference() {
  static const std::string list = [] {
    TempDir scratch;
    preparePacked();
    RunResult r = runProgram(vostrandBin(), {"-i", "in"}, runOptions());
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

/// The failures the current test has recorded.
int failuresSoFar() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

}  // namespace

/// SIGTERM at seeded moments spread over a whole run: planning, unzipping, the pass, the
/// rename and the clean-up.
TEST(Signals, TermAtSeededMomentsLeavesOldStateOrWholeNewList) {
  const std::string& fresh = reference();
  TempDir dir;
  preparePacked();
  const Snapshot before = snapshot(), packedBefore = snapshot("in");

  fs::create_directory("keep");
  for (const auto& [name, bytes] : before) fs::create_hard_link(name, "keep/" + name);

  // A clean run gives the length of a run.
  StartedProgram ref = startProgram(vostrandBin(), {"-i", "in"}, runOptions());
  ASSERT_TRUE(waitForHandlers(ref.pid));
  const auto began = Clock::now();
  RunResult clean = finishProgram(ref);
  const auto length = Clock::now() - began;
  ASSERT_EQ(clean.code(), ExitCode::kSuccess) << clean.out;
  ASSERT_TRUE(sameBytes(readFile(listName(4)), fresh));
  ASSERT_TRUE(contains(clean.out, "UnZIPing in/NODEDIFF.Z52 - got NODEDIFF.352 (")) << clean.out;

  std::mt19937 rng(20261222);

  int sent = 0, survived = 0, cancelledInPass = 0, endedOld = 0, endedNew = 0;
  constexpr int kPoints = 8;
  for (int i = 0; i < kPoints; ++i) {
    // Back to the old state, by hard links to the kept files.
    for (const auto& [name, bytes] : snapshot()) fs::remove(name);
    for (const auto& [name, bytes] : before) fs::create_hard_link("keep/" + name, name);

    const double fraction = static_cast<double>(rng()) / 4294967296.0 * 1.1;
    const auto delay = std::chrono::duration_cast<Clock::duration>(length * fraction);
    SCOPED_TRACE("signal " + std::to_string(i) + " at " + std::to_string(fraction) + " of a run");
    StartedProgram p = startProgram(vostrandBin(), {"-i", "in"}, runOptions());
    ASSERT_TRUE(waitForHandlers(p.pid));
    std::this_thread::sleep_for(delay);
    bool delivered = ::kill(p.pid, SIGTERM) == 0;
    RunResult r = finishProgram(p);
    if (!delivered) continue;  // it had ended: no signal reached it
    ++sent;
    const int failuresBefore = failuresSoFar();
    expectOldOrNew(before, packedBefore, r);
    if (r.exitCode == 0) {
      ++endedNew;
    } else {
      ++endedOld;
      EXPECT_TRUE(contains(r.out, "Nothing can be done") || !contains(r.out, "Creating")) << r.out;
    }
    if (contains(r.out, "cancelled, NODELIST.352 discarded")) ++cancelledInPass;
    if (failuresSoFar() == failuresBefore) ++survived;
  }
  std::printf(
      "SIGTERM: %d sent, %d survived (%d cancelled a pass, %d left the old state, %d the "
      "new list)\n",
      sent, survived, cancelledInPass, endedOld, endedNew);
  EXPECT_GE(sent, kPoints / 2);
  EXPECT_GE(cancelledInPass, 1) << "no signal reached a pass";
}

/// SIGKILL while the new list is being written leaves at most its hidden file, which the
/// next run does not take for a list.
TEST(Signals, KillMidPassLeavesOnlyAHiddenFileThatLaterRunsIgnore) {
  const std::string& fresh = reference();
  TempDir dir;
  writeFile(listName(2), lists().old);
  writeFile(diffName(3), lists().diff2);
  writeFile(diffName(4), lists().diff3);
  const Snapshot before = snapshot();

  StartedProgram p = startProgram(vostrandBin(), {}, runOptions());
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::string temp;
  while (temp.empty() && Clock::now() < deadline) {
    std::error_code ec;
    for (const auto& name : listFolder("."))
      if (isHiddenTemp(name) && fs::file_size(name, ec) > 0 && !ec) temp = name;
  }
  ASSERT_FALSE(temp.empty()) << "no new list was begun";
  ASSERT_EQ(::kill(p.pid, SIGKILL), 0);
  RunResult r = finishProgram(p);
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << "the pass ended before the signal\n" << r.out;

  Allowed killed;
  killed.hiddenTemp = true;
  expectNothingLost(before, snapshot(), killed);
  EXPECT_LT(fs::file_size(temp), fresh.size());

  RunResult again = runProgram(vostrandBin(), {}, runOptions());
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
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

/// The running program whose current folder is `dir`, or -1.
pid_t runIn(const std::string& dir) {
  std::error_code ec;
  const fs::path program = fs::canonical(vostrandBin(), ec), folder = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    if (fs::read_symlink(entry.path() / "exe", gone) == program && !gone &&
        fs::read_symlink(entry.path() / "cwd", gone) == folder && !gone)
      return static_cast<pid_t>(std::stoi(name));
  }
  return -1;
}

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

}  // namespace

/// The key is typed once progress shows: the pass ends as cancelled, the folder is as
/// before, the unpacked file is gone and the terminal has its settings back.
TEST_P(TerminalKeys, CancelThePassAndRestoreTheTerminal) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  preparePacked();
  const Snapshot before = snapshot(), packedBefore = snapshot("in");

  // The shell survives the SIGINT of Ctrl-C (a trap is not inherited) to record the rest.
  std::string script = "trap : INT; cd " + shellQuote(dir.path()) + "; stty -g > stty.before; " +
                       fakedRun(vostrandBin(), kToday, {"-i", "in"}) +
                       " > run.out 2> run.err; echo $? > run.code; stty -g > stty.after; " +
                       "mkdir done; sleep 60";
  Terminal term(dir.path(), script);
  ASSERT_TRUE(term.ok());

  // A pass takes only some tens of milliseconds: the run is held still while the key is
  // typed, from the moment its new list has begun (it shows progress by then), so the pass
  // cannot end before the key is there.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  pid_t run = -1;
  while (run < 0 && !fileExists("done") && Clock::now() < deadline) run = runIn(dir.path());
  ASSERT_GT(run, 0) << "the run was not found:\n" << term.capture();
  bool begun = false;
  while (!begun && !fileExists("done") && Clock::now() < deadline) {
    std::error_code ec;
    for (const auto& name : listFolder("."))
      if (isHiddenTemp(name) && fs::file_size(name, ec) > 0 && !ec) begun = true;
  }
  ASSERT_TRUE(begun) << "no new list was begun:\n" << term.capture();
  ASSERT_EQ(::kill(run, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }  // on every way out: a held run never stays held
  } resume{run};
  std::string pane;
  while (!contains(pane, "% - 1:1/1") && Clock::now() < deadline) pane = term.capture();
  EXPECT_TRUE(contains(pane, "% - 1:1/1")) << "no progress shown:\n" << pane;
  term.sendKey(GetParam().key);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the key reaches the terminal
  ASSERT_EQ(::kill(run, SIGCONT), 0);
  ASSERT_TRUE(waitForFile("done", std::chrono::seconds(30))) << term.capture();

  const std::string out = readFile("run.out");
  EXPECT_EQ(readFile("run.code"), "1\n") << out;
  EXPECT_TRUE(contains(out, "cancelled, NODELIST.352 discarded\nNothing can be done\n")) << out;
  EXPECT_EQ(readFile("run.err"), "");
  EXPECT_FALSE(readFile("stty.before").empty());
  EXPECT_EQ(readFile("stty.after"), readFile("stty.before"));
  for (const char* own : {"run.out", "run.err", "run.code", "stty.before", "stty.after"})
    fs::remove(own);
  expectNothingLost(before, snapshot(), Allowed{});
  expectNothingLost(packedBefore, snapshot("in"), Allowed{});
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeys,
                         ::testing::Values(KeyCase{"CtrlC", "C-c"}, KeyCase{"Esc", "Escape"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace vostrand::test
