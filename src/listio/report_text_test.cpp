/*
 * Checks the two report helpers against fixed texts, mostly at the values where the printed form
 * changes. Sizes are compared as returned strings, durations as the text that sayDuration prints.
 */
#include "listio/report_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testutil.h"

namespace vostrand {
namespace {

TEST(SizeText, WorkedValues) {
  // Fractions are cut, not rounded: 1535 bytes give 1535 * 5 >> 9 = 14 tenths, hence 1.4Kb.
  const struct {
    uint32_t bytes;
    const char* text;
  } cases[] = {
      {0, "0b"},
      {1000, "1000b"},
      {1023, "1023b"},
      {1024, "1.0Kb"},
      {1535, "1.4Kb"},
      {1536, "1.5Kb"},
      {10 * 1024 - 1, "9.9Kb"},
      {10240, "10Kb"},
      {61440, "60Kb"},
      {1000 * 1024 - 1, "999Kb"},
      {1000 * 1024, ".97Mb"},
      {1048575, ".99Mb"},
      {1048576, "1.0Mb"},
      {3 * 1000 * 1000, "2.8Mb"},
      {750000, "732Kb"},
      {1024u * 1024 * 1024 - 1, ".99Gb"},
      {4294967295u, "3.9Gb"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
}

std::string duration(unsigned s) {
  return test::printedBy([&] { sayDuration("Done (%u\") -- ", "Done (%u'%02u\") -- ", s); });
}

// Seconds are padded to two digits behind the minutes, and minutes never roll over into hours.
TEST(SayDuration, SecondsBelowAMinuteThenMinutes) {
  EXPECT_EQ(duration(0), "Done (0\") -- ");
  EXPECT_EQ(duration(59), "Done (59\") -- ");
  EXPECT_EQ(duration(60), "Done (1'00\") -- ");
  EXPECT_EQ(duration(125), "Done (2'05\") -- ");
  EXPECT_EQ(duration(3600), "Done (60'00\") -- ");
}

}  // namespace
}  // namespace vostrand
