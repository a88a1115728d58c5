// The reader places every entry of the fixture list in its zone, region, net and hub, reads
// the head line, passes over comments and cut markers, and reports lines that are no entry.
#include "nodes/list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_env.h"
#include "support/testutil.h"

namespace vostrand {
namespace {

using namespace test;

// The part of an entry that depends on the lines before it, held in strings of its own. Equality
// compares all five members, so a wrong region or line number fails a test just as a wrong address
// does.
struct Placed {
  std::string address;
  std::string type;
  int region;
  int hub;
  uint64_t line;
  bool operator==(const Placed&) const = default;
};

// gtest prints a mismatch through this, as in "2:50/101 Node r24 h100 @11".
std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << p.address << " " << p.type << " r" << p.region << " h" << p.hub << " @" << p.line;
}

// Drains the reader, so afterwards failed() and cutSeen() speak for the whole list. Each call of
// next() fills the same e again, so what is kept is copied out of it first.
std::vector<Placed> placed(ListReader& r) {
  std::vector<Placed> out;
  Entry e;
  while (r.next(e))
    out.push_back({formatAddress(e.address), typeText(e.keyword), e.region, e.hub, e.line});
  return out;
}

TEST(ListReader, PlacesTheFixtureEntries) {
  auto r = ListReader::open(sourcePath("tests/data/nodelist/TESTNET.352"));
  ASSERT_TRUE(r);
  // The region outlives a Host line but the hub does not: 2:50/101 to 2:50/106 carry hub 100, then
  // Host 60 sets it back to -1 while region 24 stays. A Hub line counts as under its own hub, and
  // the zone's number 2 doubles as the net until the Region line sets net 24.
  const std::vector<Placed> want = {
      {"2:2/0", "Zone", -1, -1, 4},      {"2:2/5", "Node", -1, -1, 5},
      {"2:24/0", "Region", 24, -1, 6},   {"2:24/7", "Node", 24, -1, 7},
      {"2:50/0", "Host", 24, -1, 8},     {"2:50/1", "Node", 24, -1, 9},
      {"2:50/100", "Hub", 24, 100, 10},  {"2:50/101", "Node", 24, 100, 11},
      {"2:50/102", "Pvt", 24, 100, 12},  {"2:50/103", "Down", 24, 100, 13},
      {"2:50/104", "Hold", 24, 100, 14}, {"2:50/105", "Node", 24, 100, 15},
      {"2:50/106", "Node", 24, 100, 16}, {"2:60/0", "Host", 24, -1, 17},
      {"2:60/1", "Node", 24, -1, 18},
  };
  EXPECT_EQ(placed(*r), want);
  EXPECT_FALSE(r->failed());
  EXPECT_FALSE(r->cutSeen());
  EXPECT_EQ(r->head().network, "Testnet");
  EXPECT_EQ(r->head().day, 352);
  EXPECT_EQ(r->head().date.year, 2026);
  EXPECT_EQ(r->head().date.month, 12);
  EXPECT_EQ(r->head().date.day, 18);
  EXPECT_EQ(r->head().crc, 54507);
}

TEST(ListReader, FieldsAsRead) {
  auto r = ListReader::open(sourcePath("tests/data/nodelist/TESTNET.352"));
  ASSERT_TRUE(r);
  Entry e;
  ASSERT_TRUE(r->next(e));
  EXPECT_EQ(e.number, "2");
  EXPECT_EQ(e.name, "Europe");
  EXPECT_EQ(e.location, "Berlin");
  EXPECT_EQ(e.sysop, "Zone_Coordinator");
  EXPECT_EQ(e.phone, "000-000-0000");
  EXPECT_EQ(e.speed, "9600");
  // The flags run from the seventh comma to the end of the line, so the commas between them stay
  // in the field.
  EXPECT_EQ(e.flags, "CM,IBN,INA:z2.example.net");
}

TEST(ListReader, HeadLines) {
  const struct {
    const char* line;
    const char* network;
    int day, year, month, dayOfMonth, crc;
  } cases[] = {
      {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696", "FidoNet",
       362, 1996, 12, 27, 21696},
      {";A fsxNet Nodelist for Friday, April 2, 2021 -- Day number 092 : 33121", "fsxNet", 92, 2021,
       4, 2, 33121},
      {";A Zone Nodelist for Friday, March 27, 1998 -- Day number 086 : 43182", "Zone", 86, 1998, 3,
       27, 43182},
      {";A My Other Net NODELIST for Saturday, March 8, 2025 -- Day number 067 : 6218x",
       "My Other Net", 67, 2025, 3, 8, -1},
      {";S a comment", "", -1, 0, 0, 0, -1},
  };
  // The network is what stands before the first word equal to "Nodelist" in either case, so "My
  // Other Net" comes out whole. "092" has to read as decimal 92, and "6218x" is not five digits,
  // so its CRC stays -1.
  for (const auto& c : cases) {
    const ListHead h = parseHead(c.line);
    EXPECT_EQ(h.network, c.network) << c.line;
    EXPECT_EQ(h.day, c.day) << c.line;
    EXPECT_EQ(h.date.year, c.year) << c.line;
    EXPECT_EQ(h.date.month, c.month) << c.line;
    EXPECT_EQ(h.date.day, c.dayOfMonth) << c.line;
    EXPECT_EQ(h.crc, c.crc) << c.line;
  }
}

TEST(ListReader, ReportsLinesThatAreNoEntryAndGoesOn) {
  TempDir dir;
  writeFile("L.001",
            ";A head : 00000\r\n"
            ",1,Before,the,zone,line,9600\r\n"
            "Zone,3,Z,Here,Zed,000-000-0000,300\r\n"
            "Boss,1,Point,boss,x,y,9600\r\n"
            ",2,Short,fields\r\n"
            "Host,0,No,net,x,y,300\r\n"
            ",99999,Big,number,x,y,300\r\n"
            ";`12\r\n"
            "\r\n"
            "host,30,Small,letters,x,y,300,CM\n"
            ",4,Last,line,x,y,300,IBN");  // no line end, no end byte
  auto r = ListReader::open("L.001");
  ASSERT_TRUE(r);
  std::vector<std::string> problems;
  // Set before the first next(), since a problem met while no handler is set is dropped.
  r->onProblem([&](uint64_t line, const char* why, std::string_view) {
    problems.push_back(std::to_string(line) + " " + why);
  });
  EXPECT_EQ(placed(*r), (std::vector<Placed>{{"3:3/0", "Zone", -1, -1, 3},
                                             {"3:30/0", "Host", -1, -1, 10},
                                             {"3:30/4", "Node", -1, -1, 11}}));
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "2 an entry before the first Zone line has no zone",
                          "4 an unknown keyword",
                          "5 fewer than the seven fields of an entry",
                          "6 its number is no node number",
                          "7 its number is no node number",
                      }));
  EXPECT_TRUE(r->cutSeen());
}

/// Every entry read, with all its fields, and every problem, as text; with `at`, only the
/// entries there are asked for.
std::vector<std::string> readAll(const std::string& path, const std::vector<AddressQuery>* at) {
  // Entries and problems go into one vector, so comparing two results also checks how they are
  // interleaved.
  std::vector<std::string> out;
  auto r = ListReader::open(path);
  if (!r) return {"cannot open"};
  r->onProblem([&](uint64_t line, const char* why, std::string_view text) {
    out.push_back(std::to_string(line) + " " + why + ": " + std::string(text));
  });
  if (at) r->only(*at);
  Entry e;
  while (r->next(e)) {
    // Without `at` every entry counts as asked for; with it, an entry that matches no query fails
    // here under its own address.
    bool asked = !at;
    for (const AddressQuery& q : at ? *at : std::vector<AddressQuery>{})
      asked = asked || q.matches(e.address);
    EXPECT_TRUE(asked) << formatAddress(e.address);
    std::string s = std::to_string(e.line) + " " + formatAddress(e.address) + " " +
                    typeText(e.keyword) + " r" + std::to_string(e.region) + " h" +
                    std::to_string(e.hub);
    for (std::string_view f :
         {e.text, e.number, e.name, e.location, e.sysop, e.phone, e.speed, e.flags})
      s += "|" + std::string(f);
    out.push_back(s);
  }
  // The closing word keeps a reading that broke off from comparing equal to a complete one.
  out.push_back(r->failed() ? "failed" : "end");
  return out;
}

TEST(ListReader, ALookupGivesTheEntriesThereAsReadingAllDoes) {
  TempDir dir;
  // Lines longer than the buffer, a NUL, lone CRs, LF line ends and a last line without one.
  std::string odd = ";A head : 00000\r\nZone,1,Z,Here,Zed,000-000-0000,300\r\n";
  // The name alone is longer than the reader's buffer of 512 * 512 = 262,144 bytes, so this line
  // has to come through lfReadLine and piece_.
  odd += ",2," + std::string(300000, 'n') + ",L,S,P,300,CM\r\n";
  odd += ",3,N,L,S,P,300," + std::string(70000, 'f') + "\r\n";
  odd += std::string(",4,N\0ul,L,S,P,300\r\n", 20) + ",5,N,L,S,P,300,\r\r\n";
  // Name lengths run from 0 to 96, so line starts and commas fall at shifting offsets. The
  // multiples of 500 begin new nets, and every third line ends in LF alone.
  for (int i = 6; i < 3000; ++i)
    odd += (i % 500 == 0 ? "Host," : ",") + std::to_string(i) + ",Node_" +
           std::string(static_cast<size_t>(i % 97), 'x') + ",Loc,Sysop,1-2-3,9600,CM,IBN" +
           (i % 3 ? "\r\n" : "\n");
  // Both lines have six commas, the fewest an entry may have: the first leaves its fields empty,
  // the second ends the file with "all" as its speed.
  odd += "Host,7,,,,,\n,1,no,line,end,at,all";
  writeFile("ODD.001", odd);
  for (const std::string& path :
       {sourcePath("tests/data/nodelist/TESTNET.352"), std::string("ODD.001"),
        sourcePath("tests/data/realdata/lists/NODELIST.122"),
        sourcePath("tests/data/realdata/lists/cfido-lf.086"),
        sourcePath("tests/data/realdata/lists/z2daily-saturday.txt")}) {
    SCOPED_TRACE(path);
    const std::vector<std::string> all = readAll(path, nullptr);
    // A list that did not open gives a single element, so it stops here instead of comparing equal
    // to itself.
    ASSERT_GT(all.size(), 10u);
    // Every entry seventh entry's node, and the nets of some: what reading all gives of them,
    // and every problem.
    std::vector<AddressQuery> at;
    std::vector<std::string> want;
    {
      auto r = ListReader::open(path);
      Entry e;
      for (int i = 0; r->next(e); ++i) {
        // Entries 0, 7, 14 and so on are asked for by node, entries 0, 101, 202 and so on by net,
        // so one entry can match several queries.
        if (i % 7 == 0) at.push_back({e.address, false});
        if (i % 101 == 0) at.push_back({e.address, true});
      }
    }
    for (const std::string& line : all) {
      // The second word is an address only for an entry: "4 2:2/0 Zone" against "5 fewer than".
      // The closing "end" has no space, so npos + 1 wraps to 0, the second search fails too, and
      // the line is kept as no entry.
      const size_t space = line.find(' ');
      const size_t bar = line.find(' ', space + 1);
      AddressQuery a;
      const bool entry =
          bar != std::string::npos && parseAddressQuery(line.substr(space + 1, bar - space - 1), a);
      bool asked = !entry;
      for (const AddressQuery& q : at) asked = asked || q.matches(a.address);
      if (asked) want.push_back(line);
    }
    // Shows that the queries leave something out, so the equality below really tests the
    // filtering.
    EXPECT_LT(want.size(), all.size());
    EXPECT_EQ(readAll(path, &at), want);
  }
}

TEST(ListReader, AFailedReadIsNoEnd) {
  TempDir dir;
  std::string list = ";A head : 00000\r\nZone,1,Z,Here,Zed,000-000-0000,300\r\n";
  while (list.size() < 600000) list += ",1,Node,Somewhere,Someone,1-555-0000,9600,CM\r\n";
  writeFile("L.001", list);
  FaultEnv fe;
  // The list is larger than the 262,144-byte buffer, so it takes more than one read; failing the
  // second leaves open() its head line.
  fe.failCall(FaultOp::kRead, 2, "L.001");
  // In place before open(), so that the list is read through fe, and put back below while fe still
  // exists.
  Env* previous = setEnv(&fe);
  auto r = ListReader::open("L.001");
  ASSERT_TRUE(r);
  Entry e;
  uint64_t n = 0;
  while (r->next(e)) ++n;
  setEnv(previous);
  EXPECT_TRUE(r->failed());
  // The list holds about 13,000 node lines of 46 bytes, so a count below 10,000 shows that reading
  // stopped early.
  EXPECT_LT(n, 10000u);
}

}  // namespace
}  // namespace vostrand
