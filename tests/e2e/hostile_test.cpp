// Hostile folders and files: each run ends in time with a clear message and an exit code
// of the table, and no list or difference file that was there is lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "platform/run_exit.h"
#include "support/harden.h"
#include "support/testutil.h"

namespace vostrand::test {

namespace {

using namespace harden;

/// A line of several megabytes.
const std::string& hugeLine() {
  static const std::string line = ";S " + std::string(6u << 20, 'x');
  return line;
}

/// Issue k of a small weekly list with `extra` inserted after the zone line.
std::string listWith(int k, const std::string& extra) {
  std::vector<std::string> body;
  for (const auto& l : linesOf(weeklyList(k, 200))) body.push_back(l);
  body.erase(body.begin());  // the head line
  body.insert(body.begin() + 2, extra);
  return makeList(headFor(2026, kIssues[k].month, kIssues[k].day), body);
}

/// The difference file of weeklyDiff(4) with its first copy command replaced by `commands`.
std::string diffWithCommands(const std::string& commands) {
  std::string d = weeklyDiff(4, 200);
  auto at = d.find("\r\nC");
  auto end = d.find("\r\n", at + 2);
  return d.substr(0, at + 2) + commands + d.substr(end);
}

/// `n` bytes of seeded noise.
std::string garbage(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

/// What a list cut at `marker` after its zone line becomes: the lines the difference file
/// adds, and for each run of lines it copies from behind the marker, one marker of their
/// count (the old marker's own count beyond the copied lines is gone with them).
std::string cutListMade(const std::string& marker) {
  std::vector<std::string> full = linesOf(listWith(4, marker));
  std::string s = full[0] + "\r\n" + full[1] + "\r\n" + full[2] + "\r\n";
  size_t run = 0;
  auto flush = [&](bool last) {
    if (run == 1 && !last) s += ";\r\n";
    if (run > 1 || (run == 1 && last)) s += ";`" + std::to_string(run) + "\r\n";
    run = 0;
  };
  for (size_t i = 3; i < full.size(); ++i) {
    if (!contains(full[i], "_week_4")) {
      ++run;
      continue;
    }
    flush(false);
    s += full[i] + "\r\n";
  }
  flush(true);
  return s + '\x1a';
}

std::string plainMade() { return weeklyList(4, 200); }

struct Hostile {
  const char* name;
  std::function<void()> prepare;  ///< fills the current folder
  std::vector<std::string> args;
  ExitCode code;
  const char* message;                ///< what standard output holds
  std::function<std::string()> made;  ///< the new list NODELIST.352, if one is made
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileInput : public ::testing::TestWithParam<Hostile> {};

/// The old list and difference file of a week with nothing odd.
void plainWeek() {
  writeFile(listName(3), weeklyList(3, 200));
  writeFile(diffName(4), weeklyDiff(4, 200));
}

}  // namespace

/// A cut list whose marker stands for 2^32 - 1 lines, and a difference file that copies
/// the marker on or deletes what it stands for: the run takes the placeholders together.
struct HugeMarker {
  const char* name;
  const char* commands;           ///< after the new head line
  std::vector<std::string> body;  ///< of the new list, after its head line
};

void PrintTo(const HugeMarker& c, std::ostream* os) { *os << c.name; }

class HugeMarkerDiff : public ::testing::TestWithParam<HugeMarker> {};

TEST_P(HugeMarkerDiff, IsAppliedAtOnce) {
  const std::vector<std::string> oldBody = {
      "Zone,1,Zone_One,Place,Sysop,0-0,9600,CM", ";`4294967295",
      "Host,100,Net_100,Place,Sysop,0-0,9600,CM", ",1,Node_1,City,Sysop,1-555-0001,9600,CM"};
  const std::string oldList = makeList(headFor(2026, 12, 11), oldBody);
  const std::string newHead = makeList(headFor(2026, 12, 18), {}).substr(0, 80);
  const std::string head = newHead.substr(0, newHead.find("\r\n"));
  TempDir dir;
  writeFile(listName(3), oldList);
  writeFile(diffName(4),
            linesOf(oldList)[0] + "\r\nD1\r\nA1\r\n" + head + "\r\n" + GetParam().commands);
  RunOptions o = onDate(kToday);
  o.timeoutSeconds = 60;
  RunResult r = runProgram(vostrandBin(), {}, o);
  ASSERT_FALSE(r.timedOut);
  ASSERT_EQ(r.code(), ExitCode::kSuccess) << r.out;
  std::string want = head + "\r\n";
  for (const auto& l : GetParam().body) want += l + "\r\n";
  EXPECT_EQ(readFile(listName(4)), want + '\x1a');
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, HugeMarkerDiff,
    ::testing::Values(HugeMarker{"CopiedOn",
                                 "C4294967298\r\n",
                                 {"Zone,1,Zone_One,Place,Sysop,0-0,9600,CM", ";`4294967295",
                                  "Host,100,Net_100,Place,Sysop,0-0,9600,CM",
                                  ",1,Node_1,City,Sysop,1-555-0001,9600,CM"}},
                      HugeMarker{"DeletedButOne",
                                 "C2\r\nD4294967294\r\nC2\r\n",
                                 {"Zone,1,Zone_One,Place,Sysop,0-0,9600,CM", ";",
                                  "Host,100,Net_100,Place,Sysop,0-0,9600,CM",
                                  ",1,Node_1,City,Sysop,1-555-0001,9600,CM"}},
                      HugeMarker{"CopiedInPart",
                                 "C1000\r\nD4294966296\r\nC2\r\n",
                                 {"Zone,1,Zone_One,Place,Sysop,0-0,9600,CM", ";`999",
                                  "Host,100,Net_100,Place,Sysop,0-0,9600,CM",
                                  ",1,Node_1,City,Sysop,1-555-0001,9600,CM"}}),
    [](const auto& info) { return std::string(info.param.name); });

/// Both builds read with the same limits and give the same messages.
TEST_P(HostileInput, EndsInTimeWithAMessageAndLosesNothing) {
  const Hostile& c = GetParam();
  for (const auto& bin : {vostrandBin(), vostrandDosBin()}) {
    SCOPED_TRACE(bin);
    TempDir dir;
    c.prepare();
    const Snapshot before = snapshot();
    RunOptions o = onDate(kToday);
    o.env["COMSPEC"] = "/bin/sh";  // the 16-bit build looks for COMMAND.COM otherwise
    o.timeoutSeconds = 60;
    RunResult r = runProgram(bin, c.args, o);
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_TRUE(isTableCode(r.exitCode)) << r.exitCode;
    EXPECT_EQ(r.code(), c.code) << r.out.substr(0, 2000);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    Allowed allowed;
    if (c.made) {
      allowed.mayGo = {listName(3), diffName(4)};
      allowed.mayCome[listName(4)] = c.made();
    }
    expectNothingLost(before, snapshot(), allowed);
  }
}

const Hostile kHostile[] = {
    {"HugeLineInTheList",
     [] {
       writeFile(listName(3), listWith(3, hugeLine()));
       writeFile(diffName(4), makeDiff(listWith(3, hugeLine()), listWith(4, hugeLine())));
     },
     {},
     ExitCode::kNothingChanged,
     "137b written - too long line 4 in NODELIST.345, NODELIST.352 discarded\nNothing can be "
     "done\n",
     nullptr},
    {"HugeLineInTheDiff",
     [] {
       writeFile(listName(3), weeklyList(3, 200));
       writeFile(diffName(4), makeDiff(weeklyList(3, 200), listWith(4, hugeLine())));
     },
     {},
     ExitCode::kNothingChanged,
     "137b written - too long line 8 in NODEDIFF.352, NODELIST.352 discarded\nNothing can be "
     "done\n",
     nullptr},
    {"GarbageNamedAsTheNewestList",
     [] {
       plainWeek();
       writeFile(listName(4), garbage(1 << 16, 1));
     },
     {},
     ExitCode::kBadList,
     "No weekday at first line of NODELIST.352\n",
     nullptr},
    {"GarbageNamedAsADiff",
     [] {
       writeFile(listName(3), weeklyList(3, 200));
       writeFile(diffName(4), garbage(1 << 16, 2));
     },
     {},
     ExitCode::kBadDiff,
     "No weekday at first line of NODEDIFF.352\n",
     nullptr},
    {"AddCountOf2To31",
     [] {
       writeFile(listName(3), weeklyList(3, 200));
       writeFile(diffName(4), diffWithCommands("A2147483648"));
     },
     {},
     ExitCode::kNothingChanged,
     "premature EOF at line 75 in NODEDIFF.352, NODELIST.352 discarded\nNothing can be done\n",
     nullptr},
    {"DeleteCountOf2To31Less1",
     [] {
       writeFile(listName(3), weeklyList(3, 200));
       writeFile(diffName(4), diffWithCommands("D2147483647"));
     },
     {},
     ExitCode::kNothingChanged,
     "premature EOF at line 205 in NODELIST.345, NODELIST.352 discarded\nNothing can be done\n",
     nullptr},
    {"CopyCountOf2To31Less1",
     [] {
       writeFile(listName(3), weeklyList(3, 200));
       writeFile(diffName(4), diffWithCommands("C2147483647"));
     },
     {},
     ExitCode::kNothingChanged,
     "premature EOF at line 205 in NODELIST.345, NODELIST.352 discarded\nNothing can be done\n",
     nullptr},
    {"CopyCountOf2To32",
     [] {
       writeFile(listName(3), weeklyList(3, 200));
       writeFile(diffName(4), diffWithCommands("C4294967296"));
     },
     {},
     ExitCode::kNothingChanged,
     "premature EOF at line 205 in NODELIST.345, NODELIST.352 discarded\nNothing can be done\n",
     nullptr},
    {"CutMarkerOf2To32Less1InTheList",
     [] {
       writeFile(listName(3), listWith(3, ";`4294967295"));
       writeFile(diffName(4), makeDiff(listWith(3, ";`4294967295"), listWith(4, ";`4294967295")));
     },
     {},
     ExitCode::kSuccess,
     "3.4Kb written - ok (",
     [] { return cutListMade(";`4294967295"); }},
    {"ListWithoutAHeadLine",
     [] {
       std::string list = weeklyList(3, 200);
       writeFile(listName(3), list.substr(list.find("\r\n") + 2));
       writeFile(diffName(4), weeklyDiff(4, 200));
     },
     {},
     ExitCode::kBadList,
     "No weekday at first line of NODELIST.345\n",
     nullptr},
    {"TenThousandFilesMatchingThePatterns",
     [] {
       plainWeek();
       for (int i = 0; i < 5000; ++i) {
         std::ofstream(std::string("NODELIST.") + std::to_string(5000 + i));
         std::ofstream(std::string("NODEDIFF.") + std::to_string(5000 + i));
       }
     },
     {},
     ExitCode::kSuccess,
     "9.2Kb written - ok (",
     plainMade},
    {"MissingInboundFolder",
     plainWeek,
     {"-i", "no/such/folder"},
     ExitCode::kSuccess,
     "9.2Kb written - ok (",
     plainMade},
    {"MissingInboundFolderAndNothingElse",
     [] { writeFile(listName(3), weeklyList(3, 200)); },
     {"-i", "no/such/folder"},
     ExitCode::kNothingChanged,
     "Nothing to do\n",
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return info.param.name; });

}  // namespace vostrand::test
