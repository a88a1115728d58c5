// show's two forms of a node, and what it matches: addresses, whole nets and texts in any
// letter case with underscores read as spaces.
#include "nodes/export/show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;

const std::string kFixture = "tests/data/nodelist/TESTNET.352";

/// The addresses show matches for the words, in list order.
std::vector<std::string> matching(const std::vector<std::string>& words) {
  auto r = ListReader::open(sourcePath(kFixture));
  EXPECT_TRUE(r);
  const ShowQuery q = ShowQuery::of(words, false);
  std::vector<std::string> out;
  Entry e;
  while (r->next(e))
    if (q.matches(e)) out.push_back(formatAddress(e.address));
  return out;
}

/// The entry at a line of the fixture, formatted by f.
template <typename F>
std::string formatted(uint64_t line, F f) {
  auto r = ListReader::open(sourcePath(kFixture));
  Entry e;
  while (r->next(e) && e.line != line) {
  }
  NodeDetails d;
  d.read(e);
  std::string out;
  f(out, e, d);
  return out;
}

TEST(Show, Matches) {
  using V = std::vector<std::string>;
  EXPECT_EQ(matching({"2:50/101"}), V{"2:50/101"});
  EXPECT_EQ(matching({"2:60"}), (V{"2:60/0", "2:60/1"}));
  // A region's nodes are in the net of the region's number; a zone's in the zone's.
  EXPECT_EQ(matching({"2:24"}), (V{"2:24/0", "2:24/7"}));
  EXPECT_EQ(matching({"2:2"}), (V{"2:2/0", "2:2/5"}));
  EXPECT_EQ(matching({"2:50/999", "1:1/1"}), V{});
  // System name, sysop or location; any letter case; underscores are spaces.
  EXPECT_EQ(matching({"jan jansen"}), V{"2:60/1"});
  EXPECT_EQ(matching({"SPANDAU"}), V{"2:50/101"});
  EXPECT_EQ(matching({"under_the"}), V{"2:50/101"});
  EXPECT_EQ(matching({"hamburg"}), (V{"2:60/0", "2:60/1"}));
  // Several words: every node that any of them matches, once, in list order.
  EXPECT_EQ(matching({"2:60/1", "Potsdam", "Alster"}), (V{"2:24/7", "2:60/1"}));
  // A point address or other punctuation is a text, not an address.
  EXPECT_EQ(matching({"2:50/1.5"}), V{});
}

TEST(Show, BlockOfANodeWithEndpoints) {
  EXPECT_EQ(formatted(11, appendBlock),
            "Address  2:50/101\n"
            "Type     Node\n"
            "Hub      2:50/100\n"
            "Region   24\n"
            "System   Under The Hub\n"
            "Location Spandau\n"
            "Sysop    Uwe Under\n"
            "Phone    49-30-5550101\n"
            "Speed    9600\n"
            "Flags    CM,IBN:24556,INA:u101.example.net\n"
            "binkp    u101.example.net:24556\n");
  EXPECT_EQ(formatted(4, appendBlock),
            "Address  2:2/0\n"
            "Type     Zone\n"
            "Hub      -\n"
            "Region   -\n"
            "System   Europe\n"
            "Location Berlin\n"
            "Sysop    Zone Coordinator\n"
            "Phone    000-000-0000\n"
            "Speed    9600\n"
            "Flags    CM,IBN,INA:z2.example.net\n"
            "binkp    z2.example.net:24554\n");
  // An IPv6 address stands in brackets; a flag without a host of its own gets none.
  EXPECT_EQ(formatted(9, appendBlock).substr(formatted(9, appendBlock).find("Flags")),
            "Flags    CM,XA,IBN:[2001:db8::51],ITN:2323\n"
            "binkp    [2001:db8::51]:24554\n");
}

TEST(Show, TabSeparatedFieldsAsRead) {
  EXPECT_EQ(formatted(10, appendTsvLine),
            "2:50/100\tHub\t2:50/100\t24\tHub_Hundred\tBerlin\tHanna_Hub\t49-30-5550100\t9600\t"
            "CM,IBN,INA:hub100.example.net,INA:hub100.example.org\t"
            "binkp hub100.example.net:24554,binkp hub100.example.org:24554\n");
  EXPECT_EQ(formatted(5, appendTsvLine),
            "2:2/5\tNode\t\t\tZone_Mail\tBerlin\tZelda_Zone\t49-30-5550005\t9600\tCM\t\n");
}

}  // namespace
}  // namespace vostrand
