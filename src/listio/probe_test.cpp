/*
 * Checks which weekday the probe finds in the first 80 bytes of a file, what it prints, and that
 * it leaves no handle open. Each test writes a small file and calls the fixture's probe, which
 * captures the printed text and then looks at the handles tracked by the installed Env. The result
 * and the exact text are compared together, because a warning leaves the weekday as the result
 * while an error turns it into -1.
 */
#include "listio/probe.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/env.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using test::TempDir;
using test::writeFile;

/// Tracks open handles, and can make close fail.
class TrackingEnv : public Env {
 public:
  // Only successful opens enter the set, so a missing file leaves it empty.
  std::set<int> open;
  bool failClose = false;
  int openRead(const std::string& path) override {
    int fd = Env::openRead(path);
    if (fd >= 0) open.insert(fd);
    return fd;
  }
  int close(int fd) override {
    open.erase(fd);
    // The real close runs even when a failure is to be reported, so the simulated error leaks no
    // handle.
    int r = Env::close(fd);
    return failClose ? -1 : r;
  }
};

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { setEnv(&env_); }
  void TearDown() override { setEnv(nullptr); }
  /// Probes and returns the result; `out` gets what was printed.
  int probe(const std::string& path, ProbeKind kind, std::string& out) {
    int r = 0;
    out = test::printedBy([&] { r = probeFirstLine(path, kind, fts_); });
    // Checked after each probe, so the error returns are held to closing the file too.
    EXPECT_TRUE(env_.open.empty()) << "file left open";
    return r;
  }
  TrackingEnv env_;
  TempDir dir_;
  bool fts_ = false;  ///< -f
};

// This line is 77 bytes with its CR LF, 3 short of what the probe must read, so tests add body
// lines of 50 bytes.
const std::string kFridayHead =
    ";A FidoNet Nodelist for Friday, December 18, 2026 -- Day number 352 : 12345\r\n";
const std::string kBody = ",1,Node_One,Somewhere,Some_One,-Unpublished-,300\r\n";

/// A head line followed by enough body to pass 80 bytes, ending as given.
std::string fileWith(const std::string& head, const std::string& end = "\x1a") {
  // The last body line ends in CR LF, so the default end completes the CR LF SUB of a list.
  return head + kBody + kBody + end;
}

// The names are tried from index 6 down to 0, so the highest index present wins wherever it stands
// in the text: Friday (5) over an earlier Monday (1). The search stops at a NUL; those rows give
// the string's length explicitly, as the literal alone would end there. With 74 spaces "Friday"
// ends exactly at byte 80 and is found, with 75 its last letter falls outside.
TEST_F(ProbeTest, Weekdays) {
  const struct {
    const char* what;
    std::string data;
    int fts;
    int result;
    const char* out;
  } cases[] = {
      {"friday", fileWith(kFridayHead), 0, 5, ""},
      {"friday -f", fileWith(kFridayHead), 1, 5, ""},
      {"monday", fileWith(";A Nodelist for Monday, 2026\r\n"), 0, 1, ""},
      {"monday -f", fileWith(";A Nodelist for Monday, 2026\r\n"), 1, 1, "Not-friday dated F.001\n"},
      {"sunday -f", fileWith(";A Nodelist for Sunday\r\n"), 1, 0, "Not-friday dated F.001\n"},
      {"higher index wins", fileWith(";Monday and Friday\r\n"), 0, 5, ""},
      {"saturday before sunday", fileWith(";Sunday or Saturday\r\n"), 0, 6, ""},
      {"lower case", fileWith(";A Nodelist for friday\r\n"), 0, -1,
       "No weekday at first line of F.001\n"},
      {"NUL hides names", fileWith(std::string(";A Nodelist for \0Friday\r\n", 25)), 0, -1,
       "No weekday at first line of F.001\n"},
      {"NUL hides only later names", fileWith(std::string(";Tuesday \0Saturday\r\n", 20)), 0, 2,
       ""},
      {"second line within 80 bytes", ";Head\r\n;Thursday" + std::string(80, 'x'), 0, 4, ""},
      {"name past byte 80", std::string(75, ' ') + "Friday" + kBody, 0, -1,
       "No weekday at first line of F.001\n"},
      {"name ends at byte 80", std::string(74, ' ') + "Friday" + kBody, 0, 5, ""},
      {"79 bytes", std::string(";Friday") + std::string(72, 'x'), 0, -1, "Can't read F.001\n"},
      {"exactly 80 bytes", std::string(";Friday") + std::string(73, 'x'), 0, 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fts_ = c.fts;
    writeFile("F.001", c.data);
    std::string out;
    EXPECT_EQ(probe("F.001", ProbeKind::kList, out), c.result);
    EXPECT_EQ(out, c.out);
  }
}

// Each end follows a body line that already closes with CR LF, so the bytes compared can reach
// back into it: a list ended by another CR LF has LF CR LF as its last three. A difference file is
// judged by two bytes, so a SUB after CR LF makes it LF SUB and wrong.
TEST_F(ProbeTest, FileEnds) {
  const struct {
    const char* what;
    std::string end;
    ProbeKind kind;
    int fts;
    bool misterminated;
  } cases[] = {
      {"list CR LF SUB", "\r\n\x1a", ProbeKind::kList, 1, false},
      {"list CR LF", "\r\n", ProbeKind::kList, 1, true},
      {"list LF SUB", "\n\x1a", ProbeKind::kList, 1, true},
      {"list no end", "x", ProbeKind::kList, 1, true},
      {"diff CR LF", "\r\n", ProbeKind::kDiff, 1, false},
      {"diff CR LF SUB", "\r\n\x1a", ProbeKind::kDiff, 1, true},
      {"diff LF SUB", "\n\x1a", ProbeKind::kDiff, 1, true},
      {"list CR LF without -f", "\r\n", ProbeKind::kList, 0, false},
      {"diff LF SUB without -f", "\n\x1a", ProbeKind::kDiff, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fts_ = c.fts;
    writeFile("NODEDIFF.352", kFridayHead + kBody + c.end);
    std::string out;
    EXPECT_EQ(probe("NODEDIFF.352", c.kind, out), 5);  // the probe goes on in every case
    EXPECT_EQ(out, c.misterminated ? "Misterminated NODEDIFF.352\n" : "");
  }
}

// Seeking 3 bytes back from the end of a one-byte file fails, which counts as a wrong end. The
// probe still goes on to the head, where 1 byte instead of 80 is the error that decides the
// result, so both messages appear in this order.
TEST_F(ProbeTest, OneByteFileWithFtsCheck) {
  fts_ = true;
  writeFile("NODELIST.352", "\x1a");
  std::string out;
  EXPECT_EQ(probe("NODELIST.352", ProbeKind::kList, out), -1);
  EXPECT_EQ(out, "Misterminated NODELIST.352\nCan't read NODELIST.352\n");
}

TEST_F(ProbeTest, MissingFile) {
  std::string out;
  EXPECT_EQ(probe("NODELIST.001", ProbeKind::kList, out), -1);
  EXPECT_EQ(out, "Can't open NODELIST.001\n");
}

TEST_F(ProbeTest, CloseFailureIsAReadFailure) {
  writeFile("NODELIST.352", fileWith(kFridayHead));
  // The head is complete and names Friday, so the failed close is the sole reason for the -1.
  env_.failClose = true;
  std::string out;
  EXPECT_EQ(probe("NODELIST.352", ProbeKind::kList, out), -1);
  EXPECT_EQ(out, "Can't read NODELIST.352\n");
}

TEST_F(ProbeTest, FindsLowerCaseFileAndPrintsThePathAsGiven) {
  fts_ = true;
  // The added CR LF leaves the list without its SUB, which forces a message and so shows which
  // spelling of the path is printed.
  writeFile("nodelist.352", fileWith(kFridayHead, "\r\n"));
  std::string out;
  EXPECT_EQ(probe("NODELIST.352", ProbeKind::kList, out), 5);
  EXPECT_EQ(out, "Misterminated NODELIST.352\n");
}

TEST_F(ProbeTest, PathWithFolderPrefix) {
  writeFile(dir_.file("nodediff.352"), fileWith(";Wednesday\r\n"));
  std::string path = dir_.path() + "/NODEDIFF.352";
  std::string out;
  // The file ends in SUB, wrong for a difference file, but without the -f check nothing is
  // printed.
  EXPECT_EQ(probe(path, ProbeKind::kDiff, out), 3);
  EXPECT_EQ(out, "");
  EXPECT_EQ(probe(dir_.path() + "/NODEDIFF.353", ProbeKind::kDiff, out), -1);
  EXPECT_EQ(out, "Can't open " + dir_.path() + "/NODEDIFF.353\n");
}

}  // namespace
}  // namespace vostrand
