// Complete lists in the inbound, with the real fsxNet publications: a network that ships only
// complete lists (FSXNET.Z92 makes the list of 2 April 2021) and its list of the week before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "package/station.h"

namespace vostrand::test {
namespace {

/// The Tuesday after fsxNet's issue of Friday, 2 April 2021 (day 092).
constexpr const char* kFsxToday = "2021-04-06";

std::string fsxFile(const std::string& name) { return readFile(realData("fsxnet/" + name)); }

/// A station on the fsxNet date with one network for the real lists.
struct FsxStation : Station {
  Network fsx;
  explicit FsxStation(const std::string& extra = "")
      : fsx(add("fsxnet", "names=FSXNET/FSXDIFF\n" + extra)) {
    date = kFsxToday;
  }
  void arrives(const std::string& name = "FSXNET.Z92") const {
    writeFile(fsx.inbound + "/" + name, fsxFile("FSXNET.Z92"));
  }
  std::string installed() const { return readFile(fsx.lists + "/FSXNET.092"); }
};

/// The folder holds no hidden work folder of the service or the program afterwards.
void expectNoLeftovers(const std::string& dir) {
  for (const auto& n : listFolder(dir)) EXPECT_NE(n[0], '.') << dir << ": " << n;
}

struct Scene {
  const char* name;
  std::function<void(const Network&)> prepare;
};

void PrintTo(const Scene& c, std::ostream* os) { *os << c.name; }

class NewerCompleteList : public ::testing::TestWithParam<Scene> {};

/// Whatever the difference files could not do, a newer complete list is checked and
/// installed at once: before the list goes stale, into an empty folder, and after the
/// program found a bad list (exit 3) or a bad difference file (exit 4).
TEST_P(NewerCompleteList, IsInstalledAtOnce) {
  FsxStation s("options=-k\n");
  GetParam().prepare(s.fsx);
  s.arrives();
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(s.fsx.listFiles(), std::vector<std::string>{"FSXNET.092"}) << r.out;
  EXPECT_EQ(linesOf(s.installed()), linesOf(fsxFile("FSXNET.092")));
  EXPECT_EQ(listFolder(s.fsx.inbound), std::vector<std::string>{});  // -k
  EXPECT_TRUE(contains(r.out, "nodelist-update: fsxnet: updated: FSXNET.092 is up-to-date"))
      << r.out;
  EXPECT_TRUE(s.mails().empty()) << readFile(s.mailLog);
  expectNoLeftovers(s.fsx.lists);
}

INSTANTIATE_TEST_SUITE_P(
    Whenever, NewerCompleteList,
    ::testing::Values(
        Scene{"ListAWeekOld", [](const Network& n) { n.put("FSXNET.085", fsxFile("FSXNET.085")); }},
        Scene{"NoListYet", [](const Network&) {}},
        Scene{"AfterABadList",
              [](const Network& n) { n.put("FSXNET.085", "this is no list at all\r\n"); }},
        Scene{"AfterABadDifferenceFile",
              [](const Network& n) {
                n.put("FSXNET.085", fsxFile("FSXNET.085"));
                n.put("FSXDIFF.092", headFor(2021, 4, 6, "fsxNet") + "12345\r\n");
              }}),
    [](const ::testing::TestParamInfo<Scene>& i) { return std::string(i.param.name); });

/// Installed like every new list: under a hidden name, brought to stable storage, then
/// renamed, with a list's mode (not the 0600 of the service's private copies).
TEST(CompleteList, IsSyncedBeforeItsRenameAndGetsAListsMode) {
  FsxStation s;
  s.fsx.put("FSXNET.085", fsxFile("FSXNET.085"));
  s.arrives();
  const std::string trace = s.dir.file("trace");
  RunOptions o = s.options();
  // The leak check stops the world with ptrace, which strace holds already.
  o.env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0";
  auto r = runProgram("strace",
                      {"-f", "-y", "-o", trace, "-e",
                       "trace=fsync,fdatasync,rename,renameat,renameat2", "nodelist-update"},
                      o);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto lines = linesOf(readFile(trace));
  size_t synced = lines.size(), renamed = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (synced == lines.size() && contains(l, "sync(") && contains(l, "/.FSXNET.092.")) synced = i;
    if (contains(l, "rename") && contains(l, "\"FSXNET.092\"")) renamed = i;
  }
  ASSERT_LT(renamed, lines.size()) << readFile(trace);
  EXPECT_LT(synced, renamed) << readFile(trace);
  struct stat st;
  ASSERT_EQ(::stat((s.fsx.lists + "/FSXNET.092").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

struct NoNewer {
  const char* name;
  const char* options;
  bool deleted;  ///< the complete list goes from the inbound
};

void PrintTo(const NoNewer& c, std::ostream* os) { *os << c.name; }

class NoNewerCompleteList : public ::testing::TestWithParam<NoNewer> {};

/// A complete list of the issue the folder holds is never installed, even when the list has
/// gone a week behind; -k deletes it, as it deletes every complete list no newer.
TEST_P(NoNewerCompleteList, IsNeverInstalled) {
  const NoNewer& c = GetParam();
  FsxStation s(c.options);
  s.date = "2021-04-13";  // the list is a week behind
  const std::string ours = fsxFile("FSXNET.092") + "";
  s.fsx.put("FSXNET.092", ours);
  s.arrives();
  writeFile(s.fsx.inbound + "/FSXNET.092", fsxFile("FSXNET.092"));
  struct stat before;
  ASSERT_EQ(::stat((s.fsx.lists + "/FSXNET.092").c_str(), &before), 0);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;  // within two weeks
  struct stat after;
  ASSERT_EQ(::stat((s.fsx.lists + "/FSXNET.092").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << r.out;
  EXPECT_FALSE(contains(r.out, "installed")) << r.out;
  const std::vector<std::string> left =
      c.deleted ? std::vector<std::string>{} : std::vector<std::string>{"FSXNET.092", "FSXNET.Z92"};
  EXPECT_EQ(listFolder(s.fsx.inbound), left) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Kept, NoNewerCompleteList,
                         ::testing::Values(NoNewer{"LeftAlone", "", false},
                                           NoNewer{"DeletedWithK", "options=-k\n", true}),
                         [](const ::testing::TestParamInfo<NoNewer>& i) {
                           return std::string(i.param.name);
                         });

/// A complete list that a difference file superseded goes with -k, though the list is up to
/// date and no complete list is needed.
TEST(CompleteList, SupersededByADifferenceFileIsDeletedWithK) {
  Station s;
  Network n = s.add("fidonet", "options=-k\n");
  zippedWeek(n);
  pack(n.inbound + "/NODELIST.Z45", 'Z', listName(3), listOf(3));
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(listFolder(n.inbound), std::vector<std::string>{}) << r.out;
  EXPECT_TRUE(contains(r.out, "a complete list no newer than NODELIST.352")) << r.out;
}

/// In a cut-list network the complete list is cut with the network's -o before it is
/// installed, as the difference files after it will be applied to a cut list.
TEST(CompleteList, IsCutInACutListNetwork) {
  FsxStation s("options=-o21:2\n");
  s.fsx.put("FSXNET.085", fsxFile("FSXNET.085"));
  s.arrives();
  auto r = s.run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const auto cut = linesOf(s.installed()), full = linesOf(fsxFile("FSXNET.092"));
  EXPECT_LT(cut.size(), full.size());
  EXPECT_EQ(cut.front(), full.front());  // the head line keeps the full list's CRC
  bool marker = false;
  for (const auto& l : cut) marker = marker || l.rfind(";`", 0) == 0;
  EXPECT_TRUE(marker);
  // Net 2's nodes are all there; net 1's are not.
  bool inNet2 = false, inNet1 = false;
  for (const auto& l : full) {
    if (l.rfind("Host,", 0) == 0)
      inNet2 = l.rfind("Host,2,", 0) == 0, inNet1 = l.rfind("Host,1,", 0) == 0;
    if (l.rfind(",", 0) != 0) continue;
    const bool kept = std::find(cut.begin(), cut.end(), l) != cut.end();
    if (inNet2 || inNet1) {
      EXPECT_EQ(kept, inNet2) << l;
    }
  }
}

/// Only the list member is taken from an archive: twenty junk members of 50 MB are never
/// unpacked, and the service's temporary folder stays empty.
TEST(CompleteList, OnlyItsListMemberIsUnpacked) {
  FsxStation s;
  s.fsx.put("FSXNET.085", fsxFile("FSXNET.085"));
  {
    TempDir work;
    writeFile("FSXNET.092", fsxFile("FSXNET.092"));
    std::string members = "FSXNET.092";
    for (int i = 1; i <= 20; ++i) {
      const std::string junk = "JUNK" + std::to_string(i) + ".BIN";
      shell("truncate -s 50M " + junk);
      members += " " + junk;
    }
    shell("zip -q -1 pack.zip " + members + " && mv pack.zip " + shQuoted(s.fsx.inbound) +
          "/FSXNET.Z92");
  }
  const std::string tmp = s.dir.file("tmp");
  fs::create_directory(tmp);
  Hold hold("rename:/list/FSXNET.092");  // the member, on its way to the check
  RunOptions o = s.options();
  o.env["TMPDIR"] = tmp;
  o.hold = &hold;
  StartedProgram p = startProgram("nodelist-update", {}, o);
  ASSERT_GT(hold.waitHeld([&] { return runEnded(p.pid); }), 0);
  std::vector<std::string> unpacked;
  for (const auto& e : fs::recursive_directory_iterator(s.fsx.lists))
    if (e.is_regular_file() && contains(e.path().string(), "/unpack/"))
      unpacked.push_back(e.path().filename().string());
  hold.release();
  auto r = finishProgram(p);
  EXPECT_EQ(unpacked, std::vector<std::string>{"FSXNET.092"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(linesOf(s.installed()), linesOf(fsxFile("FSXNET.092")));
  EXPECT_EQ(listFolder(tmp), std::vector<std::string>{});
  expectNoLeftovers(s.fsx.lists);
}

/// A member beyond the size limit ends its unpacker instead of filling the disk; the list
/// stays, and the mail names the limit.
TEST(CompleteList, MemberBeyondTheSizeLimitIsRefused) {
  FsxStation s;
  s.fsx.put("FSXNET.085", fsxFile("FSXNET.085"));
  {
    TempDir work;
    writeFile("FSXNET.092", fsxFile("FSXNET.092"));
    shell("truncate -s 80M FSXNET.092 && zip -q -1 pack.zip FSXNET.092 && mv pack.zip " +
          shQuoted(s.fsx.inbound) + "/FSXNET.Z92");
  }
  s.date = "2021-04-13";  // two weeks: the refusal is mailed, the list still current
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(s.fsx.listFiles(), std::vector<std::string>{"FSXNET.085"});
  EXPECT_TRUE(contains(r.out, "the member is larger than 67108864 bytes")) << r.out;
  expectNoLeftovers(s.fsx.lists);
}

/// The complete list is opened once, and never waited on: a FIFO put in its place between
/// the scan and the copy is refused at once instead of blocking the run.
TEST(CompleteList, FifoSwappedInIsRefusedWithoutBlocking) {
  FsxStation s;
  s.fsx.put("FSXNET.085", fsxFile("FSXNET.085"));
  s.arrives();
  Hold hold("create:.vostrand-check.");  // the private copy, made before the inbound is read
  RunOptions o = s.options();
  o.hold = &hold;
  o.timeoutSeconds = 120;
  StartedProgram p = startProgram("nodelist-update", {}, o);
  ASSERT_GT(hold.waitHeld([&] { return runEnded(p.pid); }), 0);
  const std::string fifo = s.dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::rename(fifo, s.fsx.inbound + "/FSXNET.Z92");
  hold.release();
  auto r = finishProgram(p);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // a week old, but a bad complete list is mailed
  EXPECT_TRUE(contains(r.out, "FSXNET.Z92 is no ordinary file")) << r.out;
  EXPECT_EQ(s.fsx.listFiles(), std::vector<std::string>{"FSXNET.085"});
  expectNoLeftovers(s.fsx.lists);
}

/// A signal while a complete list is unpacked ends the service: the unpacker and the check
/// go, nothing is installed or mailed, and no private folder stays behind.
TEST(CompleteList, SignalWhileCheckingLeavesNothingBehind) {
  FsxStation s;
  s.fsx.put("FSXNET.085", fsxFile("FSXNET.085"));
  s.arrives();
  const auto inbound = snapshot(s.fsx.inbound);
  Hold hold("spawn:sh");  // the unpacker's command processor, in the check's process
  RunOptions o = s.options();
  o.hold = &hold;
  o.timeoutSeconds = 120;
  StartedProgram p = startProgram("nodelist-update", {}, o);
  const pid_t check = hold.waitHeld([&] { return runEnded(p.pid); });
  ASSERT_GT(check, 0);
  ASSERT_NE(check, p.pid);
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  ASSERT_TRUE(hold.waitSignalled());  // passed on to the check
  hold.release();
  auto r = finishProgram(p);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "fsxnet: stopped by signal 15")) << r.out;
  EXPECT_EQ(::kill(check, 0), -1);  // gone, and waited for
  EXPECT_EQ(s.fsx.listFiles(), std::vector<std::string>{"FSXNET.085"});
  EXPECT_EQ(snapshot(s.fsx.inbound), inbound);
  EXPECT_TRUE(s.mails().empty());
  expectNoLeftovers(s.fsx.lists);
}

}  // namespace
}  // namespace vostrand::test
