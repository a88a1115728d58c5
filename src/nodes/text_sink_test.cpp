// A file written through a TextSink appears under its name only when complete: any failed
// write, sync or rename leaves what was there and no hidden file.
#include "nodes/text_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_env.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;

bool writeThrough(const std::string& path, size_t bytes) {
  std::unique_ptr<TextSink> s = TextSink::toFile(path);
  if (!s) return false;
  for (size_t i = 0; i < bytes; i += 100) s->append(std::string(100, 'x'));
  return s->commit();
}

TEST(TextSink, CompleteOrNothing) {
  TempDir dir;
  ASSERT_TRUE(writeThrough("out.inc", 3000000));
  EXPECT_EQ(readFile("out.inc").size(), 3000000u);
  writeFile("out.inc", "before");
  for (FaultOp op : {FaultOp::kWrite, FaultOp::kSync, FaultOp::kRename, FaultOp::kOpen}) {
    FaultEnv fe;
    fe.failCall(op, 1, ".out.inc.");
    Env* previous = setEnv(&fe);
    bool written = true;
    const std::string said = printedBy([&] { written = writeThrough("out.inc", 3000000); });
    setEnv(previous);
    EXPECT_FALSE(written) << faultOpName(op);
    EXPECT_NE(said.find("Can't "), std::string::npos) << faultOpName(op);
    EXPECT_EQ(readFile("out.inc"), "before") << faultOpName(op);
    EXPECT_EQ(listFolder("."), std::vector<std::string>{"out.inc"}) << faultOpName(op);
  }
  // A full disk: the write that reaches the limit writes only part of its bytes.
  FaultEnv fe;
  fe.limitWrites(1000000, ".out.inc.");
  Env* previous = setEnv(&fe);
  bool written = true;
  printedBy([&] { written = writeThrough("out.inc", 3000000); });
  setEnv(previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(readFile("out.inc"), "before");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"out.inc"});
}

TEST(TextSink, AnUncommittedFileGoes) {
  TempDir dir;
  {
    std::unique_ptr<TextSink> s = TextSink::toFile("out.inc");
    s->append("half");
  }
  EXPECT_EQ(listFolder("."), std::vector<std::string>{});
}

}  // namespace
}  // namespace vostrand
