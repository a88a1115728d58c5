/*
 * Both programs must start: exit code 127 is what a shell returns for a missing command.
 */
#include <gtest/gtest.h>

#include "support/testutil.h"

namespace vostrand::test {

TEST(Smoke, ProgramsStart) {
  TempDir dir;
  EXPECT_NE(runProgram(vostrandBin(), {}).exitCode, 127);
  EXPECT_NE(runProgram(vostrandDosBin(), {}).exitCode, 127);
}

}  // namespace vostrand::test
