#include "merge/merge_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "merge/merge_testing.h"

namespace vostrand::test {
namespace {

class LevelReader : public ::testing::Test {
 protected:
  void SetUp() override { resetMerge(); }
  void TearDown() override { resetMerge(); }

  /// Writes a file and opens it as the given level.
  void open(int level, const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    setLevelName(level, name);
    mergeContext.levels[level].file = lfOpen(name, 16);
    ASSERT_NE(mergeContext.levels[level].file, nullptr);
  }
  std::string line() const {
    return std::string(mergeContext.currentLine, mergeContext.currentLength);
  }

  TempDir dir_;
};

TEST_F(LevelReader, NamesLevelsAndOutput) {
  setLevelName(0, "NODELIST.100");
  setLevelName(-1, "NODELIST.107");
  setLevelName(16, "IGNORED");
  std::string longName(120, 'N');
  setLevelName(3, longName);
  EXPECT_EQ(mergeContext.levels[0].name, "NODELIST.100");
  EXPECT_EQ(mergeContext.outputName, "NODELIST.107");
  EXPECT_EQ(mergeContext.levels[3].name, longName);
}

TEST_F(LevelReader, LongLinesAndEnd) {
  open(1, "NODEDIFF.107", std::string(255, 'x') + "\r\n" + std::string(256, 'y') + "\r\n");
  EXPECT_EQ(readLevelLine(1), ReadOutcome::kLine);
  EXPECT_EQ(mergeContext.currentLength, 255u);
  EXPECT_EQ(readLevelLine(1), ReadOutcome::kRefused);
  EXPECT_STREQ(mergeContext.errorText, "too long line 2");

  open(2, "NODEDIFF.114", "a\r\nb\r\n");
  EXPECT_EQ(readLevelLine(2), ReadOutcome::kLine);
  EXPECT_EQ(readLevelLine(2), ReadOutcome::kLine);
  EXPECT_EQ(line(), "b");
  EXPECT_EQ(readLevelLine(2), ReadOutcome::kEnd);
  EXPECT_STREQ(mergeContext.errorText, "premature EOF at line 3");
}

TEST_F(LevelReader, ReportsFirstIllegalCharacterOnly) {
  settings.ftsCheck = 1;
  open(0, "NODELIST.100", "abcdefg\tx\x01z\r\nclean\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(readLevelLine(0), ReadOutcome::kLine);
  EXPECT_EQ(readLevelLine(0), ReadOutcome::kLine);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Illegal char at pos 7, line 1 of NODELIST.100");
}

TEST_F(LevelReader, CutMarkerStandsForItsCount) {
  open(0, "NODELIST.100", "head\r\n;`5\r\nafter\r\n");
  ASSERT_EQ(readLevelLine(0), ReadOutcome::kLine);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(readLevelLine(0), ReadOutcome::kLine);
    EXPECT_EQ(line(), ";");
    EXPECT_EQ(mergeContext.levels[0].lineNumber, 2u);
  }
  EXPECT_TRUE(mergeContext.cutSeen);
  EXPECT_EQ(settings.crcCheck, 0);
  ASSERT_EQ(readLevelLine(0), ReadOutcome::kLine);
  EXPECT_EQ(line(), "after");
  EXPECT_EQ(mergeContext.levels[0].lineNumber, 3u);
}

TEST_F(LevelReader, MarkersWithoutPositiveCountStandForOneLine) {
  for (const char* marker : {";`1", ";`0", ";`-4", ";`", ";`x7"}) {
    SCOPED_TRACE(marker);
    resetMerge();
    open(0, "NODELIST.100", std::string(marker) + "\r\nnext\r\n");
    ASSERT_EQ(readLevelLine(0), ReadOutcome::kLine);
    EXPECT_EQ(line(), ";");
    ASSERT_EQ(readLevelLine(0), ReadOutcome::kLine);
    EXPECT_EQ(line(), "next");
  }
}

TEST_F(LevelReader, MarkerAboveLevelZeroIsAComment) {
  open(1, "NODEDIFF.107", ";`5\r\nC1\r\n");
  ASSERT_EQ(readLevelLine(1), ReadOutcome::kLine);
  EXPECT_EQ(line(), ";`5");
  ASSERT_EQ(readLevelLine(1), ReadOutcome::kLine);
  EXPECT_EQ(line(), "C1");
  EXPECT_FALSE(mergeContext.cutSeen);
  EXPECT_EQ(settings.crcCheck, 1);
}

TEST(ReadDecimal, OrdinaryRule) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"5", 5}, {" 5", 5}, {"+12x", 12}, {"-3", -3},
      {"", 0},  {"x5", 0}, {"007", 7},   {"99999999999999999999999", INT64_MAX / 10 - 10 + 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value > 1000000000000) {
      EXPECT_GT(readDecimal(c.text), 1000000000000);  // saturates, never wraps
    } else {
      EXPECT_EQ(readDecimal(c.text), c.value);
    }
  }
}

}  // namespace
}  // namespace vostrand::test
