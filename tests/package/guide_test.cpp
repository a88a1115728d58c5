// The README's user's guide at work: every command the guide shows, on real folders, the
// update service as the package installs it, the cut-list example and the unpacker table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "platform/profile.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

/// The package unpacked by the build (the package-root target).
std::string packageRoot() {
  return fs::path(vostrandBin()).parent_path().string() + "/package-root";
}

/// The folders of the guide in a temporary folder: the spool with the lists of FidoNet in
/// spool/nodelist, of fsxNet in spool/fsxnet and the mailer's inbound in spool/in; the
/// configuration folder etc/.
struct Station {
  TempDir dir;
  std::string spool = dir.file("spool");
  std::string lists = spool + "/nodelist";
  std::string fsxnet = spool + "/fsxnet";
  std::string inbound = spool + "/in";
  std::string etc = dir.file("etc");

  Station() {
    fs::create_directories(lists);
    fs::create_directories(fsxnet);
    fs::create_directories(inbound);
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
  /// The run options of the guide: today's date, the package's programs first in PATH, the
  /// station's configuration folder in place of /etc/vostrand, HOME in the temporary folder.
  RunOptions options() const {
    RunOptions o = onDate(kToday);
    const char* path = std::getenv("PATH");
    o.env["PATH"] = packageRoot() + "/usr/bin:" + (path ? path : "");
    o.env["VOSTRAND_CONFIG_DIR"] = etc;
    o.env["HOME"] = dir.path();
    o.env["STATE_DIRECTORY"] = dir.file("state");
    // File times stay the real ones: the faked clock is days behind, so nothing the test
    // makes looks as if it were still arriving.
    o.env["NO_FAKE_STAT"] = "1";
    return o;
  }
};

/// The README's lines from the heading `heading` up to the next heading of its level or a
/// higher one. A comment line in a fenced block is no heading.
std::vector<std::string> readmeSection(const std::string& heading) {
  const size_t level = heading.find(' ');
  std::vector<std::string> out;
  bool in = false, fenced = false;
  for (const auto& l : linesOf(readFile(sourcePath("README.md")))) {
    if (l.rfind("```", 0) == 0) fenced = !fenced;
    size_t hashes = l.find_first_not_of('#');
    if (!fenced && hashes > 0 && hashes != std::string::npos && l[hashes] == ' ') {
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
  command = replaced(command, "/var/spool/fido", s.spool);
  command = replaced(command, "/etc/vostrand", s.etc);
  command = replaced(command, "/usr/share/doc/vostrand", packageRoot() + "/usr/share/doc/vostrand");
  RunOptions o = s.options();
  o.cwd = fromHome ? s.dir.path() : s.lists;
  return runProgram("sh", {"-c", command}, o);
}

// The commands of the guide, in the order it shows them; each is run below, but for the
// ones that change the system (a user) or need a running systemd, which are checked.
const std::string kQuickStart = "cd /var/spool/fido/nodelist\nvostrand -i /var/spool/fido/in -k";
const std::string kSetUp =
    "mkdir -p /etc/vostrand /var/spool/fido/nodelist /var/spool/fido/fsxnet /var/spool/fido/in\n"
    "cp /usr/share/doc/vostrand/examples/fidonet.conf "
    "/usr/share/doc/vostrand/examples/fsxnet.conf /etc/vostrand/";
const std::string kUser =
    "adduser --system --group --home /var/spool/fido fido\n"
    "chown fido:fido /var/spool/fido/nodelist /var/spool/fido/fsxnet /var/spool/fido/in";
const std::string kTry = "nodelist-update fidonet";
const std::string kTimer = "systemctl enable --now vostrand-update@fidonet.timer";
const std::string kCronTime = "30 7 * * * ";
const std::string kCronCommand = "nodelist-update >>\"$HOME/nodelist-update.log\"";
const std::string kCut = "vostrand -o2:50 -i /var/spool/fido/in";
const std::string kDos = "COMSPEC=/bin/sh vostrand-dos -i /var/spool/fido/in -k";
const std::string kDosMachine =
    "VOSTRAND_DOS=\"mem=640,ems=4096,emsver=4.0,xms=8192,dos=5\" " + kDos;
/// Run by scripts/test.sh after the suite, not from here.
const std::string kPackageCheck = "sh scripts/package-check.sh build";

/// The station after the guide's set-up: the configuration files copied and, as the sysop
/// adapts them, pointing at the station's spool; FidoNet a week behind with the packed
/// difference file in the inbound, fsxNet up to date.
void setUpService(Station& s) {
  auto r = runGuide(s, kSetUp);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* conf : {"fidonet.conf", "fsxnet.conf"}) {
    const std::string path = s.etc + "/" + conf;
    ASSERT_TRUE(fileExists(path)) << path;
    writeFile(path, replaced(readFile(path), "/var/spool/fido", s.spool));
  }
  s.put(listName(3), listOf(3));
  ASSERT_NO_FATAL_FAILURE(s.putPacked(4));
  writeFile(s.fsxnet + "/FSXNET.352", listOf(4));
}

/// The station of most commands: the list of two weeks ago, the two packed difference files
/// that bring it up to date.
void twoWeeksBehind(Station& s) {
  s.put(listName(2), listOf(2));
  ASSERT_NO_FATAL_FAILURE(s.putPacked(3));
  ASSERT_NO_FATAL_FAILURE(s.putPacked(4));
}

/// The station after a good update: the newest list alone, the inbound folder empty.
void expectUpdated(const Station& s) {
  EXPECT_EQ(s.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(s.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(s.inbound), std::vector<std::string>{});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The guide's commands.

TEST(Guide, ShowsOnlyCommandsThatAreRun) {
  EXPECT_EQ(
      commandBlocks(readmeSection("## User's guide")),
      (std::vector<std::string>{kQuickStart, kSetUp, kUser, kTry, kTimer, kCronTime + kCronCommand,
                                kCut, kDos, kDosMachine, kPackageCheck}));
  // The package check is the test command's last step.
  auto testSh = linesOf(readFile(sourcePath("scripts/test.sh")));
  EXPECT_NE(std::find(testSh.begin(), testSh.end(), kPackageCheck), testSh.end());
}

/// The configuration files the guide shows are the package's examples.
TEST(Guide, ShowsThePackagedConfigurations) {
  auto blocks = fencedBlocks(readmeSection("### The update service"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], linesOf(readFile(sourcePath("packaging/fidonet.conf"))));
  EXPECT_EQ(blocks[1], linesOf(readFile(sourcePath("packaging/fsxnet.conf"))));
}

TEST(Guide, ServiceSetUpThenFirstRun) {
  Station s;
  ASSERT_NO_FATAL_FAILURE(setUpService(s));
  auto r = runGuide(s, kTry);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(s.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(s.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(s.inbound), std::vector<std::string>{});  // the examples hold -k
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date\n"))
      << r.out;
}

TEST(Guide, CronLineUpdatesEveryNetworkIntoTheLog) {
  Station s;
  ASSERT_NO_FATAL_FAILURE(setUpService(s));
  auto r = runGuide(s, kCronCommand, true);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");  // all of it went to the log, and nothing needed a mail
  EXPECT_EQ(s.listFiles(), std::vector<std::string>{listName(4)});
  std::string log = readFile(s.dir.file("nodelist-update.log"));
  EXPECT_TRUE(contains(log, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date\n"))
      << log;
  EXPECT_TRUE(contains(log, "\nnodelist-update: fsxnet: current: FSXNET.352 is up-to-date\n"))
      << log;
}

/// systemctl needs a running systemd, and the user is the system's: the package must hold
/// what these commands name, for the user the units run as.
TEST(Guide, SystemdAndUserCommandsNameWhatThePackageHolds) {
  const std::string units = packageRoot() + "/usr/lib/systemd/system/";
  ASSERT_TRUE(fileExists(units + "vostrand-update@.timer"));
  ASSERT_TRUE(fileExists(units + "vostrand-update@.path"));
  auto service = linesOf(readFile(units + "vostrand-update@.service"));
  for (const char* line : {"ExecStart=/usr/bin/nodelist-update %i", "User=fido", "Group=fido",
                           "ReadWritePaths=-/var/spool/fido"})
    EXPECT_NE(std::find(service.begin(), service.end(), line), service.end()) << line;
  EXPECT_TRUE(fileExists(packageRoot() + "/usr/share/doc/vostrand/examples/fidonet.conf"));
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
  ASSERT_NO_FATAL_FAILURE(s.putPacked(352, makeDiff(thisWeek, nextWeek)));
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
