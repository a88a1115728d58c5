// The package installed for real with dpkg -i on a box with Debian's binkd: the user and the
// folders, the guide's own commands as the user ftn, binkd's configuration untouched, and
// the units stopped, disabled and purged on removal. Needs root; runs only where the package
// is not installed already, and leaves the system as it found it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "package/station.h"

namespace vostrand::test {
namespace {

const char* const kLists = "/var/spool/ftn/nodelist";
const char* const kInbound = "/var/spool/ftn/inb";

/// dpkg with the arguments; a lock held by another dpkg is waited for, up to five minutes.
RunResult dpkg(const std::vector<std::string>& args) {
  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    r = runProgram("dpkg", args);
    if (r.exitCode == 0 || !contains(r.err, "lock") || std::chrono::steady_clock::now() > deadline)
      return r;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

bool installed() {
  return runProgram("dpkg-query", {"-W", "-f=${Status}", "vostrand"}).out == "install ok installed";
}

uid_t ownerOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

/// Runs a command of the guide as the user ftn, under the faked date of the weekly issues.
RunResult asFtn(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"-u", "ftn", "--", "env"};
  for (const auto& [k, v] : fakeTimeVariables(kToday)) args.push_back(k + "=" + v);
  args.push_back("NO_FAKE_STAT=1");
  args.insert(args.end(), command.begin(), command.end());
  RunOptions o;
  o.cwd = "/";
  RunResult r = runProgram("runuser", args, o);
  // runuser's child is the first faked process, and a shell it runs ends by _exit: what
  // libfaketime kept for it stays in /dev/shm, under a process id that has ended by now.
  const passwd* ftn = ::getpwnam("ftn");
  for (const auto& e : fs::directory_iterator("/dev/shm")) {
    const std::string name = e.path().filename().string();
    std::smatch m;
    if (!ftn ||
        !std::regex_match(name, m, std::regex("(faketime_shm_|sem\\.faketime_sem_)([0-9]+)")) ||
        ownerOf(e.path().string()) != ftn->pw_uid || fileExists("/proc/" + m[2].str()))
      continue;
    std::remove(e.path().c_str());
  }
  return r;
}

/// Purges the package however the test ends, and the files the test put on the system.
struct Cleanup {
  std::vector<std::string> files;
  bool madeLists = !fileExists(kLists);
  ~Cleanup() {
    for (const auto& f : files) std::remove(f.c_str());
    if (installed()) dpkg({"--purge", "vostrand"});
    if (madeLists) ::rmdir(kLists);
  }
};

TEST(Install, OnABoxWithBinkdTheGuideWorksAndRemovalLeavesNothingEnabled) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for dpkg -i";
  if (!fileExists("/etc/binkd/binkd.cfg")) GTEST_SKIP() << "binkd is not installed";
  const MachineLock machine;
  if (installed()) GTEST_SKIP() << "vostrand is installed on this system already";
  const passwd* ftn = ::getpwnam("ftn");
  ASSERT_NE(ftn, nullptr) << "Debian's binkd makes the user ftn";
  const uid_t ftnUid = ftn->pw_uid;
  const std::string binkdBefore = readFile("/etc/binkd/binkd.cfg");
  Cleanup cleanup;
  cleanup.files = {std::string(kLists) + "/" + listName(3), std::string(kLists) + "/" + listName(4),
                   std::string(kInbound) + "/" + packedName(4), "/etc/vostrand/fidonet.conf",
                   "/etc/vostrand/fsxnet.conf"};
  for (const auto& f : cleanup.files) ASSERT_FALSE(fileExists(f)) << f << " is the system's";

  // The package the fixture made.
  std::string deb;
  for (const auto& e : fs::directory_iterator(buildDir() + "/package-test"))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty());
  auto r = dpkg({"-i", deb});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  // The user stays binkd's; the folders are the service's user's.
  ASSERT_NE(::getpwnam("ftn"), nullptr);
  EXPECT_EQ(::getpwnam("ftn")->pw_uid, ftnUid);
  EXPECT_EQ(ownerOf(kLists), ftnUid);
  EXPECT_EQ(ownerOf("/var/lib/vostrand"), ftnUid);
  EXPECT_TRUE(fileExists("/etc/vostrand/README"));

  // The guide's commands, on the system itself: a week behind, the difference file in
  // binkd's inbound.
  writeFile(std::string(kLists) + "/" + listName(3), listOf(3));
  pack(std::string(kInbound) + "/" + packedName(4), 'Z', diffName(4), diffOf(4));
  shell(std::string("chown ftn:ftn ") + kLists + "/" + listName(3) + " " + kInbound + "/" +
        packedName(4));
  shell(
      "cp /usr/share/doc/vostrand/examples/fidonet.conf "
      "/usr/share/doc/vostrand/examples/fsxnet.conf /etc/vostrand/");
  r = asFtn({"nodelist-update", "fidonet"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "nodelist-update: fidonet: updated: NODELIST.352 is up-to-date"))
      << r.out;
  EXPECT_EQ(readFile(std::string(kLists) + "/" + listName(4)), listOf(4));
  EXPECT_EQ(ownerOf(std::string(kLists) + "/" + listName(4)), ftnUid);
  EXPECT_FALSE(fileExists(std::string(kInbound) + "/" + packedName(4)));  // -k
  r = asFtn({"nodelist-update", "--status", "fidonet"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out,
                       "fidonet: /var/spool/ftn/nodelist/NODELIST.352 of December 18, "
                       "2026 is up-to-date\n"))
      << r.out;
  EXPECT_EQ(readFile("/etc/binkd/binkd.cfg"), binkdBefore);

  // The cron set-up: a log folder that ftn can write, and the crontab line's command as ftn.
  const bool madeLog = !fileExists("/var/log/vostrand");
  shell("install -d -o ftn -g ftn /var/log/vostrand");
  r = asFtn({"sh", "-c", "nodelist-update fidonet >>/var/log/vostrand/nodelist-update.log 2>&1"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string log = readFile("/var/log/vostrand/nodelist-update.log");
  EXPECT_TRUE(contains(log, "nodelist-update: fidonet: current: NODELIST.352 is up-to-date"))
      << log;
  std::remove("/var/log/vostrand/nodelist-update.log");
  if (madeLog) ::rmdir("/var/log/vostrand");

  // Enabled as the guide says (systemctl makes the links; --now needs a running systemd).
  r = runProgram("systemctl", {"enable", "vostrand-update@fidonet.timer", "vostrand-update.path"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string timerLink =
      "/etc/systemd/system/timers.target.wants/vostrand-update@fidonet.timer";
  const std::string pathLink = "/etc/systemd/system/paths.target.wants/vostrand-update.path";
  ASSERT_TRUE(fs::is_symlink(timerLink));
  ASSERT_TRUE(fs::is_symlink(pathLink));

  // Removal stops and disables: no link is left dangling.
  r = dpkg({"--remove", "vostrand"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fileExists(timerLink));
  EXPECT_FALSE(fileExists(pathLink));
  EXPECT_FALSE(fileExists("/usr/bin/nodelist-update"));
  EXPECT_NE(::getpwnam("ftn"), nullptr);  // binkd's user stays
  // The sysop's configuration goes first: purge removes the folder when it is empty.
  std::remove("/etc/vostrand/fidonet.conf");
  std::remove("/etc/vostrand/fsxnet.conf");
  r = dpkg({"--purge", "vostrand"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fileExists("/var/lib/vostrand"));
  EXPECT_FALSE(fileExists("/etc/vostrand"));
  EXPECT_EQ(readFile(std::string(kLists) + "/" + listName(4)), listOf(4));  // the sysop's
}

/// On a system without the user, sysusers.d makes ftn with its home in the spool.
TEST(Install, SysusersMakesTheUserFtnWhenMissing) {
  TempDir root;
  fs::create_directories(root.file("etc"));
  auto r = runProgram("systemd-sysusers", {"--root=" + root.path(),
                                           packageRoot() + "/usr/lib/sysusers.d/vostrand.conf"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string passwd = readFile(root.file("etc/passwd"));
  EXPECT_TRUE(contains(passwd, ":Fidonet:/var/spool/ftn:")) << passwd;
  EXPECT_EQ(passwd.rfind("ftn:", 0), 0u) << passwd;
}

}  // namespace
}  // namespace vostrand::test
