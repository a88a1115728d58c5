/*
 * Runs whole merges over files on disk and checks the final result, the lines handed out, the
 * error text and the level CRCs. The fixture's open writes the old list and the difference files
 * as levels and builds a Merge on them; run then pulls lines from the top level until something
 * other than a line comes back. Lines are requested singly, so longer copy runs pass through
 * batchLine rather than batchBlock. Options must be set before open, because the Merge constructor
 * takes them over.
 */
#include "merge/merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/merge_testing.h"

namespace vostrand::test {
namespace {

MergeResult complete() { return MergeResult::complete(); }
MergeResult failedAt(int level) { return MergeResult::failedAt(level); }

// The two lists share one body and differ in the head line, so replacing the head and copying
// three lines turns kOld into kNew.
const ListText kOld = makeListText(";A list -- Day number 100 : ", {"Zone,1,a", ",1,b", ",2,c"});
const ListText kNew = makeListText(";A list -- Day number 107 : ", {"Zone,1,a", ",1,b", ",2,c"});

class MergeTest : public ::testing::Test {
 protected:
  /// Opens the old list and the difference files as levels 0..n and starts the merge.
  void open(const std::string& oldList, const std::vector<std::vector<std::string>>& diffs) {
    // From here until the new Merge is built below, merge_ still refers to the old context and
    // must not be used.
    mc_ = std::make_unique<MergeContext>();
    std::vector<std::string> files{oldList};
    for (const auto& d : diffs) files.push_back(joinLines(d));
    for (size_t j = 0; j < files.size(); ++j) {
      std::string name = "LEVEL." + std::to_string(j);
      writeFile(name, files[j]);
      mc_->setLevelName(static_cast<int>(j), name);
      mc_->levels[j].file = lfOpen(name, 16);
      ASSERT_NE(mc_->levels[j].file, nullptr);
    }
    mc_->topLevel = static_cast<int>(diffs.size());
    // The constructor resets the counters, flags and CRCs of the levels but leaves names and
    // files, so the levels can be opened first.
    merge_ = std::make_unique<Merge>(*mc_, options_);
  }

  /// Pulls lines from the top level until the merge ends; returns its final result.
  MergeResult run(std::vector<std::string>* out = nullptr) {
    MergeResult r;
    // The request has to name the top level, since line starts batches only there. Each line is
    // copied out at once because the next request replaces currentLine.
    while ((r = merge_->line(mc_->topLevel)).isLine())
      if (out) out->emplace_back(mc_->currentLine, mc_->currentLength);
    return r;
  }
  std::string error() const { return mc_->errorText; }
  const MergeLevel& level(int k) const { return mc_->levels[k]; }

  TempDir dir_;
  PassOptions options_;
  std::unique_ptr<MergeContext> mc_;
  // Declared after mc_, so the merge is destroyed before the context it refers to.
  std::unique_ptr<Merge> merge_;
};

TEST_F(MergeTest, AppliesOneDifferenceFile) {
  // The old head comment is saved, D1 checks it against the old list's head, and A1 brings in the
  // new head with its CRC. The first line of C3 comes through step and leaves 2 pending, which is
  // just enough for planBatch to start a batch.
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, kNew, {"C3"})}));
  std::vector<std::string> lines;
  EXPECT_EQ(run(&lines), complete());
  EXPECT_EQ(lines, kNew.all());
  EXPECT_EQ(level(1).crcComputed, level(1).crcExpected);
}

TEST_F(MergeTest, LongCopyRunsKeepEveryLevelsCrc) {
  std::vector<std::string> body;
  // The 5000 lines with four-digit numbers alone take 33 bytes each with CR LF, 165000 in all, so
  // the 16384-byte staging buffer fills and is flushed about ten times.
  for (int i = 0; i < 6000; ++i)
    body.push_back("," + std::to_string(i) + ",A_node_in_a_long_run,City");
  ListText from = makeListText(";Long : ", body);
  ListText mid = makeListText(";Mid : ", body);
  body.push_back(",last");
  ListText to = makeListText(";Top : ", body);
  // Level 2 splits the run that level 1 copies with one C6000. Each C3000 gives one line through
  // step and a batch of 2999, and settling must leave level 1 with 3000 pending after the first.
  // The added last line enters the CRC of level 2 only.
  open(from.bytes(),
       {diffLines(from, mid, {"C6000"}), diffLines(mid, to, {"C3000", "C3000", "A1", ",last"})});
  std::vector<std::string> lines;
  EXPECT_EQ(run(&lines), complete());
  EXPECT_EQ(lines, to.all());
  // chainEnd stops at once when the top CRC matches and would not notice a wrong one below, so
  // level 1 is compared here.
  EXPECT_EQ(level(1).crcComputed, listCrc(mid.body));
  EXPECT_EQ(level(2).crcComputed, listCrc(to.body));
}

TEST_F(MergeTest, HeadLineMismatch) {
  ListText other = makeListText(";Another list : ", kOld.body);
  ASSERT_NO_FATAL_FAILURE(open(other.bytes(), {diffLines(kOld, kNew, {"C3"})}));
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "head line mismatch");
}

TEST_F(MergeTest, HeadCheckOnlyForDeletesAfterTheHeadComment) {
  ListText other = makeListText(";Another list : ", kOld.body);
  // A first command "A" makes no head check; the old head line is copied on.
  std::string head = headLine(";New : ", other.all());
  // The A command ends the request, and the head check does not outlast it. C4 takes the old head
  // and its three body lines, which is why the new head's CRC is made over other.all().
  ASSERT_NO_FATAL_FAILURE(open(other.bytes(), {{kOld.head, "A1", head, "C4"}}));
  std::vector<std::string> lines;
  EXPECT_EQ(run(&lines), complete());
  EXPECT_EQ(lines[1], other.head);

  // A second "D" in the same request compares its first deleted line too.
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {{kOld.head, "D1", "D1", "A1", kNew.head, "C2"}}));
  // A delete hands out no line, so the request goes on with the check still armed, and "Zone,1,a"
  // is compared with the saved head.
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "head line mismatch");
}

TEST_F(MergeTest, SkipsLaterComments) {
  ListText to = makeListText(";A list -- Day number 107 : ", {"Zone,1,a", ",2,c"});
  // D1 comes in a later request than the head comment, so no head check applies and it drops
  // ",1,b".
  ASSERT_NO_FATAL_FAILURE(
      open(kOld.bytes(), {diffLines(kOld, to, {"C1", ";a remark", "D1", "; another", "C1"})}));
  std::vector<std::string> lines;
  EXPECT_EQ(run(&lines), complete());
  EXPECT_EQ(lines, to.all());
}

TEST_F(MergeTest, InvalidCommandLines) {
  for (const char* cmd : {"A0", "C0", "D0", "c1", "X1", "", "C-2", "C"}) {
    SCOPED_TRACE(cmd);
    ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, kNew, {"C1", cmd, "C2"})}));
    EXPECT_EQ(run(), failedAt(1));
    EXPECT_EQ(error(), "invalid line 6");
  }
}

TEST_F(MergeTest, CountsFollowTheDecimalRule) {
  for (const char* cmd : {"C 3", "C\t3", "C \t 3", "C3x", "C+3"}) {
    SCOPED_TRACE(cmd);
    ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, kNew, {cmd})}));
    // Completion also proves the count was read as 3, since any other number of copied lines would
    // miss the CRC or the end of the old list.
    EXPECT_EQ(run(), complete());
  }
}

TEST_F(MergeTest, IllegalHeadLine) {
  for (const char* head : {";A list : 1234x", "1234"}) {
    SCOPED_TRACE(head);
    ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {{kOld.head, "D1", "A1", head, "C3"}}));
    EXPECT_EQ(run(), failedAt(1));
    EXPECT_EQ(error(), "illegal head line");
  }
}

TEST_F(MergeTest, HeadLineAboveTheCrcRangeNeverMatches) {
  // Five digits that are the right CRC plus 65536: cut to 16 bits they would match.
  const unsigned crc = listCrc(kNew.body);
  // The sum must keep to five digits, so the body's CRC may be at most 34463.
  ASSERT_LE(crc + 65536, 99999u) << "choose another body";
  ListText wide = kNew;
  wide.head = ";A list -- Day number 107 : " + std::to_string(crc + 65536);
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, wide, {"C3"})}));
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "CRC failed");
}

TEST_F(MergeTest, PrematureEnds) {
  // An add block past the end of the top file.
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {{kOld.head, "D1", "A3", kNew.head, "x"}}));
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "premature EOF at line 6");

  // A level below the top whose file ends while the top still needs lines.
  ListText mid = makeListText(";Mid : ", kOld.body);
  ListText top = makeListText(";Top : ", kOld.body);
  ASSERT_NO_FATAL_FAILURE(
      open(kOld.bytes(), {{kOld.head, "D1", "A1", mid.head, "C2"}, diffLines(mid, top, {"C3"})}));
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "premature EOF at line 6");

  // The old list ends under a copy.
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, kNew, {"C9"})}));
  // The old list has four lines, so the batch started by C9 fails at its source, level 0.
  EXPECT_EQ(run(), failedAt(0));
  EXPECT_EQ(error(), "premature EOF at line 5");
}

TEST_F(MergeTest, TopEndingEarlyCompletesTheChain) {
  ListText shorter = makeListText(";A list -- Day number 107 : ", {"Zone,1,a"});
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, shorter, {"C1"})}));
  std::vector<std::string> lines;
  // The lines left unread in the old list do not matter: only the end of the top file is looked
  // at.
  EXPECT_EQ(run(&lines), complete());
  EXPECT_EQ(lines, shorter.all());

  // The same with a head line whose CRC counts all three lines: the top CRC fails.
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {diffLines(kOld, kNew, {"C1"})}));
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "CRC failed");
}

TEST_F(MergeTest, TooLongLineAtTopIsAFailure) {
  ASSERT_NO_FATAL_FAILURE(
      open(kOld.bytes(), {diffLines(kOld, kNew, {"C3", std::string(256, 'C')})}));
  EXPECT_EQ(run(), failedAt(1));
  // The length is checked in readLevelLine, before the line is looked at as a command.
  EXPECT_EQ(error(), "too long line 6");
}

/// Three difference files; `bad` marks the levels whose head line announces a wrong CRC.
class CrcBlame : public MergeTest {
 protected:
  void chain(std::vector<bool> bad) {
    std::vector<ListText> lists{kOld};
    std::vector<std::vector<std::string>> diffs;
    for (int k = 1; k <= 3; ++k) {
      std::vector<std::string> body = lists.back().body;
      body.push_back(",9" + std::to_string(k) + ",new");
      ListText next = makeListText(";Level " + std::to_string(k) + " : ", body);
      // The altered head also goes into lists, so the next difference file names it as its old
      // head and passes the head check; the fault shows only when the CRCs are compared.
      if (bad[k - 1]) next.head = ";Level " + std::to_string(k) + " : 00000";
      diffs.push_back(diffLines(lists.back(), next,
                                {"C" + std::to_string(body.size() - 1), "A1", body.back()}));
      lists.push_back(next);
    }
    ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), diffs));
  }
};

TEST_F(CrcBlame, BlamesTheLevelAboveTheHighestMatch) {
  // chainEnd walks down from the top to the first match. Here level 3 fails and level 2 matches,
  // so 3 is blamed; with no match at all it reaches 0 and blames 1; a matching top completes
  // whatever lies below.
  chain({false, false, true});
  EXPECT_EQ(run(), failedAt(3));
  EXPECT_EQ(error(), "CRC failed");
  chain({true, true, true});
  EXPECT_EQ(run(), failedAt(1));
  chain({true, true, false});
  EXPECT_EQ(run(), complete());
}

TEST_F(CrcBlame, NothingComparedWithCrcCheckOff) {
  options_.crcCheck = false;
  chain({true, true, true});
  EXPECT_EQ(run(), complete());
  options_.crcCheck = false;
  // The head line is parsed whether or not CRCs are checked, so one without digits still fails.
  ASSERT_NO_FATAL_FAILURE(open(kOld.bytes(), {{kOld.head, "D1", "A1", ";no digits", "C3"}}));
  EXPECT_EQ(run(), failedAt(1));
  EXPECT_EQ(error(), "illegal head line");
}

}  // namespace
}  // namespace vostrand::test
