// nodelist diff round trips: for every pair of consecutive real lists and for random weeks
// of generated lists, vostrand applies the difference file made and writes the new list
// byte for byte, from a file no larger than 1.5 times the one the network published.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/nodelist_testing.h"
#include "support/testutil.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

/// One issue of a network's list: its file and day.
struct Issue {
  std::string file;
  int day;
  std::string date;  ///< YYYY-MM-DD
};

/// The list vostrand makes from `old` with the difference file `diff` (made for `next`), in
/// a folder of its own, on the day of `next`; "" when it fails (reported).
std::string applied(const Issue& old, const std::string& diff, const Issue& next,
                    const std::string& list = "NODELIST",
                    const std::string& diffBase = "NODEDIFF") {
  TempDir dir;
  char name[32];
  std::snprintf(name, sizeof name, "%s.%03d", list.c_str(), old.day);
  fs::copy_file(old.file, name);
  std::snprintf(name, sizeof name, "%s.%03d", diffBase.c_str(), next.day);
  fs::copy_file(diff, name);
  const RunResult r = runProgram(vostrandBin(), {"-a", list + "/" + diffBase}, onDate(next.date));
  std::snprintf(name, sizeof name, "%s.%03d", list.c_str(), next.day);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.exitCode == 0 ? readFile(name) : "";
}

/// Makes the difference file from old to next, applies it and compares; returns its size.
size_t roundTrip(const Issue& old, const Issue& next, bool byteForByte,
                 const std::string& list = "NODELIST", const std::string& diffBase = "NODEDIFF") {
  const std::string diff = fs::absolute("made.diff").string();
  const RunResult r =
      nodelist({"-n", list + "/" + diffBase, "diff", "-o", diff, old.file, next.file});
  EXPECT_EQ(r.exitCode, 0) << old.file << " -> " << next.file << "\n" << r.err;
  if (r.exitCode != 0) return 0;
  const std::string made = applied(old, diff, next, list, diffBase);
  const std::string want = readFile(next.file);
  if (byteForByte)
    EXPECT_TRUE(made == want) << old.file << " -> " << next.file;
  else
    EXPECT_EQ(linesOf(made), linesOf(want)) << old.file << " -> " << next.file;
  return readFile(diff).size();
}

TEST(NodelistDiff, ConsecutiveRealListsRoundTrip) {
  TempDir work;
  // tqwNet: the lists of six weeks, made from the first with the network's own files, then
  // the list it regenerated and the week after it.
  const std::string in = realData("tqwnet-2025/in/");
  const char* const dates[] = {"2025-11-21", "2025-11-28", "2025-12-05",
                               "2025-12-12", "2025-12-19", "2025-12-26"};
  std::vector<Issue> weeks = {{in + "tqwnet.325", 325, dates[0]}};
  for (int k = 1; k < 6; ++k) {
    const int day = 325 + 7 * k;
    const std::string file = work.file("tqwnet." + std::to_string(day));
    const RunResult r = runProgram(
        listgenBin(), {"apply", weeks.back().file, in + "tqwdiff." + std::to_string(day), file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    weeks.push_back({file, day, dates[k]});
  }
  ASSERT_EQ(readFile(weeks.back().file), readFile(realData("tqwnet-2025/expect/tqwnet.360")));
  for (int k = 1; k < 6; ++k) {
    const size_t ours = roundTrip(weeks[k - 1], weeks[k], true, "TQWNET", "TQWDIFF");
    const size_t theirs = fs::file_size(in + "tqwdiff." + std::to_string(weeks[k].day));
    EXPECT_LE(ours * 2, theirs * 3) << "day " << weeks[k].day << ": " << ours << " vs " << theirs;
  }
  const Issue regenerated{realData("tqwnet-2025/expect/tqwnet.360-regenerated"), 360, "2025-12-26"};
  const Issue next{realData("tqwnet-2025/expect/tqwnet.002"), 2, "2026-01-02"};
  size_t ours = roundTrip(regenerated, next, true, "TQWNET", "TQWDIFF");
  EXPECT_LE(ours * 2, fs::file_size(in + "tqwdiff.002") * 3) << ours;

  // FidoNet across the end of 1996, whose published list of day 003 has LF line ends.
  const Issue fido362{realData("fidonet-1996/in/nodelist.362"), 362, "1996-12-27"};
  const Issue fido003{realData("fidonet-1996/expect/nodelist.003"), 3, "1997-01-04"};
  ours = roundTrip(fido362, fido003, false);
  const size_t theirs = fs::file_size(realData("fidonet-1996/in/nodediff.003"));
  EXPECT_LE(ours * 2, theirs * 3) << ours << " vs " << theirs;

  // fsxNet publishes no difference file: the round trip alone.
  roundTrip({realData("fsxnet/FSXNET.085"), 85, "2021-03-26"},
            {realData("fsxnet/FSXNET.092"), 92, "2021-04-02"}, true, "FSXNET", "FSXDIFF");
}

TEST(NodelistDiff, RandomWeeksOfGeneratedListsRoundTrip) {
  for (const char* seed : {"3", "17", "2026"}) {
    TempDir work;
    const RunResult g =
        runProgram(listgenBin(), {"series", "--dir", "s", "--date", "2026-12-18", "--weeks", "3",
                                  "--nodes", "4000", "--seed", seed});
    ASSERT_EQ(g.exitCode, 0) << g.err;
    std::vector<Issue> weeks = {{work.file("s/NODELIST.331"), 331, "2026-11-27"}};
    for (const auto& [day, date] : std::vector<std::pair<int, const char*>>{
             {338, "2026-12-04"}, {345, "2026-12-11"}, {352, "2026-12-18"}})
      weeks.push_back({work.file("s/expect/NODELIST." + std::to_string(day)), day, date});
    for (size_t k = 1; k < weeks.size(); ++k) {
      const size_t ours = roundTrip(weeks[k - 1], weeks[k], true);
      // listgen's own file holds exactly its edits.
      const size_t tracked = fs::file_size(work.file("s/NODEDIFF." + std::to_string(weeks[k].day)));
      EXPECT_LE(ours * 2, tracked * 3) << "seed " << seed << " day " << weeks[k].day;
    }
  }
}

TEST(NodelistDiff, NamedAfterTheNewDayZippedOrOnStandardOutput) {
  TempDir work;
  const std::string oldList = realData("fsxnet/FSXNET.085");
  const std::string newList = realData("fsxnet/FSXNET.092");
  RunResult r = nodelist({"-n", "FSXNET/FSXDIFF", "diff", oldList, newList});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = readFile("FSXDIFF.092");
  EXPECT_TRUE(contains(r.err, "FSXDIFF.092: " + std::to_string(file.size()) + " bytes")) << r.err;
  EXPECT_EQ(linesOf(file)[0], linesOf(readFile(oldList))[0]);
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  r = nodelist({"diff", "-o", "-", oldList, newList});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, file);
  EXPECT_EQ(r.err, "");

  // Packed by the real zip as vostrand finds it in its inbound and unpacks it.
  fs::create_directories("in");
  RunOptions inIn;
  inIn.cwd = work.file("in");
  r = nodelist({"-n", "FSXNET/FSXDIFF", "diff", "--zip", oldList, newList}, inIn);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(listFolder("in"), std::vector<std::string>{"FSXDIFF.Z92"});
  EXPECT_TRUE(contains(runProgram("unzip", {"-l", "in/FSXDIFF.Z92"}).out, "FSXDIFF.092"));
  fs::create_directories("lists");
  fs::copy_file(oldList, "lists/FSXNET.085");
  RunOptions o = onDate("2021-04-02");
  o.cwd = work.file("lists");
  r = runProgram(vostrandBin(), {"-i", work.file("in"), "FSXNET/FSXDIFF"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(readFile("lists/FSXNET.092"), readFile(newList));
}

TEST(NodelistDiff, RefusesListsTheUpdateCannotUse) {
  TempDir work;
  const std::string good = sourcePath("tests/data/nodelist/TESTNET.352");
  const std::string body = readFile(good).substr(readFile(good).find('\n') + 1);
  writeFile("cut.359", headFor(2026, 12, 25, "Testnet") + "00000\r\n;`12\r\n" + body);
  // A first line that names a weekday but is no comment.
  writeFile("nohead.345",
            "Zone,1,Friday_Net,Berlin,Zed,000-000-0000,300\r\n"
            ",1,Node,Berlin,Someone,49-30-5550001,9600,CM\r\n");
  writeFile("long.359", makeList(headFor(2026, 12, 25, "Testnet"), {std::string(256, 'x')}));
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* says;
  } cases[] = {
      {{realData("lists/cfido-lf.086"), realData("lists/cfido-badcrc.093")},
       3,
       "announces CRC 43182 in its head line, but its lines give"},
      {{good, "cut.359"}, 3, "is a cut list"},
      {{good, "long.359"}, 3, "line 2 has 256 characters or more"},
      {{"nohead.345", good}, 3, "nohead.345 has no head line"},
      {{realData("lists/z2daily-saturday.txt"), good}, 3, "name other weekdays"},
      {{"missing.345", good}, 3, "Can't open missing.345"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"diff"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = nodelist(args);
    EXPECT_EQ(r.exitCode, c.exit) << c.says << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
  }
  // Nothing was written.
  EXPECT_EQ(listFolder("."), (std::vector<std::string>{"cut.359", "long.359", "nohead.345"}));
}

}  // namespace
}  // namespace vostrand::test
