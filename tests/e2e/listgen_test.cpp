// The synthetic series generator: issue days, file layout, and that every difference file
// turns its list into the expected next list with correct head-line CRCs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand::test {
namespace {

struct Ymd {
  int y, m, d;
};

std::string ext(int dayNumber) {
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03d", dayNumber);
  return buf;
}

/// Lines of a file without their CR LF, up to the Ctrl-Z. Stricter than test::linesOf: only
/// CR LF ends a line, so a generator writing a bare LF is caught.
std::vector<std::string> linesOf(const std::string& data) {
  std::vector<std::string> out;
  size_t end = data.find('\x1a');
  if (end == std::string::npos) end = data.size();
  for (size_t i = 0; i < end;) {
    size_t nl = data.find("\r\n", i);
    if (nl == std::string::npos || nl > end) {
      out.push_back(data.substr(i, end - i));  // a last line without CR LF
      break;
    }
    out.push_back(data.substr(i, nl - i));
    i = nl + 2;
  }
  return out;
}

/// Applies a difference file the plain way; adds a failure and returns {} when it is malformed.
std::vector<std::string> applyDiff(const std::vector<std::string>& list,
                                   const std::vector<std::string>& diff) {
  std::vector<std::string> out;
  EXPECT_FALSE(diff.empty());
  EXPECT_FALSE(list.empty());
  if (diff.empty() || list.empty() || diff[0] != list[0]) {
    ADD_FAILURE() << "head comment differs from the list's head line";
    return {};
  }
  size_t src = 0;
  for (size_t i = 1; i < diff.size();) {
    const std::string& cmd = diff[i++];
    char* end = nullptr;
    long n = cmd.size() > 1 ? std::strtol(cmd.c_str() + 1, &end, 10) : 0;
    if (cmd.empty() || (cmd[0] != 'A' && cmd[0] != 'C' && cmd[0] != 'D') || n < 1 || *end) {
      ADD_FAILURE() << "bad command line " << i << ": " << cmd;
      return {};
    }
    size_t count = static_cast<size_t>(n);
    if (cmd[0] == 'A') {
      if (i + count > diff.size()) {
        ADD_FAILURE() << "A block runs past the end";
        return {};
      }
      out.insert(out.end(), diff.begin() + i, diff.begin() + i + count);
      i += count;
    } else {
      if (src + count > list.size()) {
        ADD_FAILURE() << cmd << " runs past the end of the list";
        return {};
      }
      if (cmd[0] == 'C') out.insert(out.end(), list.begin() + src, list.begin() + src + count);
      src += count;
    }
  }
  EXPECT_EQ(src, list.size()) << "the difference file does not cover the whole list";
  return out;
}

/// The head line's CRC field matches the CRC of the lines after it.
void expectCrcMatches(const std::vector<std::string>& lines, const std::string& what) {
  ASSERT_FALSE(lines.empty()) << what;
  const std::string& head = lines[0];
  ASSERT_GE(head.size(), 5u) << what;
  std::vector<std::string> body(lines.begin() + 1, lines.end());
  EXPECT_EQ(std::stoul(head.substr(head.size() - 5)), listCrc(body)) << what;
}

struct SeriesCase {
  const char* date;
  int weekday;
  int nodes;
  std::vector<Ymd> issues;  ///< oldest first; its list is written, a diff for each later one
};

TEST(Listgen, SeriesAppliesToExpectedListsWithMatchingCrcs) {
  const SeriesCase cases[] = {
      // On the issue day itself: it is the newest issue.
      {"2026-12-18", 5, 300, {{2026, 11, 27}, {2026, 12, 4}, {2026, 12, 11}, {2026, 12, 18}}},
      // Across the end of a leap year, from a Monday.
      {"2025-01-06", 5, 600, {{2024, 12, 13}, {2024, 12, 20}, {2024, 12, 27}, {2025, 1, 3}}},
      // Tuesdays through 29 February.
      {"2028-03-06", 2, 200, {{2028, 2, 22}, {2028, 2, 29}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    TempDir dir;
    auto dayOf = [](const Ymd& d) {
      std::string h = headFor(d.y, d.m, d.d);
      return std::atoi(h.c_str() + h.find("Day number ") + 11);
    };
    int weeks = static_cast<int>(c.issues.size()) - 1;
    RunResult r =
        runProgram(listgenBin(), {"series", "--dir", "gen", "--date", c.date, "--weekday",
                                  std::to_string(c.weekday), "--weeks", std::to_string(weeks),
                                  "--nodes", std::to_string(c.nodes), "--seed", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    std::vector<std::string> want = {"NODELIST" + ext(dayOf(c.issues[0])), "expect"};
    for (int k = 1; k <= weeks; ++k) want.push_back("NODEDIFF" + ext(dayOf(c.issues[k])));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listFolder("gen"), want);

    std::string list = readFile("gen/NODELIST" + ext(dayOf(c.issues[0])));
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list.substr(list.size() - 3), "\r\n\x1a");
    std::vector<std::string> lines = linesOf(list);
    EXPECT_EQ(lines[0].substr(0, lines[0].size() - 5),
              headFor(c.issues[0].y, c.issues[0].m, c.issues[0].d));
    expectCrcMatches(lines, "old list");
    for (int k = 1; k <= weeks; ++k) {
      const Ymd& d = c.issues[k];
      std::string name = ext(dayOf(d));
      std::string diff = readFile("gen/NODEDIFF" + name);
      ASSERT_GE(diff.size(), 2u);
      EXPECT_EQ(diff.substr(diff.size() - 2), "\r\n") << "diff ends in CR LF";
      EXPECT_EQ(diff.find('\x1a'), std::string::npos) << "no end-of-file byte in a diff";
      std::vector<std::string> diffLines = linesOf(diff);
      ASSERT_GE(diffLines.size(), 4u);
      EXPECT_EQ(diffLines[1], "D1");
      EXPECT_EQ(diffLines[2], "A1");
      EXPECT_EQ(diffLines[3].substr(0, diffLines[3].size() - 5), headFor(d.y, d.m, d.d));

      std::vector<std::string> next = applyDiff(lines, diffLines);
      ASSERT_FALSE(next.empty());
      expectCrcMatches(next, "issue" + name);
      std::string expected = readFile("gen/expect/NODELIST" + name);
      EXPECT_EQ(makeList(next[0].substr(0, next[0].size() - 5),
                         std::vector<std::string>(next.begin() + 1, next.end())),
                expected)
          << "expected list of issue" << name;
      EXPECT_NE(next, lines) << "the issue changed nothing";
      lines = next;
    }
  }
}

TEST(Listgen, SeedsSizesAndTheApplyCommand) {
  TempDir dir;
  auto gen = [](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"series", "--dir", out, "--date", "2026-06-10"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = runProgram(listgenBin(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  };
  // 2026-06-10 is a Wednesday: the Friday issues are days 149 and 156.
  gen("a", {"--nodes", "500", "--seed", "9"});
  gen("b", {"--nodes", "500", "--seed", "9"});
  gen("c", {"--nodes", "500", "--seed", "10", "--no-expect"});
  EXPECT_EQ(readFile("a/NODELIST.149"), readFile("b/NODELIST.149"));
  EXPECT_EQ(readFile("a/NODEDIFF.156"), readFile("b/NODEDIFF.156"));
  EXPECT_NE(readFile("a/NODELIST.149"), readFile("c/NODELIST.149"));
  EXPECT_EQ(listFolder("c"), (std::vector<std::string>{"NODEDIFF.156", "NODELIST.149"}));

  gen("big", {"--size-mb", "1", "--no-expect", "--weeks", "0"});
  size_t size = readFile("big/NODELIST.156").size();
  EXPECT_GT(size, 900u * 1024);
  EXPECT_LT(size, 1150u * 1024);

  RunResult ok = runProgram(listgenBin(), {"apply", "a/NODELIST.149", "a/NODEDIFF.156", "out"});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(readFile("out"), readFile("a/expect/NODELIST.156"));
  // A diff made for another list is refused.
  RunResult bad = runProgram(listgenBin(), {"apply", "c/NODELIST.149", "a/NODEDIFF.156", "out2"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE(bad.err.find("head line mismatch"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vostrand::test
