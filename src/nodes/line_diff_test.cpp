// The edit script of two line sequences: it always turns the one into the other, it is
// shortest on the cases where that is known, and it stays short where lines repeat.
#include "nodes/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vostrand {
namespace {

using Lines = std::vector<std::string>;
using Kind = EditRun::Kind;

std::vector<std::string_view> views(const Lines& l) { return {l.begin(), l.end()}; }

/// What the runs make of a, or a note of what is wrong with them.
Lines apply(const Lines& a, const Lines& b, const std::vector<EditRun>& runs) {
  Lines out;
  size_t i = 0;
  for (const EditRun& r : runs) {
    if (r.count == 0) return {"an empty run"};
    if (r.kind == Kind::kAdd) {
      for (uint32_t k = 0; k < r.count; ++k) out.push_back(b.at(r.from + k));
    } else {
      if (i + r.count > a.size()) return {"past the end of a"};
      if (r.kind == Kind::kCopy) out.insert(out.end(), a.begin() + i, a.begin() + i + r.count);
      i += r.count;
    }
  }
  if (i != a.size()) return {"a not used up"};
  return out;
}

/// Lines deleted and added.
uint64_t edits(const std::vector<EditRun>& runs) {
  uint64_t n = 0;
  for (const EditRun& r : runs)
    if (r.kind != Kind::kCopy) n += r.count;
  return n;
}

Lines letters(const std::string& s) {
  Lines l;
  for (char c : s) l.push_back(std::string(1, c));
  return l;
}

TEST(LineDiff, ShortestOnKnownCases) {
  const struct {
    const char* a;
    const char* b;
    uint64_t edits;
  } cases[] = {
      {"", "", 0},          {"abc", "abc", 0},        {"", "abc", 3},
      {"abc", "", 3},       {"abcabba", "cbabac", 5},  // Myers' own example
      {"abcd", "abxd", 2},  {"aaaa", "aaa", 1},       {"abab", "baba", 2},
      {"xaaay", "xaay", 1}, {"ab", "ba", 2},
  };
  for (const auto& c : cases) {
    const Lines a = letters(c.a), b = letters(c.b);
    const auto runs = diffLines(views(a), views(b));
    EXPECT_EQ(apply(a, b, runs), b) << c.a << " -> " << c.b;
    EXPECT_EQ(edits(runs), c.edits) << c.a << " -> " << c.b;
  }
}

TEST(LineDiff, RunsAreJoinedAndDeletionsComeFirst) {
  const Lines a = letters("abcdef"), b = letters("abXYef");
  EXPECT_EQ(
      diffLines(views(a), views(b)),
      (std::vector<EditRun>{
          {Kind::kCopy, 2, 0}, {Kind::kDelete, 2, 0}, {Kind::kAdd, 2, 2}, {Kind::kCopy, 2, 0}}));
}

TEST(LineDiff, RandomEditsOfListsWithRepeatedLines) {
  std::mt19937 rng(20261218);
  for (int round = 0; round < 200; ++round) {
    // Entries mostly unique, comments and blank-ish lines repeated, as in node lists.
    Lines a;
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i)
      a.push_back(rng() % 5 == 0 ? (rng() % 2 ? ";S" : ";") : ",node" + std::to_string(i));
    Lines b;
    uint64_t made = 0;  // edits made: a bound for the script
    for (const auto& l : a) {
      switch (rng() % 20) {
        case 0:  // deleted
          ++made;
          break;
        case 1:  // changed
          b.push_back(l + "!");
          made += 2;
          break;
        case 2:  // a line added after it
          b.push_back(l);
          b.push_back(rng() % 2 ? ";" : ",new" + std::to_string(rng()));
          ++made;
          break;
        default:
          b.push_back(l);
      }
    }
    const auto runs = diffLines(views(a), views(b));
    ASSERT_EQ(apply(a, b, runs), b) << "round " << round;
    EXPECT_LE(edits(runs), made) << "round " << round;
  }
}

TEST(LineDiff, LongStretchesWithoutAnAnchor) {
  // No line is found once on both sides: the stretch goes to Myers' search, and a stretch
  // too long for it is replaced whole; either way the result is right.
  Lines a, b;
  for (int i = 0; i < 3000; ++i) {
    a.push_back(i % 3 ? ";" : ";S");
    b.push_back(i % 4 ? ";" : ";S");
  }
  auto runs = diffLines(views(a), views(b));
  EXPECT_EQ(apply(a, b, runs), b);
  EXPECT_LT(edits(runs), 3000u);

  Lines c, d;
  for (int i = 0; i < 60000; ++i) {
    c.push_back("c" + std::to_string(i % 7));
    d.push_back("d" + std::to_string(i % 5));
  }
  runs = diffLines(views(c), views(d));
  EXPECT_EQ(apply(c, d, runs), d);
}

}  // namespace
}  // namespace vostrand
