// Runs started at once in one folder follow each other: one makes the new list, the others
// wait for it and find the list up to date; nothing is lost or made twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/harden.h"
#include "support/testutil.h"

namespace vostrand::test {

namespace {

using namespace harden;
namespace fs = std::filesystem;

/// Lists of about 3 MB: a run lasts long enough for the others to start meanwhile.
constexpr int kNodes = 60000;

struct Together {
  const char* name;
  int runs;
  bool packed;  ///< the last difference file is zipped in "in"
};

void PrintTo(const Together& c, std::ostream* os) { *os << c.name; }

class Concurrent : public ::testing::TestWithParam<Together> {};

}  // namespace

TEST_P(Concurrent, OneRunUpdatesTheOthersFindTheListUpToDate) {
  const Together& c = GetParam();
  const std::string old = weeklyList(2, kNodes), fresh = weeklyList(4, kNodes);
  const std::string diff2 = weeklyDiff(3, kNodes), diff3 = weeklyDiff(4, kNodes);
  std::vector<std::string> args;
  if (c.packed) args = {"-i", "in"};
  RunOptions o = onDate(kToday);
  o.timeoutSeconds = 60;

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    writeFile(listName(2), old);
    writeFile(diffName(3), diff2);
    writeFile(diffName(4), diff3);
    if (c.packed) {
      fs::create_directory("in");
      ASSERT_EQ(std::system(("zip -q -m in/" + packedName(4) + " " + diffName(4)).c_str()), 0);
    }
    const Snapshot before = snapshot();
    const Snapshot packedBefore = c.packed ? snapshot("in") : Snapshot{};

    std::vector<StartedProgram> started;
    for (int i = 0; i < c.runs; ++i) started.push_back(startProgram(vostrandBin(), args, o));
    std::vector<int> codes;
    for (auto& p : started) {
      RunResult r = finishProgram(p);
      EXPECT_FALSE(r.timedOut);
      EXPECT_TRUE(isTableCode(r.exitCode)) << r.exitCode << "\n" << r.out;
      EXPECT_EQ(r.err, "");
      if (r.exitCode == 1) {
        EXPECT_TRUE(contains(r.out, "NODELIST.352 (dated December 18, 2026) is up-to-date\n"))
            << r.out;
      }
      codes.push_back(r.exitCode);
    }
    std::sort(codes.begin(), codes.end());
    std::vector<int> want(static_cast<size_t>(c.runs), 1);
    want[0] = 0;
    EXPECT_EQ(codes, want);

    std::vector<std::string> lists;
    for (const auto& name : listFolder("."))
      if (isListName(name) || isHiddenTemp(name)) lists.push_back(name);
    EXPECT_EQ(lists, std::vector<std::string>{listName(4)});
    EXPECT_TRUE(sameBytes(readFile(listName(4)), fresh));
    Allowed allowed;
    allowed.mayGo = {listName(2), diffName(3), diffName(4)};
    allowed.mayCome[listName(4)] = fresh;
    expectNothingLost(before, snapshot(), allowed);
    if (c.packed) expectNothingLost(packedBefore, snapshot("in"), Allowed{});
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Concurrent,
                         ::testing::Values(Together{"Two", 2, false}, Together{"Four", 4, false},
                                           Together{"FourWithAZippedDiff", 4, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace vostrand::test
