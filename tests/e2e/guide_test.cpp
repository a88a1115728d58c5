// The README's user's guide at work: the update script on real folders, every command the
// guide shows, the cut-list example and the systemd unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "platform/profile.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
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
  void put(const std::string& name, const std::string& data) {
    writeFile(lists + "/" + name, data);
  }
  /// Puts a difference file of day `dayNumber` into the inbound folder as a ZIP archive.
  void putPacked(int dayNumber, const std::string& data) {
    std::string name = "NODEDIFF." + std::to_string(dayNumber);
    writeFile(dir.file(name), data);
    std::string archive = inbound + "/NODEDIFF.Z" + std::to_string(dayNumber % 100);
    auto r = runProgram("zip", {"-q", "-m", "-j", archive, dir.file(name)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void putPacked(int k) { putPacked(kIssues[k].dayNumber, diffOf(k)); }
  std::vector<std::string> listFiles() const { return listFolder(lists); }
  /// The run options of the guide: today's date, the built programs first in PATH (the
  /// script's default program is found there), the script's mail and compile commands
  /// writing to the logs, HOME in the temporary folder.
  RunOptions options() const {
    RunOptions o = onDate(kToday);
    const char* path = std::getenv("PATH");
    o.env["PATH"] = fs::path(vostrandBin()).parent_path().string() + ":" + (path ? path : "");
    o.env["NODELIST_MAIL"] = "{ echo \"Subject: $1\"; cat; } >>" + quoted(mailLog);
    o.env["NODELIST_COMPILER"] = "echo \"compiled $1\" >>" + quoted(compileLog);
    o.env["HOME"] = dir.path();
    return o;
  }
  std::string mail() const { return fileExists(mailLog) ? readFile(mailLog) : ""; }
  std::string compiled() const { return fileExists(compileLog) ? readFile(compileLog) : ""; }
};

std::string updateScript() { return sourcePath("scripts/nodelist-update.sh"); }

/// The README's lines from the heading `heading` up to the next heading of its level or a
/// higher one.
std::vector<std::string> readmeSection(const std::string& heading) {
  const size_t level = heading.find(' ');
  std::vector<std::string> out;
  bool in = false;
  for (const auto& l : linesOf(readFile(sourcePath("README.md")))) {
    size_t hashes = l.find_first_not_of('#');
    if (hashes > 0 && hashes != std::string::npos && l[hashes] == ' ') {
      if (in && hashes <= level) break;
      if (l == heading) {
        in = true;
        continue;
      }
    }
    if (in) out.push_back(l);
  }
  return out;
}

/// The commands a section shows: each run of lines indented by four blanks, outside fenced
/// blocks, as one text.
std::vector<std::string> commandBlocks(const std::vector<std::string>& sec) {
  std::vector<std::string> out;
  bool fenced = false, inBlock = false;
  for (const auto& l : sec) {
    if (l.rfind("```", 0) == 0) fenced = !fenced;
    bool code = !fenced && l.rfind("    ", 0) == 0;
    if (code) {
      if (inBlock)
        out.back() += "\n" + l.substr(4);
      else
        out.push_back(l.substr(4));
    }
    inBlock = code;
  }
  return out;
}

/// The fenced blocks of a section, each as its lines.
std::vector<std::vector<std::string>> fencedBlocks(const std::vector<std::string>& sec) {
  std::vector<std::vector<std::string>> out;
  bool fenced = false;
  for (const auto& l : sec) {
    if (l.rfind("```", 0) == 0) {
      fenced = !fenced;
      if (fenced) out.emplace_back();
    } else if (fenced) {
      out.back().push_back(l);
    }
  }
  return out;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
  return s;
}

/// Runs a command of the guide with the sh of cron or a terminal, on the station's folders
/// in place of the guide's. The guide's commands are typed in the list folder, the quick
/// start's cd included; cron starts its line in the home folder.
RunResult runGuide(const Station& s, std::string command, bool fromHome = false) {
  command = replaced(command, "/usr/local/bin/nodelist-update.sh", updateScript());
  command = replaced(command, "/var/spool/fido/nodelist", s.lists);
  command = replaced(command, "/var/spool/fido/in", s.inbound);
  RunOptions o = s.options();
  o.cwd = fromHome ? s.dir.path() : s.lists;
  return runProgram("sh", {"-c", command}, o);
}

// The commands of the guide, in the order it shows them; each is run below.
const std::string kQuickStart = "cd /var/spool/fido/nodelist\nvostrand -i /var/spool/fido/in -k";
const std::string kScript =
    "/usr/local/bin/nodelist-update.sh /var/spool/fido/nodelist -i /var/spool/fido/in -k";
const std::string kCronTime = "30 7 * * * ";
const std::string kCronCommand = kScript + " >>\"$HOME/nodelist-update.log\" 2>&1";
const std::string kCut = "vostrand -o2:50 -i /var/spool/fido/in";
const std::string kDos = "COMSPEC=/bin/sh vostrand-dos -i /var/spool/fido/in -k";
const std::string kDosMachine =
    "VOSTRAND_DOS=\"mem=640,ems=4096,emsver=4.0,xms=8192,dos=5\" " + kDos;
/// Run by scripts/test.sh after the suite, not from here.
const std::string kPackageCheck = "sh scripts/package-check.sh build";

/// The station of most commands: the list of two weeks ago, the two packed difference files
/// that bring it up to date.
void twoWeeksBehind(Station& s) {
  s.put(listName(2), listOf(2));
  s.putPacked(3);
  s.putPacked(4);
}

/// The station after a good update: the newest list alone, the inbound folder empty.
void expectUpdated(const Station& s) {
  EXPECT_EQ(s.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(s.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(s.inbound), std::vector<std::string>{});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The update script: one case for every branch of its exit-code handling.

struct ScriptCase {
  const char* name;
  std::function<void(Station&)> prepare;
  std::vector<std::string> args;  ///< after the folder
  int maxOpenFiles;               ///< > 0: the open-file limit of every program run
  const char* compiler;           ///< nullptr: the station's logging compile command
  std::vector<int> programExits;  ///< the exit codes of the program's runs, in order
  int scriptExit;
  bool compiles;
  const char* mailSubject;  ///< after "node list update in FOLDER: "; nullptr: no mail
  const char* mailHolds;    ///< a text of the program's that the mail must carry
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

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
    EXPECT_TRUE(
        contains(s.mail(), "Subject: node list update in " + s.lists + ": " + c.mailSubject + "\n"))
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
                   twoWeeksBehind,
                   {"-i", "../in", "-k"},
                   0,
                   nullptr,
                   {0},
                   0,
                   true,
                   nullptr,
                   nullptr},
        ScriptCase{"UpToDate",
                   [](Station& s) { s.put(listName(4), listOf(4)); },
                   {},
                   0,
                   nullptr,
                   {1},
                   0,
                   false,
                   nullptr,
                   nullptr},
        // The open-file limit cuts the chain of four; the script runs again until done.
        ScriptCase{"ChainCutRunsAgain",
                   [](Station& s) {
                     s.put(listName(0), listOf(0));
                     for (int k = 1; k <= 4; ++k) s.put(diffName(k), diffOf(k));
                   },
                   {},
                   10,
                   nullptr,
                   {5, 0},
                   0,
                   true,
                   nullptr,
                   nullptr},
        ScriptCase{"BadDiffLeftOut",
                   [](Station& s) {
                     s.put(listName(2), listOf(2));
                     s.put(diffName(3), diffOf(3));
                     s.put(diffName(4), badDiffOf(4));
                   },
                   {},
                   0,
                   nullptr,
                   {6},
                   6,
                   true,
                   "difference file left out",
                   "CRC failed in NODEDIFF.352"},
        ScriptCase{"NoListMailsTheSysop",
                   [](Station&) {},
                   {},
                   0,
                   nullptr,
                   {2},
                   2,
                   false,
                   "exit code 2",
                   "No NODELIST was found"},
        ScriptCase{"UsageErrorMailsTheSysop",
                   [](Station& s) { s.put(listName(4), listOf(4)); },
                   {"-x"},
                   0,
                   nullptr,
                   {8},
                   8,
                   false,
                   "exit code 8",
                   "unrecognized option"},
        ScriptCase{"CompileFailureMailsTheSysop",
                   [](Station& s) {
                     s.put(listName(3), listOf(3));
                     s.put(diffName(4), diffOf(4));
                   },
                   {},
                   0,
                   "false",
                   {0},
                   7,
                   false,
                   "compile command failed",
                   "written - ok"}),
    [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// The guide's commands.

TEST(Guide, ShowsOnlyCommandsThatAreRun) {
  EXPECT_EQ(commandBlocks(readmeSection("## User's guide")),
            (std::vector<std::string>{kQuickStart, kScript, kCronTime + kCronCommand, kCut, kDos,
                                      kDosMachine, kPackageCheck}));
  // The package check is the test command's last step.
  auto testSh = linesOf(readFile(sourcePath("scripts/test.sh")));
  EXPECT_NE(std::find(testSh.begin(), testSh.end(), kPackageCheck), testSh.end());
  // The systemd service starts the script as the guide shows it.
  auto unit = linesOf(readFile(sourcePath("packaging/vostrand-update.service")));
  EXPECT_NE(std::find(unit.begin(), unit.end(), "ExecStart=" + kScript), unit.end());
}

TEST(Guide, QuickStartUpdatesThenFindsTheListCurrent) {
  Station s;
  twoWeeksBehind(s);
  auto r = runGuide(s, kQuickStart);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  expectUpdated(s);
  r = runGuide(s, kQuickStart);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
}

TEST(Guide, CronLineRunsTheScript) {
  Station s;
  twoWeeksBehind(s);
  auto r = runGuide(s, kCronCommand, true);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");  // all of it went to the log
  expectUpdated(s);
  std::string log = readFile(s.dir.file("nodelist-update.log"));
  EXPECT_TRUE(contains(log, "\nnodelist-update: exit code 0: a new list was written\n")) << log;
  EXPECT_EQ(s.compiled(), "compiled " + s.lists + "\n");
}

TEST(Guide, SixteenBitCommandsUpdate) {
  for (const auto& command : {kDos, kDosMachine}) {
    SCOPED_TRACE(command);
    Station s;
    twoWeeksBehind(s);
    auto r = runGuide(s, command);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    expectUpdated(s);
  }
}

/// The example's lists are real: the full one carries its CRC, and the cut one is what the
/// guide's -o command writes from it and a difference file that changes the head line.
TEST(Guide, CutListExampleIsWhatTheProgramWrites) {
  auto blocks = fencedBlocks(readmeSection("### Cut lists"));
  ASSERT_EQ(blocks.size(), 2u);
  const auto& full = blocks[0];
  const auto& cut = blocks[1];
  ASSERT_GT(full.size(), 1u);
  ASSERT_GT(cut.size(), 1u);
  std::vector<std::string> body(full.begin() + 1, full.end());
  auto withoutCrc = [](const std::string& head) { return head.substr(0, head.size() - 5); };
  std::string thisWeek = makeList(withoutCrc(full[0]), body);
  ASSERT_EQ(linesOf(thisWeek), full);
  std::string nextWeek = makeList(withoutCrc(cut[0]), body);

  Station s;
  s.put("NODELIST.345", thisWeek);
  s.putPacked(352, makeDiff(thisWeek, nextWeek));
  auto r = runGuide(s, kCut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(s.listFiles(), std::vector<std::string>{"NODELIST.352"});
  EXPECT_EQ(linesOf(readFile(s.lists + "/NODELIST.352")), cut);
}

/// The unpacker table names each build's archivers with their commands, and the Debian
/// packages it names are the ones the package recommends.
TEST(Guide, UnpackerTableIsThePrograms) {
  std::vector<std::string> os2, dos;
  std::set<std::string> packages;
  const std::regex row(
      R"(^\| ([A-Z]{3}) \|\s*(yes)?\s*\|\s*(yes)?\s*\| `([^`]+)` \| ([a-z0-9]+) \|$)");
  for (const auto& l : readmeSection("### Unpackers")) {
    std::smatch m;
    if (!std::regex_match(l, m, row)) continue;
    std::string entry = m[1].str() + " " + m[4].str();
    if (m[2].matched) os2.push_back(entry);
    if (m[3].matched) dos.push_back(entry);
    if (m[5] != "none") packages.insert(m[5]);
  }
  auto table = [](const Profile& p) {
    std::vector<std::string> out;
    for (const auto& a : p.archivers)
      out.push_back(std::string(a.kindName) + " " + a.unpackerName + a.unpackerSwitches);
    return out;
  };
  EXPECT_EQ(os2, table(os2Profile()));
  EXPECT_EQ(dos, table(dosProfile()));

  std::smatch m;
  std::string cmake = readFile(sourcePath("CMakeLists.txt"));
  ASSERT_TRUE(
      std::regex_search(cmake, m, std::regex(R"re(CPACK_DEBIAN_PACKAGE_RECOMMENDS "([^"]*)")re")));
  std::set<std::string> recommended;
  std::istringstream in(m[1].str());
  for (std::string p; std::getline(in >> std::ws, p, ',');) recommended.insert(p);
  EXPECT_EQ(packages, recommended);
}

}  // namespace vostrand::test
