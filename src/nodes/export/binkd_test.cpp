// binkd's node lines: which nodes get one, and how their hosts are written.
#include "nodes/export/binkd.h"

#include <gtest/gtest.h>

#include <string>

#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;

TEST(Binkd, NodeLinesOfTheFixture) {
  auto r = ListReader::open(sourcePath("tests/data/nodelist/TESTNET.352"));
  ASSERT_TRUE(r);
  std::unique_ptr<TextSink> sink = TextSink::toStream(nullptr);
  const uint64_t n = writeBinkd(*r, "testnet", "TESTNET.352", *sink);
  std::string text = sink->text();
  const std::string lines = text.substr(text.find("\nnode") + 1);
  EXPECT_EQ(lines,
            "node 2:2/0@testnet z2.example.net.\n"
            "node 2:24/0@testnet r24.example.net.:24555\n"
            "node 2:24/7@testnet 192.0.2.7\n"
            "node 2:50/0@testnet n50.example.net.\n"
            "node 2:50/1@testnet [2001:db8::51]\n"
            "node 2:50/100@testnet hub100.example.net.;hub100.example.org.\n"
            "node 2:50/101@testnet u101.example.net.:24556\n"
            "node 2:50/102@testnet pvt102.example.net.\n"
            "node 2:50/105@testnet bbs.example.org.\n"
            "node 2:60/0@testnet -6 n60.example.net.\n");
  EXPECT_EQ(n, 10u);
  // The head comment names the list, and binkd reads # lines as comments.
  EXPECT_EQ(text.rfind("# binkd node lines of Testnet, day 352, made by nodelist from "
                       "TESTNET.352.\n",
                       0),
            0u);
}

TEST(Binkd, HostsAsBinkdTakesThem) {
  const struct {
    const char* flags;
    const char* line;
  } cases[] = {
      {"IBN,INA:a.example.", "node 1:2/3@fidonet a.example.\n"},  // already absolute
      {"IBN:10.0.0.1:24554", "node 1:2/3@fidonet 10.0.0.1\n"},    // the default port left out
      {"IBN:[::1]:2", "node 1:2/3@fidonet [::1]:2\n"},
      {"IBN,IBN,INA:a.example", "node 1:2/3@fidonet a.example.\n"},  // duplicates once
      {"ITN,IFC,INA:a.example", ""},                                 // no binkp: no line
      {"IBN:bad_host", ""},                                          // malformed: no line
  };
  for (const auto& c : cases) {
    Entry e;
    e.address = {1, 2, 3};
    e.flags = c.flags;
    NodeDetails d;
    d.read(e, false);
    std::string out;
    appendNodeLine(out, e, d, "fidonet");
    EXPECT_EQ(out, c.line) << c.flags;
  }
}

}  // namespace
}  // namespace vostrand
