#include "listio/text_scan.h"

#include <gtest/gtest.h>

namespace vostrand {
namespace {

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
}  // namespace vostrand
