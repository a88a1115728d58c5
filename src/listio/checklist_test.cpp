/*
 * Runs checkList on small generated lists and on real ones, and compares its printed text and exit
 * code. The check reports its end by a RunExit exception, which the helper catches while stdout is
 * captured, so that each run becomes an Outcome. The fixture installs a controllable clock as the
 * environment, which makes the printed duration predictable, and resets the settings before and
 * after each test.
 */
#include "listio/checklist.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/output.h"
#include "run/settings.h"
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
  // The first reading gives `first`, the second `first + step`. checkList reads the clock at its
  // start and end, so the elapsed time equals step.
  std::time_t now() override { return first + step * readings++; }
};

struct Outcome {
  // Stays -1 when no RunExit arrives, which differs from both real exit codes.
  int code = -1;
  std::string out;
};

Outcome check(const std::string& path) {
  Outcome r;
  testing::internal::CaptureStdout();
  try {
    checkList(path);
  } catch (const RunExit& e) {
    r.code = e.code;
  }
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

class CheckListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    setEnv(&clock);
  }
  void TearDown() override {
    // Takes the clock out of use before the fixture, which owns it, is destroyed.
    setEnv(nullptr);
    resetSettings();
  }
  TempDir dir;
  ClockEnv clock;
};

// The head line up to its CRC field; a test appends five digits and a line end, or makeList
// completes it.
const std::string kHead = test::headFor(2026, 12, 18);

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

TEST_F(CheckListTest, VerdictsAndMessages) {
  const std::vector<std::string> body = {"Zone,1,Zone_1,Town,Sysop,1-000-000-0000,300", ";S cut",
                                         ";`12", "", ",1,Node,Town,Op,-Unpublished-,300"};
  const std::string good = makeList(kHead, body);
  std::string lineWithNul = makeList(kHead, {"abc"});
  // The CRC was made for "abc" alone. The check takes each text up to its NUL, so the four bytes
  // put in here neither change the CRC nor get the \x01 reported under -f.
  lineWithNul.insert(lineWithNul.find("abc\r\n") + 3, std::string("\0\x01zz", 4));
  const struct {
    const char* name;
    std::string data;
    int fts;
    std::string tail;  ///< stdout after the "Checking" line
    int code;
  } cases[] = {
      {"good list", good, 0, "Done (0\") -- ok\n", 0},
      {"LF line ends", replaceAll(good, "\r\n", "\n"), 0, "Done (0\") -- ok\n", 0},
      {"no Ctrl-Z", makeList(kHead, body, false), 0, "Done (0\") -- ok\n", 0},
      {"bytes behind Ctrl-Z", good + "Zone,2,X,Y,Z,-Unpublished-,300\r\n", 0, "Done (0\") -- ok\n",
       0},
      {"NUL ends a line's text", lineWithNul, 1, "Done (0\") -- ok\n", 0},
      {"head only, 00000", kHead + "00000\r\n", 0, "Done (0\") -- ok\n", 0},
      {"head only, other field", kHead + "12345\r\n", 0,
       "Done (0\") -- failed, CRC=00000 (must be 12345)\n", 1},
      {"field above 65535", kHead + "99999\r\n", 0,
       "Done (0\") -- failed, CRC=00000 (must be 99999)\n", 1},
      {"changed body", replaceAll(good, "Town,Op", "Town,Oq"), 0, "Done (0\") -- failed, CRC=", 1},
      {"a line longer than the buffer", makeList(kHead, {std::string(70000, 'x')}), 0,
       "Done (0\") -- failed, CRC=", 1},
      {"empty file", "", 0, "Illegal head line\n", 1},
      {"blank in the field", kHead + "0123 \r\n", 0, "Illegal head line\n", 1},
      {"letter in the field", kHead + "1234a\r\n", 0, "Illegal head line\n", 1},
      {"head shorter than 5", "1234\r\n", 0, "Illegal head line\n", 1},
      {"-f reports the first bad char of a line",
       makeList(kHead, {"abc\tdef\x7f", "ok line", "caf\xe9"}), 1,
       "Illegal char at pos 3, line 2Illegal char at pos 3, line 4Done (0\") -- ok\n", 0},
      {"without -f nothing is reported", makeList(kHead, {"abc\tdef"}), 0, "Done (0\") -- ok\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("NODELIST.352", c.data);
    settings.ftsCheck = c.fts;
    Outcome r = check("NODELIST.352");
    const std::string prefix = "\nChecking NODELIST.352 (";
    EXPECT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    // Skips the size in parentheses, which these cases leave open.
    size_t end = r.out.find(")\n");
    ASSERT_NE(end, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(end + 2, c.tail.size()), c.tail);
    // A tail with a line end must be all the remaining output. One ending in "CRC=" leaves the
    // computed value open.
    if (c.tail.back() == '\n') {
      EXPECT_EQ(r.out.size(), end + 2 + c.tail.size()) << r.out;
    }
    EXPECT_EQ(r.code, c.code);
  }
}

TEST_F(CheckListTest, NamesSizeAndDuration) {
  std::vector<std::string> body(3000, ",1,Node,Town,Op,-Unpublished-,300");
  writeFile("NODELIST.352", makeList(kHead, body));
  clock.step = 125;
  Outcome r = check("NODELIST.352");
  // 3000 lines of 33 characters plus CR LF make 105000 bytes, shown with the head as 102Kb; 125
  // seconds are 2'05". The exact match also requires that the percent display stays out of stdout.
  EXPECT_EQ(r.out, "\nChecking NODELIST.352 (102Kb)\nDone (2'05\") -- ok\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(clock.readings, 2);

  clock.readings = 0;
  clock.step = 59;
  EXPECT_EQ(check("NODELIST.352").out, "\nChecking NODELIST.352 (102Kb)\nDone (59\") -- ok\n");
}

TEST_F(CheckListTest, MissingFile) {
  Outcome r = check("NODELIST.001");
  // The open comes first, so no "Checking" line appears.
  EXPECT_EQ(r.out, "Cannot open NODELIST.001\n");
  EXPECT_EQ(r.code, 1);
}

TEST_F(CheckListTest, SignalEndsALongCheck) {
  // The check looks for a noted signal at every 128th line, so the list must be longer than that
  // for the run to be cut short.
  writeFile("NODELIST.352", makeList(kHead, std::vector<std::string>(1000, ";S x")));
  installSignalHandlers();
  std::raise(SIGTERM);
  Outcome r = check("NODELIST.352");
  // Drops the noted signal and restores the default handlers, so later tests are not ended by it.
  clearPendingSignal();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.find("Done"), std::string::npos) << r.out;
}

TEST_F(CheckListTest, RealLists) {
  const struct {
    const char* rel;
    int code;
  } cases[] = {
      {"lists/NODELIST.122", 0},
      {"lists/cfido-lf.086", 0},
      {"lists/cfido-badcrc.093", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    Outcome r = check(test::realData(c.rel));
    EXPECT_EQ(r.code, c.code) << r.out;
    // The clock's step is 0 here, so the duration is 0 however large the list is.
    EXPECT_NE(r.out.find(c.code == 0 ? "Done (0\") -- ok\n" : "Done (0\") -- failed, CRC="),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
}  // namespace vostrand
