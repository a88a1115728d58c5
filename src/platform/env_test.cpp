#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace vostrand {
namespace {

/// A transfer that goes in the steps given: a count, 0 for the end, -1 for an error (with
/// EINTR when the value is -2).
struct Steps {
  std::vector<long> script;
  size_t next = 0;
  long operator()(size_t) {
    long r = script[next++];
    if (r == -2) {
      errno = EINTR;
      return -1;
    }
    if (r < 0) errno = EIO;
    return r;
  }
};

TEST(TransferAll, ShortStepsAndErrors) {
  struct Case {
    const char* what;
    std::vector<long> steps;
    bool partialFails;
    long result;
  } cases[] = {
      {"whole at once", {100}, true, 100},
      {"in pieces", {40, 60}, true, 100},
      {"interrupted, then on", {40, -2, 60}, true, 100},
      {"ends early", {40, 0}, true, 40},
      {"error at once", {-1}, true, -1},
      // A read that fails after some bytes is a read error: its bytes are not the file's end.
      {"read fails after some bytes", {40, -1}, true, -1},
      // A write that fails after some bytes stops short: the disk is full.
      {"write fails after some bytes", {40, -1}, false, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Steps steps{c.steps};
    EXPECT_EQ(transferAll(steps, 100, c.partialFails), c.result);
  }
}

}  // namespace
}  // namespace vostrand
