// The README's user's guide at work: the update script on real folders, every command the
// guide shows, the cut-list example and the systemd unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "support/testutil.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToday = "2026-12-22";  // a Tuesday; the Friday issues before it:
struct Issue {
  int month, day, dayNumber;
};
constexpr Issue kIssues[] = {{11, 20, 324}, {11, 27, 331}, {12, 4, 338}, {12, 11, 345}, {12, 18, 352}};

/// The list of issue k: node 2 changes every week.
std::string listOf(int k) {
  const Issue& i = kIssues[k];
  return makeList(headFor(2026, i.month, i.day),
                  {"Zone,1,Zone_One,Place,Sysop,000-000-0000,9600,CM",
                   "Host,100,Net_100,Place,Sysop,000-000-0000,9600,CM",
                   ",1,Node_1,City,Sysop,1-555-0001,9600,CM",
                   ",2,Node_2_week_" + std::to_string(k) + ",City,Sysop,1-555-0002,9600,CM"});
}
std::string listName(int k) { return "NODELIST." + std::to_string(kIssues[k].dayNumber); }
std::string diffName(int k) { return "NODEDIFF." + std::to_string(kIssues[k].dayNumber); }
std::string diffOf(int k) { return makeDiff(listOf(k - 1), listOf(k)); }
/// The difference file of issue k with a wrong CRC for the list it makes.
std::string badDiffOf(int k) {
  std::string bad = diffOf(k);
  auto pos = bad.find(": ", bad.find("A1")) + 2;
  bad[pos] = bad[pos] == '9' ? '0' : static_cast<char>(bad[pos] + 1);
  return bad;
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

std::string source(const std::string& rel) {
  return std::string(VOSTRAND_SOURCE_DIR) + "/" + rel;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

/// The folders of the guide in a temporary folder: the lists in nodelist/, the mailer's
/// inbound in in/; files that the mail and compile commands append to, to show they ran.
struct Station {
  TempDir dir;
  std::string lists = dir.file("nodelist");
  std::string inbound = dir.file("in");
  std::string mailLog = dir.file("mail.log");
  std::string compileLog = dir.file("compile.log");

  Station() {
    fs::create_directory(lists);
    fs::create_directory(inbound);
  }
  void put(const std::string& name, const std::string& data) { writeFile(lists + "/" + name, data); }
  /// Packs the difference file of issue k into the inbound folder as a ZIP archive.
  void putPacked(int k) {
    put(diffName(k), diffOf(k));
    std::string day = std::to_string(kIssues[k].dayNumber % 100);
    auto r = runProgram("sh", {"-c", "zip -q -m -j " + quoted(inbound + "/NODEDIFF.Z" + day) + " " +
                                         quoted(lists + "/" + diffName(k))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::vector<std::string> listFiles() const { return listFolder(lists); }
  /// The run options of the guide: today's date, the built programs first in PATH, the
  /// script's mail and compile commands writing to the logs, HOME in the temporary folder.
  RunOptions options() const {
    RunOptions o = onDate(kToday);
    const char* path = std::getenv("PATH");
    o.env["PATH"] = fs::path(vostrandBin()).parent_path().string() + ":" + (path ? path : "");
    o.env["VOSTRAND"] = vostrandBin();
    o.env["NODELIST_MAIL"] = "{ echo \"Subject: $1\"; cat; } >>" + quoted(mailLog);
    o.env["NODELIST_COMPILER"] = "echo \"compiled $1\" >>" + quoted(compileLog);
    o.env["HOME"] = dir.path();
    return o;
  }
  std::string mail() const { return fileExists(mailLog) ? readFile(mailLog) : ""; }
  std::string compiled() const { return fileExists(compileLog) ? readFile(compileLog) : ""; }
};

std::string updateScript() { return source("scripts/nodelist-update.sh"); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The update script: one case for every branch of its exit-code handling.

struct ScriptCase {
  const char* name;
  std::function<void(Station&)> prepare;
  std::vector<std::string> args;     ///< after the folder
  int maxOpenFiles;                   ///< > 0: the open-file limit of every program run
  const char* compiler;               ///< nullptr: the station's logging compile command
  std::vector<int> programExits;      ///< the exit codes of the program's runs, in order
  int scriptExit;
  bool compiles;
  const char* mailSubject;            ///< after "node list update in FOLDER: "; nullptr: no mail
  const char* mailHolds;              ///< a text of the program's that the mail must carry
};

class UpdateScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(UpdateScript, ActsOnTheExitCode) {
  const ScriptCase& c = GetParam();
  Station s;
  c.prepare(s);
  RunOptions o = s.options();
  if (c.maxOpenFiles > 0) {
    // The limit holds for the program alone: the script's shell needs handles of its own.
    std::string wrapper = s.dir.file("limited");
    writeFile(wrapper, "ulimit -n " + std::to_string(c.maxOpenFiles) + "\nexec " +
                           quoted(vostrandBin()) + " \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    o.env["VOSTRAND"] = wrapper;
  }
  if (c.compiler) o.env["NODELIST_COMPILER"] = c.compiler;
  std::vector<std::string> args = {updateScript(), s.lists};
  args.insert(args.end(), c.args.begin(), c.args.end());
  auto r = runProgram("sh", args, o);

  EXPECT_EQ(r.exitCode, c.scriptExit) << r.out << r.err;
  std::vector<int> exits;
  const std::regex exitLine(R"(== exit code ([0-9]+):)");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), exitLine), end; it != end; ++it)
    exits.push_back(std::stoi((*it)[1]));
  if (c.programExits == std::vector<int>{1}) {
    // Nothing happened: one closing line and no more.
    EXPECT_EQ(r.out, "nodelist-update: exit code 1: nothing changed\n");
  } else {
    EXPECT_EQ(exits, c.programExits) << r.out;
  }
  EXPECT_EQ(s.compiled(), c.compiles ? "compiled " + s.lists + "\n" : "");
  if (c.mailSubject) {
    EXPECT_EQ(count(s.mail(), "Subject: "), 1u) << s.mail();
    EXPECT_TRUE(contains(s.mail(), "Subject: node list update in " + s.lists + ": " +
                                       c.mailSubject + "\n"))
        << s.mail();
    EXPECT_TRUE(contains(s.mail(), c.mailHolds)) << s.mail();
  } else {
    EXPECT_EQ(s.mail(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Branches, UpdateScript,
    ::testing::Values(
        ScriptCase{"NewList",
                   [](Station& s) {
                     s.put(listName(2), listOf(2));
                     s.putPacked(3);
                     s.putPacked(4);
                   },
                   {"-i", "../in", "-k"}, 0, nullptr, {0}, 0, true, nullptr, nullptr},
        ScriptCase{"UpToDate", [](Station& s) { s.put(listName(4), listOf(4)); }, {}, 0, nullptr,
                   {1}, 0, false, nullptr, nullptr},
        // The open-file limit cuts the chain of four; the script runs again until done.
        ScriptCase{"ChainCutRunsAgain",
                   [](Station& s) {
                     s.put(listName(0), listOf(0));
                     for (int k = 1; k <= 4; ++k) s.put(diffName(k), diffOf(k));
                   },
                   {}, 11, nullptr, {5, 0}, 0, true, nullptr, nullptr},
        ScriptCase{"BadDiffLeftOut",
                   [](Station& s) {
                     s.put(listName(2), listOf(2));
                     s.put(diffName(3), diffOf(3));
                     s.put(diffName(4), badDiffOf(4));
                   },
                   {}, 0, nullptr, {6}, 6, true,
                   "difference file left out",
                   "CRC failed in NODEDIFF.352"},
        ScriptCase{"NoListMailsTheSysop", [](Station&) {}, {}, 0, nullptr, {2}, 2, false,
                   "exit code 2", "No NODELIST was found"},
        ScriptCase{"UsageErrorMailsTheSysop", [](Station& s) { s.put(listName(4), listOf(4)); },
                   {"-x"}, 0, nullptr, {8}, 8, false,
                   "exit code 8", "unrecognized option"},
        ScriptCase{"CompileFailureMailsTheSysop",
                   [](Station& s) {
                     s.put(listName(3), listOf(3));
                     s.put(diffName(4), diffOf(4));
                   },
                   {}, 0, "false", {0}, 7, false,
                   "compile command failed", "written - ok"}),
    [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

}  // namespace vostrand::test
