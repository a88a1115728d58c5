// nodelist as a user runs it: show, binkd and sqlite on the fixture list and on real lists,
// with Debian's binkd reading the node lines and the sqlite3 tool querying the database.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/nodelist_testing.h"
#include "support/testutil.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

const std::string kFixture = sourcePath("tests/data/nodelist/TESTNET.352");

// ---------------------------------------------------------------------------------------
// show

TEST(NodelistShow, FixtureCases) {
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string out;  ///< held by standard output ("" for nothing)
    std::string err;  ///< held by the error stream ("" for nothing)
  } cases[] = {
      // A Region's node lies in the net of the region's number.
      {{"show", "2:24/7"}, 0, "Address  2:24/7\nType     Node\nHub      -\nRegion   24\n", ""},
      // A Hub's context: the node under it names it.
      {{"show", "2:50/101"}, 0, "Hub      2:50/100\n", ""},
      // A Pvt node with IBN and its INA.
      {{"show", "2:50/102"}, 0, "Type     Pvt\n", ""},
      {{"show", "2:50/102"}, 0, "binkp    pvt102.example.net:24554\n", ""},
      // A bracketed IPv6 address; a port-only flag.
      {{"show", "2:50/1"}, 0, "binkp    [2001:db8::51]:24554\n", ""},
      {{"show", "2:24/0"}, 0, "binkp    r24.example.net:24555\n", ""},
      // A malformed flag is reported with its line, and the node is shown all the same.
      {{"show", "2:50/106"},
       0,
       "Flags    CM,INA:broken.example.net:IBN,IBN,ITN:99999\n",
       "TESTNET.352 line 16: malformed flag INA:broken.example.net:IBN: INA takes an address "
       "without anything after it\nTESTNET.352 line 16: malformed flag ITN:99999: the port is "
       "not 1 to 65535\n"},
      // Not found.
      {{"show", "2:50/999"}, 1, "", ""},
      {{"show", "nobody at all"}, 1, "", ""},
      // A text search, any letter case, a space for an underscore.
      {{"show", "HARALD host"}, 0, "Sysop    Harald Host\n", ""},
      {{"show", "--tsv", "Hamburg"},
       0,
       "2:60/0\tHost\t\t24\tHamburg_Net\tHamburg\tHans_Hamburg\t49-40-5550060\t9600\t"
       "CM,IBN,INA:n60.example.net,INO4\tbinkp n60.example.net:24554\n"
       "2:60/1\tNode\t\t24\tAlster_Online\tHamburg\tJan_Jansen\t49-40-5550061\t9600\t"
       "CM,XA,U,ENC\t\n",
       ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-f", kFixture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = nodelist(args);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(r.exitCode, c.exit) << what << r.err;
    if (c.out.empty())
      EXPECT_EQ(r.out, "") << what;
    else
      EXPECT_TRUE(contains(r.out, c.out)) << what << "\n" << r.out;
    if (c.err.empty())
      EXPECT_EQ(r.err, "") << what;
    else
      EXPECT_TRUE(contains(r.err, c.err)) << what << "\n" << r.err;
  }
}

TEST(NodelistShow, TheNewestListOfAFolder) {
  // FidoNet's list of day 122 of 2014 and an older one of day 115 in one folder, the older in
  // small letters, and an editor's copy that is no list of the program's.
  TempDir dir;
  fs::create_directory("lists");
  fs::copy_file(realData("lists/NODELIST.122"), "lists/NODELIST.122");
  writeFile("lists/nodelist.115",
            makeList(headFor(2014, 4, 25), {"Zone,9,Old,Nowhere,Someone,000-000-0000,300"}));
  writeFile("lists/NODELIST.122~", "not a list");
  const RunOptions day = onDate("2014-05-03");
  RunResult r = nodelist({"-d", "lists", "show", "2:2/20"}, day);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Sysop    Michiel van der Vlist\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "binkp    admin.ftsc.org:24554\n")) << r.out;
  r = nodelist({"-d", "lists", "show", "9:9/0"}, day);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // The same from inside the folder.
  RunOptions here = day;
  here.cwd = dir.file("lists");
  r = nodelist({"show", "--tsv", "2:2/20"}, here);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "2:2/20\tNode\t")) << r.out;

  // A network of its own names: -n.
  fs::create_directory("fsx");
  fs::copy_file(realData("fsxnet/FSXNET.085"), "fsx/FSXNET.085");
  fs::copy_file(realData("fsxnet/FSXNET.092"), "fsx/FSXNET.092");
  r = nodelist({"-n", "fsxnet", "-d", "fsx", "show", "21:1/100"}, onDate("2021-04-03"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Address  21:1/100\n")) << r.out;

  // No list: exit code 2, with vostrand's words.
  fs::create_directory("empty");
  r = nodelist({"-d", "empty", "show", "2:2/20"}, day);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "No NODELIST was found")) << r.err;
  r = nodelist({"-f", "missing.352", "show", "2:2/20"}, day);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(contains(r.err, "Can't open missing.352")) << r.err;
}

TEST(NodelistUsage, ErrorsEndWithTheUsageText) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"show"},
      {"binkd", "extra"},
      {"sqlite"},
      {"diff", "one"},
      {"show", "--zip", "1:1/1"},
      {"show", "--tsv=yes", "1:1/1"},
      {"binkd", "-o"},
      {"binkd", "--domain", "a b"},
      {"-n", "TOOLONGNAME/X", "show", "1:1/1"},
      {"-d", "x", "-f", "y", "show", "1:1/1"},
      {"diff", "--zip", "-o", "-", "a", "b"},
      {"--bogus", "show", "1:1/1"},
  };
  for (const auto& args : bad) {
    const RunResult r = nodelist(args);
    std::string what;
    for (const auto& a : args) what += a + " ";
    EXPECT_EQ(r.exitCode, 8) << what;
    EXPECT_TRUE(contains(r.err, "Usage: nodelist")) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
  }
  RunResult r = nodelist({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "Usage: nodelist")) << r.out;
  r = nodelist({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.out, "nodelist (Vostrand) ")) << r.out;
}

// ---------------------------------------------------------------------------------------
// binkd

/// address -> hosts of the node lines of a file nodelist wrote.
std::map<std::string, std::string> nodeLinesOf(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const auto& l : linesOf(text)) {
    if (l.rfind("node ", 0) != 0) continue;
    std::istringstream in(l.substr(5));
    std::string address, hosts;
    in >> address >> hosts;
    if (hosts == "-6") in >> hosts;
    out[address] = hosts;
  }
  return out;
}

/// address -> hosts of the nodes binkd -d shows for a configuration including `inc`.
std::map<std::string, std::string> binkdNodes(const std::string& inc, RunResult& r) {
  fs::create_directories("inbound");
  fs::create_directories("outbound");
  writeFile("binkd.cfg", "domain fidonet " + fs::absolute("outbound").string() +
                             " 2\n"
                             "domain fsxnet alias-for fidonet\n"
                             "address 2:5020/999@fidonet\n"
                             "sysname \"Test\"\nsysop \"Tester\"\nlocation \"Here\"\n"
                             "nodeinfo 115200,TCP,BINKP\n"
                             "inbound " +
                             fs::absolute("inbound").string() +
                             "\n"
                             "include " +
                             fs::absolute(inc).string() +
                             "\n"
                             "node 2:5020/999@fidonet own.example.net\n");
  r = runProgram(binkdBin(), {"-d", fs::absolute("binkd.cfg").string()});
  std::map<std::string, std::string> out;
  bool in = false;
  for (const auto& l : linesOf(r.out)) {
    if (l.rfind("node ", 0) == 0) {
      in = true;
      continue;
    }
    if (in && !l.empty() && l[0] != ' ') break;
    if (!in) continue;
    std::istringstream s(l);
    std::string address, hosts;
    s >> address >> hosts;
    out[address] = hosts;
  }
  return out;
}

TEST(NodelistBinkd, RealBinkdReadsEveryNodeLine) {
  const struct {
    std::string list;
    std::string domain;
    size_t atLeast;  ///< node lines
  } cases[] = {
      {kFixture, "fidonet", 10},
      {realData("lists/NODELIST.122"), "fidonet", 900},
      {realData("lists/z2daily-saturday.txt"), "fidonet", 800},
      {realData("fsxnet/FSXNET.092"), "fsxnet", 100},
      {realData("tqwnet-2025/in/tqwnet.325"), "fidonet", 50},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const RunResult made =
        nodelist({"-f", c.list, "binkd", "--domain", c.domain, "-o", "nodelist.inc"});
    ASSERT_EQ(made.exitCode, 0) << c.list << made.err;
    EXPECT_TRUE(contains(made.err, "nodelist.inc: ")) << made.err;
    const std::string text = readFile("nodelist.inc");
    std::map<std::string, std::string> ours = nodeLinesOf(text);
    EXPECT_GE(ours.size(), c.atLeast) << c.list;
    RunResult dump;
    std::map<std::string, std::string> theirs = binkdNodes("nodelist.inc", dump);
    ASSERT_EQ(dump.exitCode, 0) << dump.out << dump.err;
    EXPECT_FALSE(contains(dump.out + dump.err, "error in configuration")) << dump.out << dump.err;
    // binkd knows every node with the hosts written, and the sysop's own line after them.
    EXPECT_EQ(theirs.erase("2:5020/999@fidonet"), 1u);
    for (auto& [address, hosts] : ours) {
      // binkd lists an alias domain's nodes under the domain it stands for.
      std::string key = address;
      if (c.domain == "fsxnet") key.replace(key.find("@fsxnet"), 7, "@fidonet");
      EXPECT_EQ(theirs[key], hosts) << c.list << " " << address;
    }
    EXPECT_EQ(theirs.size(), ours.size()) << c.list;
    // No Down or Hold node, a hidden file left behind or a second run's change.
    EXPECT_EQ(listFolder("."),
              (std::vector<std::string>{"binkd.cfg", "inbound", "nodelist.inc", "outbound"}));
    const RunResult again = nodelist({"-f", c.list, "binkd", "--domain", c.domain});
    EXPECT_EQ(again.out, text) << c.list;
  }
}

TEST(NodelistBinkd, EveryFlagFormOfAGeneratedListIsRead) {
  TempDir dir;
  const RunResult g = runProgram(listgenBin(), {"series", "--dir", "s", "--date", "2026-12-18",
                                                "--weeks", "0", "--nodes", "3000", "--internet"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  const RunResult r = nodelist({"-d", "s", "binkd", "-o", "nodelist.inc"}, onDate("2026-12-18"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "malformed")) << r.err;
  const std::map<std::string, std::string> ours = nodeLinesOf(readFile("nodelist.inc"));
  EXPECT_GT(ours.size(), 1500u);
  RunResult dump;
  std::map<std::string, std::string> theirs = binkdNodes("nodelist.inc", dump);
  theirs.erase("2:5020/999@fidonet");
  EXPECT_EQ(theirs, ours);
}

TEST(NodelistBinkd, TheSysopsOwnLineAfterTheIncludeWins) {
  TempDir dir;
  ASSERT_EQ(nodelist({"-f", kFixture, "binkd", "-o", "nodelist.inc"}).exitCode, 0);
  // The fixture lists 2:50/1; a node line of the sysop's after the include replaces it.
  fs::create_directories("inbound");
  fs::create_directories("outbound");
  writeFile("binkd.cfg", "domain fidonet " + fs::absolute("outbound").string() + " 2\n" +
                             "address 2:5020/999@fidonet\nsysname \"T\"\nsysop \"T\"\n"
                             "location \"T\"\nnodeinfo 1,TCP,BINKP\ninbound " +
                             fs::absolute("inbound").string() + "\ninclude " +
                             fs::absolute("nodelist.inc").string() +
                             "\nnode 2:50/1@fidonet mine.example.net\n");
  const RunResult dump = runProgram(binkdBin(), {"-d", fs::absolute("binkd.cfg").string()});
  EXPECT_TRUE(contains(dump.out, "2:50/1@fidonet       mine.example.net ")) << dump.out;
  EXPECT_FALSE(contains(dump.out, "[2001:db8::51]")) << dump.out;
}

// ---------------------------------------------------------------------------------------
// sqlite

/// The example queries of the manual page's DATABASE section.
std::vector<std::string> manPageQueries() {
  std::vector<std::string> out;
  bool inDatabase = false, inExample = false;
  for (const auto& l : linesOf(readFile(sourcePath("man/nodelist.1")))) {
    if (l.rfind(".SH", 0) == 0) inDatabase = l == ".SH DATABASE";
    if (!inDatabase) continue;
    if (l == ".EX") inExample = true;
    if (l == ".EE") inExample = false;
    if (inExample && l != ".EX") out.push_back(l);
  }
  return out;
}

TEST(NodelistSqlite, TheManualPagesQueriesRun) {
  const std::vector<std::string> queries = manPageQueries();
  ASSERT_GE(queries.size(), 5u);
  for (const std::string& list : {kFixture, realData("lists/NODELIST.122")}) {
    TempDir dir;
    RunResult r = nodelist({"-f", list, "sqlite", "nodes.db"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "nodes.db: ")) << r.err;
    for (const auto& q : queries) {
      r = runProgram("sqlite3", {"-bail", "nodes.db", q});
      EXPECT_EQ(r.exitCode, 0) << q << "\n" << r.err;
      EXPECT_EQ(r.err, "") << q;
    }
    r = runProgram("sqlite3", {"nodes.db", "PRAGMA integrity_check"});
    EXPECT_EQ(r.out, "ok\n");
    // The examples find what the list holds.
    if (list == kFixture) {
      r = runProgram("sqlite3", {"nodes.db", queries[2]});
      EXPECT_EQ(r.out, "2:60/1|Alster_Online|Hamburg\n");
      r = runProgram("sqlite3", {"nodes.db", queries[4]});
      EXPECT_TRUE(contains(r.out, "2:50/102|pvt102.example.net|24554\n")) << r.out;
      EXPECT_FALSE(contains(r.out, "down103")) << r.out;
    } else {
      r = runProgram("sqlite3", {"nodes.db", queries[0]});
      EXPECT_EQ(r.out, "FidoNet|122|2014-05-02|22374\n") << r.out;
    }
    // Twice on the same list: the same content, and no hidden file left.
    const std::string dump = runProgram("sqlite3", {"nodes.db", ".dump"}).out;
    ASSERT_EQ(nodelist({"-f", list, "sqlite", "again.db"}).exitCode, 0);
    EXPECT_EQ(runProgram("sqlite3", {"again.db", ".dump"}).out, dump);
    EXPECT_EQ(readFile("again.db"), readFile("nodes.db"));
    EXPECT_EQ(listFolder("."), (std::vector<std::string>{"again.db", "nodes.db"}));
  }
}

}  // namespace
}  // namespace vostrand::test
