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
#include "support/nodelist_testing.h"
#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

/// The package unpacked by the build (the package-root target).
std::string packageRoot() {
  return fs::path(vostrandBin()).parent_path().string() + "/package-root";
}

/// The folders of the guide in a temporary folder: the spool with the lists in
/// spool/nodelist and binkd's inbound in spool/inb; the configuration folder etc/ and the log
/// folder log/.
struct Station {
  TempDir dir;
  std::string spool = dir.file("spool");
  std::string lists = spool + "/nodelist";
  std::string inb = spool + "/inb";
  std::string etc = dir.file("etc");
  std::string binkd = dir.file("binkd");  ///< in place of /etc/binkd

  Station() {
    fs::create_directories(binkd);
    fs::create_directories(lists);
    fs::create_directories(inb);
    fs::create_directories(etc);
  }
  void put(const std::string& name, const std::string& data) {
    writeFile(lists + "/" + name, data);
  }
  /// Puts a difference file of day `dayNumber` into an inbound folder as a ZIP archive.
  void putPacked(int dayNumber, const std::string& data, const std::string& into = "") {
    std::string name = "NODEDIFF." + std::to_string(dayNumber);
    writeFile(dir.file(name), data);
    std::string archive =
        (into.empty() ? inb : into) + "/NODEDIFF.Z" + std::to_string(dayNumber % 100);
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
    o.env["USER"] = "root";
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
  // The user ftn is the system's; the install test runs these commands as it, for real.
  command = replaced(command, "runuser -u ftn -- ", "");
  command = replaced(command, "install -d -o ftn -g ftn ", "install -d ");
  command = replaced(command, "/var/spool/ftn", s.spool);
  command = replaced(command, "/var/log/vostrand", s.dir.file("log"));
  command = replaced(command, "/etc/vostrand", s.etc);
  command = replaced(command, "/etc/binkd", s.binkd);
  command = replaced(command, "/usr/share/doc/vostrand", packageRoot() + "/usr/share/doc/vostrand");
  RunOptions o = s.options();
  o.cwd = fromHome ? s.dir.path() : s.lists;
  return runProgram("sh", {"-c", command}, o);
}

// The commands of the guide, in the order it shows them; each is run below, but for the
// ones that need a running systemd, which are checked. The install test runs the service's
// commands on the system itself, as the user ftn.
const std::string kQuickStart = "cd /var/spool/ftn/nodelist\nvostrand -i /var/spool/ftn/inb -k";
const std::string kSetUp =
    "cp /usr/share/doc/vostrand/examples/fidonet.conf "
    "/usr/share/doc/vostrand/examples/fsxnet.conf /etc/vostrand/\n"
    "runuser -u ftn -- nodelist-update fidonet";
const std::string kStatus = "nodelist-update --status";
const std::string kEnable =
    "systemctl enable --now vostrand-update@fidonet.timer vostrand-update.path";
const std::string kJournal = "journalctl -u 'vostrand-update@*' -u vostrand-update";
const std::string kDropIn = "systemctl edit vostrand-update.path";
const std::string kLogFolder = "install -d -o ftn -g ftn /var/log/vostrand";
const std::string kCronTime = "30 7 * * * ";
const std::string kCronCommand = "nodelist-update >>/var/log/vostrand/nodelist-update.log 2>&1";
const std::string kCut = "vostrand -o2:50 -i /var/spool/ftn/inb";
const std::string kDos = "COMSPEC=/bin/sh vostrand-dos -i /var/spool/ftn/inb -k";
const std::string kDosMachine =
    "VOSTRAND_DOS=\"mem=640,ems=4096,emsver=4.0,xms=8192,dos=5\" " + kDos;
const std::string kShow = "nodelist show 2:50/101 'jan jansen'";
const std::string kBinkd = "nodelist binkd -o /etc/binkd/nodelist.inc";
const std::string kSqlite =
    "nodelist sqlite /var/spool/ftn/nodelist.db\n"
    "sqlite3 /var/spool/ftn/nodelist.db \"SELECT address, name FROM nodes WHERE lower(sysop) = "
    "'jan_jansen'\"";
const std::string kDiff = "nodelist diff NODELIST.345 NODELIST.352";
/// Run by scripts/test.sh after the suite, not from here.
const std::string kPackageCheck = "sh scripts/package-check.sh build";

/// The station before the guide's set-up: FidoNet a week behind with the packed difference
/// file in binkd's inbound, fsxNet up to date beside it.
void beforeSetUp(Station& s) {
  s.put(listName(3), listOf(3));
  ASSERT_NO_FATAL_FAILURE(s.putPacked(kIssues[4].dayNumber, diffOf(4), s.inb));
  s.put("FSXNET.352", listOf(4));
}

/// The guide's set-up and first run, on the station's folders: the examples copied and, as
/// the sysop adapts them, pointing at the station's spool; `fidonetLines` are added to the
/// FidoNet one.
RunResult setUpService(Station& s, const std::string& fidonetLines = "") {
  // The examples name the system's folders; copied, they are made to name the station's.
  const std::string examples = s.dir.file("examples");
  fs::create_directories(examples);
  for (const char* conf : {"fidonet.conf", "fsxnet.conf"})
    writeFile(examples + "/" + conf,
              replaced(readFile(packageRoot() + "/usr/share/doc/vostrand/examples/" + conf),
                       "/var/spool/ftn", s.spool) +
                  (std::string(conf) == "fidonet.conf" ? fidonetLines : ""));
  return runGuide(s, replaced(kSetUp, "/usr/share/doc/vostrand/examples", examples));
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
  EXPECT_EQ(listFolder(s.inb), std::vector<std::string>{});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The guide's commands.

TEST(Guide, ShowsOnlyCommandsThatAreRun) {
  EXPECT_EQ(commandBlocks(readmeSection("## User's guide")),
            (std::vector<std::string>{kQuickStart, kSetUp, kStatus, kEnable, kJournal, kDropIn,
                                      kLogFolder, kCronTime + kCronCommand, kCut, kDos, kDosMachine,
                                      kShow, kBinkd, kSqlite, kDiff, kPackageCheck}));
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

TEST(Guide, ServiceSetUpFirstRunAndStatus) {
  Station s;
  ASSERT_NO_FATAL_FAILURE(beforeSetUp(s));
  auto r = setUpService(s);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(s.listFiles(), (std::vector<std::string>{"FSXNET.352", listName(4)}));
  EXPECT_EQ(readFile(s.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(s.inb), std::vector<std::string>{});  // the examples hold -k
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date\n"))
      << r.out;
  r = runGuide(s, kStatus);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "fidonet: " + s.lists +
                                  "/NODELIST.352 of December 18, 2026 is "
                                  "up-to-date\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "fsxnet: " + s.lists + "/FSXNET.352 of December 18, 2026")) << r.out;
}

TEST(Guide, CronLineUpdatesEveryNetworkIntoTheLog) {
  Station s;
  ASSERT_NO_FATAL_FAILURE(beforeSetUp(s));
  ASSERT_NO_FATAL_FAILURE(setUpService(s));
  s.put(listName(3), listOf(3));  // a week behind again, and the difference file back
  fs::remove(s.lists + "/" + listName(4));
  ASSERT_NO_FATAL_FAILURE(s.putPacked(kIssues[4].dayNumber, diffOf(4), s.inb));
  auto r = runGuide(s, kLogFolder);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runGuide(s, kCronCommand, true);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");  // all of it went to the log, and nothing needed a mail
  std::string log = readFile(s.dir.file("log/nodelist-update.log"));
  EXPECT_TRUE(contains(log, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date\n"))
      << log;
  EXPECT_TRUE(contains(log, "\nnodelist-update: fsxnet: current: FSXNET.352 is up-to-date\n"))
      << log;
}

/// systemctl and journalctl need a running systemd: the package must hold what these
/// commands name, and the drop-in the guide shows must pass systemd's own check.
TEST(Guide, SystemdCommandsNameWhatThePackageHolds) {
  const std::string units = packageRoot() + "/usr/lib/systemd/system/";
  for (const char* unit : {"vostrand-update@.timer", "vostrand-update.path",
                           "vostrand-update.service", "vostrand-update@.service"})
    ASSERT_TRUE(fileExists(units + unit)) << unit;
  auto service = linesOf(readFile(units + "vostrand-update@.service"));
  for (const char* line : {"ExecStart=/usr/bin/nodelist-update --save-mail %i", "User=ftn",
                           "Group=ftn", "ReadWritePaths=-/var/spool/ftn", "StateDirectory=vostrand",
                           "StartLimitIntervalSec=0", "OnFailure=vostrand-mail@%i.service"})
    EXPECT_NE(std::find(service.begin(), service.end(), line), service.end()) << line;
  auto path = linesOf(readFile(units + "vostrand-update.path"));
  for (const char* line : {"PathChanged=/var/spool/ftn/inb", "Unit=vostrand-update.service"})
    EXPECT_NE(std::find(path.begin(), path.end(), line), path.end()) << line;
  auto all = linesOf(readFile(units + "vostrand-update.service"));
  EXPECT_NE(std::find(all.begin(), all.end(), "StartLimitIntervalSec=0"), all.end());

  // The guide's drop-in, where systemctl edit puts it, in a copy of the system's units.
  auto blocks = fencedBlocks(readmeSection("### systemd"));
  ASSERT_EQ(blocks.size(), 1u);
  TempDir root;
  const std::string lib = root.file("usr/lib/systemd/system");
  fs::create_directories(lib);
  // Copied while no other test installs or removes the package's units there: a unit
  // that went in the middle would end the copy.
  const MachineLock machine;
  for (const char* dir : {"/lib/systemd/system", "/usr/lib/systemd/system"}) {
    std::error_code ec;
    fs::copy(dir, lib,
             fs::copy_options::recursive | fs::copy_options::skip_existing |
                 fs::copy_options::copy_symlinks,
             ec);
  }
  fs::copy(packageRoot() + "/.", root.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string dropIn = root.file("etc/systemd/system/vostrand-update.path.d");
  fs::create_directories(dropIn);
  std::string text;
  for (const auto& l : blocks[0]) text += l + "\n";
  writeFile(dropIn + "/override.conf", text);
  fs::create_directories(root.file("srv/fido/inbound"));
  auto r = runProgram("systemd-analyze",
                      {"verify", "--man=no", "--root=" + root.path(), "vostrand-update.path"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(kJournal.find("vostrand-update@*"), kJournal.find("'") + 1);
}

/// Debian's binkd package, as installed, puts what arrives where the examples look for it.
TEST(Guide, ExamplesUseTheInboundOfDebiansBinkd) {
  if (!fileExists("/etc/binkd/binkd.cfg")) GTEST_SKIP() << "binkd is not installed";
  auto r = runProgram("binkd", {"-d", "/etc/binkd/binkd.cfg"});
  std::smatch m;
  const std::string dump = r.out + r.err;
  ASSERT_TRUE(std::regex_search(dump, m, std::regex(R"re(\ninbound +"([^"]+)")re"))) << dump;
  for (const char* conf : {"fidonet.conf", "fsxnet.conf"}) {
    const std::string text = readFile(sourcePath(std::string("packaging/") + conf));
    EXPECT_TRUE(contains(text, "\ninbound=" + m[1].str() + "\n")) << conf << "\n" << dump;
    EXPECT_TRUE(contains(text, "\nfolder=/var/spool/ftn/nodelist\n")) << conf;
  }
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

namespace vostrand::test {
namespace {

/// The guide's nodelist commands on a list folder with last week's small list and, as this
/// week's, the fixture list of nodelist's tests.
void nodelistStation(Station& s) {
  s.put(listName(3), listOf(3));
  fs::copy_file(sourcePath("tests/data/nodelist/TESTNET.352"), s.lists + "/" + listName(4));
}

}  // namespace

TEST(Guide, NodelistShowBinkdAndSqlite) {
  Station s;
  nodelistStation(s);
  auto r = runGuide(s, kShow);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Address  2:50/101\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Sysop    Jan Jansen\n")) << r.out;

  r = runGuide(s, kBinkd);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string inc = s.binkd + "/nodelist.inc";
  EXPECT_TRUE(contains(readFile(inc), "\nnode 2:50/101@fidonet u101.example.net.:24556\n"));
  // binkd.cfg as the guide shows it: the node lines first, then the sysop's own, which win.
  auto blocks = fencedBlocks(readmeSection("#### binkd"));
  ASSERT_EQ(blocks.size(), 2u);
  fs::create_directories(s.binkd + "/in");
  std::string cfg = "domain fidonet " + s.binkd +
                    "/out 2\naddress 2:5020/999@fidonet\n"
                    "sysname \"T\"\nsysop \"T\"\nlocation \"T\"\nnodeinfo 1,TCP,BINKP\n"
                    "inbound " +
                    s.binkd + "/in\n";
  for (const auto& l : blocks[0]) cfg += replaced(l, "/etc/binkd", s.binkd) + "\n";
  writeFile(s.binkd + "/binkd.inc", "node 2:50/101@fidonet uplink.example.net\n");
  writeFile(s.binkd + "/binkd.cfg", cfg);
  r = runProgram(binkdBin(), {"-d", s.binkd + "/binkd.cfg"});
  EXPECT_TRUE(contains(r.out, "2:50/101@fidonet     uplink.example.net ")) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "2:50/100@fidonet     hub100.example.net.;hub100.example.org. "))
      << r.out;

  r = runGuide(s, kSqlite);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2:60/1|Alster_Online\n");
}

TEST(Guide, NodelistDiffIsWhatTheUpdateApplies) {
  Station s;
  nodelistStation(s);
  auto r = runGuide(s, kDiff);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string diff = readFile(s.lists + "/" + diffName(4));
  ASSERT_FALSE(diff.empty());
  // Last week's list and the file, packed as it arrives: the update makes this week's.
  Station next;
  next.put(listName(3), listOf(3));
  next.putPacked(kIssues[4].dayNumber, diff);
  r = runGuide(next, kQuickStart);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(readFile(next.lists + "/" + listName(4)),
            readFile(sourcePath("tests/data/nodelist/TESTNET.352")));
}

/// The compile line the guide shows remakes the node lines after the update service wrote a
/// new list.
TEST(Guide, CompileLineRemakesTheNodeLines) {
  Station s;
  ASSERT_NO_FATAL_FAILURE(beforeSetUp(s));
  auto blocks = fencedBlocks(readmeSection("#### binkd"));
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(blocks[1].size(), 1u);
  auto r = setUpService(s, replaced(blocks[1][0], "/etc/binkd", s.binkd) + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(readFile(s.binkd + "/nodelist.inc"),
                       "# binkd node lines of FidoNet, day 352, made by nodelist from "
                       "NODELIST.352.\n"))
      << r.out;
}

}  // namespace vostrand::test
