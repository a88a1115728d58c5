#include "service/record.h"

#include <gtest/gtest.h>

namespace vostrand {
namespace {

// Names come from other people's inbounds: a blank, a newline or a '%' in one must come
// back as it was, and must not end or forge a line of the record.
TEST(Record, OutcomeSurvivesHostileNames) {
  RunOutcome o;
  o.code = ExitCode::kLeftOut;
  o.listBefore = "nodelist.345";
  o.listDate = Date{2026, 12, 11};
  o.weeksBefore = 1;
  o.listAfter = "nodelist.352";
  o.weeksAfter = 0;
  o.weekday = 5;
  o.findings.missing = {"NODEDIFF.338"};
  o.findings.waiting = {"NODEDIFF.352"};
  o.findings.badFiles = {"in/NODEDIFF.Z55\nend\nbad x", "in/a b%41", ""};
  o.findings.passFailed = true;
  RunOutcome back;
  ASSERT_TRUE(decodeOutcome(encodeOutcome(o), back));
  EXPECT_EQ(back.code, o.code);
  EXPECT_EQ(back.listBefore, o.listBefore);
  EXPECT_EQ(back.listDate.year, 2026);
  EXPECT_EQ(back.listDate.day, 11);
  EXPECT_EQ(back.weeksBefore, 1);
  EXPECT_EQ(back.listAfter, o.listAfter);
  EXPECT_EQ(back.weekday, 5);
  EXPECT_EQ(back.findings.missing, o.findings.missing);
  EXPECT_EQ(back.findings.waiting, o.findings.waiting);
  EXPECT_EQ(back.findings.badFiles, o.findings.badFiles);
  EXPECT_TRUE(back.findings.passFailed);
}

// A child that died half-way hands back a cut record, which is no record.
TEST(Record, CutRecordIsRefused) {
  const std::string text = encodeOutcome(RunOutcome{});
  RunOutcome back;
  EXPECT_FALSE(decodeOutcome(text.substr(0, text.size() / 2), back));
  EXPECT_FALSE(decodeOutcome("", back));
}

}  // namespace
}  // namespace vostrand
