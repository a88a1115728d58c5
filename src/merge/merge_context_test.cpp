/*
 * Reads small files through MergeContext and checks the outcome, the line in flight, the line
 * number and the error text. The fixture writes a file, names a level after it and opens it there;
 * read and line then work on the shared context. Cut markers get the closest look, since they
 * stand for a number of lines at level 0 but are plain text above it.
 */
#include "merge/merge_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/merge_testing.h"

namespace vostrand::test {
namespace {

class LevelReader : public ::testing::Test {
 protected:
  /// Writes a file and opens it as the given level.
  void open(int level, const std::string& name, const std::string& bytes) {
    writeFile(name, bytes);
    mc_->setLevelName(level, name);
    mc_->levels[level].file = lfOpen(name, 16);
    // A failed ASSERT leaves just this helper, so callers wrap open in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_NE(mc_->levels[level].file, nullptr);
  }
  std::string line() const { return std::string(mc_->currentLine, mc_->currentLength); }
  ReadOutcome read(int level) { return mc_->readLevelLine(level); }
  /// A new context, as at the start of a run.
  void fresh() { mc_ = std::make_unique<MergeContext>(); }

  // Members are destroyed in reverse order, so the context and its open files go before dir_ does.
  TempDir dir_;
  std::unique_ptr<MergeContext> mc_ = std::make_unique<MergeContext>();
};

TEST_F(LevelReader, NamesLevelsAndOutput) {
  mc_->setLevelName(0, "NODELIST.100");
  mc_->setLevelName(-1, "NODELIST.107");
  mc_->setLevelName(16, "IGNORED");
  std::string longName(120, 'N');
  mc_->setLevelName(3, longName);
  EXPECT_EQ(mc_->levels[0].name, "NODELIST.100");
  EXPECT_EQ(mc_->outputName, "NODELIST.107");
  EXPECT_EQ(mc_->levels[3].name, longName);
}

TEST_F(LevelReader, LongLinesAndEnd) {
  ASSERT_NO_FATAL_FAILURE(
      open(1, "NODEDIFF.107", std::string(255, 'x') + "\r\n" + std::string(256, 'y') + "\r\n"));
  EXPECT_EQ(read(1), ReadOutcome::kLine);
  EXPECT_EQ(mc_->currentLength, 255u);
  EXPECT_EQ(read(1), ReadOutcome::kRefused);
  EXPECT_EQ(mc_->errorText, "too long line 2");

  ASSERT_NO_FATAL_FAILURE(open(2, "NODEDIFF.114", "a\r\nb\r\n"));
  EXPECT_EQ(read(2), ReadOutcome::kLine);
  EXPECT_EQ(read(2), ReadOutcome::kLine);
  EXPECT_EQ(line(), "b");
  EXPECT_EQ(read(2), ReadOutcome::kEnd);
  EXPECT_EQ(mc_->errorText, "premature EOF at line 3");
}

TEST_F(LevelReader, ReportsFirstIllegalCharacterOnly) {
  mc_->ftsCheck = true;
  // The tab at zero-based position 7 is reported, the control character at position 9 is not; the
  // line itself is still handed out.
  ASSERT_NO_FATAL_FAILURE(open(0, "NODELIST.100", "abcdefg\tx\x01z\r\nclean\r\n"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(read(0), ReadOutcome::kLine);
  EXPECT_EQ(read(0), ReadOutcome::kLine);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Illegal char at pos 7, line 1 of NODELIST.100");
}

TEST_F(LevelReader, CutMarkerStandsForItsCount) {
  ASSERT_NO_FATAL_FAILURE(open(0, "NODELIST.100", "head\r\n;`5\r\nafter\r\n"));
  ASSERT_EQ(read(0), ReadOutcome::kLine);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(read(0), ReadOutcome::kLine);
    EXPECT_EQ(line(), ";");
    EXPECT_EQ(mc_->levels[0].lineNumber, 2u);
  }
  EXPECT_TRUE(mc_->cutSeen);
  EXPECT_FALSE(mc_->crcCheck);
  ASSERT_EQ(read(0), ReadOutcome::kLine);
  EXPECT_EQ(line(), "after");
  EXPECT_EQ(mc_->levels[0].lineNumber, 3u);
}

TEST_F(LevelReader, MarkersWithoutPositiveCountStandForOneLine) {
  for (const char* marker : {";`1", ";`0", ";`-4", ";`", ";`x7"}) {
    SCOPED_TRACE(marker);
    // Without a new context, cutSeen, the cleared crcCheck and the line number would carry over
    // from the marker before.
    fresh();
    ASSERT_NO_FATAL_FAILURE(open(0, "NODELIST.100", std::string(marker) + "\r\nnext\r\n"));
    ASSERT_EQ(read(0), ReadOutcome::kLine);
    EXPECT_EQ(line(), ";");
    ASSERT_EQ(read(0), ReadOutcome::kLine);
    EXPECT_EQ(line(), "next");
  }
}

TEST_F(LevelReader, MarkerAboveLevelZeroIsAComment) {
  // Only level 0 expands markers. In a difference file the text arrives unchanged, and Merge::step
  // skips it like other comments when it stands between commands.
  ASSERT_NO_FATAL_FAILURE(open(1, "NODEDIFF.107", ";`5\r\nC1\r\n"));
  ASSERT_EQ(read(1), ReadOutcome::kLine);
  EXPECT_EQ(line(), ";`5");
  ASSERT_EQ(read(1), ReadOutcome::kLine);
  EXPECT_EQ(line(), "C1");
  EXPECT_FALSE(mc_->cutSeen);
  EXPECT_TRUE(mc_->crcCheck);
}

}  // namespace
}  // namespace vostrand::test
