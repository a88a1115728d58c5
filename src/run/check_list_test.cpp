/*
 * Runs checkList on lists written to a temporary folder and compares the printed report and the
 * exit code with fixed expectations. The helper check() captures standard output and turns the
 * thrown RunExit into an Outcome the tests can compare. The fixture sets a fake clock as the host,
 * so the duration in the "Done" line depends on the test and not on the machine. Verdicts, size
 * and time figures, a missing file, a pending signal and real lists are covered.
 */
#include "run/check_list.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/run_exit.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::makeList;
using test::TempDir;
using test::writeFile;

/// A clock that gives `first` and then advances by `step` on every reading.
class ClockEnv : public Env {
 public:
  std::time_t first = 1000;
  std::time_t step = 0;
  int readings = 0;
  // The count goes up after its use, so the first reading is `first` itself: with a step of 125
  // two readings give 1000 and 1125.
  std::time_t now() override { return first + step * readings++; }
};

struct Outcome {
  // Stays -1 when checkList returns without throwing RunExit; no test expects that value, so such
  // a return fails the comparison.
  ExitCode code = ExitCode{-1};
  std::string out;
};

Outcome check(const std::string& path, bool fts = false) {
  Outcome r;
  testing::internal::CaptureStdout();
  try {
    checkList(path, fts);
  } catch (const RunExit& e) {
    r.code = e.code;
  }
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

class CheckListTest : public ::testing::Test {
 protected:
  void SetUp() override { setEnv(&clock); }
  // Takes the clock out before the fixture is destroyed, so the host pointer never outlives it.
  void TearDown() override { setEnv(nullptr); }
  TempDir dir;
  ClockEnv clock;
};

// The head line up to its CRC field: tests append the field and the line end themselves. 18
// December 2026 is day 352, hence the file name NODELIST.352.
const std::string kHead = test::headFor(2026, 12, 18);

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST_F(CheckListTest, VerdictsAndMessages) {
  const std::vector<std::string> body = {"Zone,1,Zone_1,Town,Sysop,1-000-000-0000,300", ";S cut",
                                         ";`12", "", ",1,Node,Town,Op,-Unpublished-,300"};
  const std::string good = makeList(kHead, body);
  std::string lineWithNul = makeList(kHead, {"abc"});
  // The explicit length 4 keeps the bytes from the NUL on. They go in after the CRC was made for
  // "abc" alone, so an ok verdict shows that they count neither for the CRC nor as illegal
  // characters.
  lineWithNul.insert(lineWithNul.find("abc\r\n") + 3, std::string("\0\x01zz", 4));
  const struct {
    const char* name;
    std::string data;
    int fts;
    std::string tail;  ///< stdout after the "Checking" line
    ExitCode code;
  } cases[] = {
      {"good list", good, 0, "Done (0\") -- ok\n", ExitCode::kSuccess},
      {"LF line ends", replaceAll(good, "\r\n", "\n"), 0, "Done (0\") -- ok\n", ExitCode::kSuccess},
      {"no Ctrl-Z", makeList(kHead, body, false), 0, "Done (0\") -- ok\n", ExitCode::kSuccess},
      {"bytes behind Ctrl-Z", good + "Zone,2,X,Y,Z,-Unpublished-,300\r\n", 0, "Done (0\") -- ok\n",
       ExitCode::kSuccess},
      {"NUL ends a line's text", lineWithNul, 1, "Done (0\") -- ok\n", ExitCode::kSuccess},
      {"head only, 00000", kHead + "00000\r\n", 0, "Done (0\") -- ok\n", ExitCode::kSuccess},
      {"head only, other field", kHead + "12345\r\n", 0,
       "Done (0\") -- failed, CRC=00000 (must be 12345)\n", ExitCode::kNothingChanged},
      {"field above 65535", kHead + "99999\r\n", 0,
       "Done (0\") -- failed, CRC=00000 (must be 99999)\n", ExitCode::kNothingChanged},
      {"changed body", replaceAll(good, "Town,Op", "Town,Oq"), 0,
       "Done (0\") -- failed, CRC=", ExitCode::kNothingChanged},
      {"a line longer than the buffer", makeList(kHead, {std::string(70000, 'x')}), 0,
       "Done (0\") -- failed, CRC=", ExitCode::kNothingChanged},
      {"empty file", "", 0, "Illegal head line\n", ExitCode::kNothingChanged},
      {"blank in the field", kHead + "0123 \r\n", 0, "Illegal head line\n",
       ExitCode::kNothingChanged},
      {"letter in the field", kHead + "1234a\r\n", 0, "Illegal head line\n",
       ExitCode::kNothingChanged},
      {"head shorter than 5", "1234\r\n", 0, "Illegal head line\n", ExitCode::kNothingChanged},
      {"-f reports the first bad char of a line",
       makeList(kHead, {"abc\tdef\x7f", "ok line", "caf\xe9"}), 1,
       "Illegal char at pos 3, line 2Illegal char at pos 3, line 4Done (0\") -- ok\n",
       ExitCode::kSuccess},
      {"without -f nothing is reported", makeList(kHead, {"abc\tdef"}), 0, "Done (0\") -- ok\n",
       ExitCode::kSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("NODELIST.352", c.data);
    Outcome r = check("NODELIST.352", c.fts);
    const std::string prefix = "\nChecking NODELIST.352 (";
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    size_t end = r.out.find(")\n");
    ASSERT_NE(end, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(end + 2, c.tail.size()), c.tail);
    // A tail without a line end stops at "CRC=", as the computed value is not pinned; only full
    // tails can also prove that nothing follows.
    if (c.tail.back() == '\n') {
      EXPECT_EQ(r.out.size(), end + 2 + c.tail.size()) << r.out;
    }
    EXPECT_EQ(r.code, c.code);
  }
}

TEST_F(CheckListTest, NamesSizeAndDuration) {
  // Each line is 33 characters plus CR LF, so the body has 3000 * 35 = 105000 bytes; divided by
  // 1024 and cut down, that gives 102Kb.
  std::vector<std::string> body(3000, ",1,Node,Town,Op,-Unpublished-,300");
  writeFile("NODELIST.352", makeList(kHead, body));
  // 125 seconds between the two readings print as 2'05"; the 59 below stay under a minute and
  // print without a minutes part.
  clock.step = 125;
  Outcome r = check("NODELIST.352");
  EXPECT_EQ(r.out, "\nChecking NODELIST.352 (102Kb)\nDone (2'05\") -- ok\n");
  EXPECT_EQ(r.code, ExitCode::kSuccess);
  EXPECT_EQ(clock.readings, 2);

  clock.readings = 0;
  clock.step = 59;
  EXPECT_EQ(check("NODELIST.352").out, "\nChecking NODELIST.352 (102Kb)\nDone (59\") -- ok\n");
}

TEST_F(CheckListTest, MissingFile) {
  Outcome r = check("NODELIST.001");
  EXPECT_EQ(r.out, "Cannot open NODELIST.001\n");
  EXPECT_EQ(r.code, ExitCode::kNothingChanged);
}

TEST_F(CheckListTest, SignalEndsALongCheck) {
  writeFile("NODELIST.352", makeList(kHead, std::vector<std::string>(1000, ";S x")));
  Outcome r;
  {
    SignalHandlers handlers;
    // Raised before the check starts, so the result does not hang on timing. The handlers must be
    // in place by then, or SIGTERM would end the test program.
    std::raise(SIGTERM);
    r = check("NODELIST.352");
    clearPendingSignal();
  }
  EXPECT_EQ(r.code, ExitCode::kNothingChanged);
  // A failed CRC gives the same exit code; the missing "Done" line tells a broken-off check from a
  // finished one.
  EXPECT_EQ(r.out.find("Done"), std::string::npos) << r.out;
}

TEST_F(CheckListTest, RealLists) {
  const struct {
    const char* rel;
    ExitCode code;
  } cases[] = {
      {"lists/NODELIST.122", ExitCode::kSuccess},
      {"lists/cfido-lf.086", ExitCode::kSuccess},
      {"lists/cfido-badcrc.093", ExitCode::kNothingChanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    Outcome r = check(test::realData(c.rel));
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.code == ExitCode::kSuccess ? "Done (0\") -- ok\n"
                                                      : "Done (0\") -- failed, CRC="),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace vostrand
