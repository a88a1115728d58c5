// The state of each network between runs: mail only when something changed, a failed
// compile retried, --status and --restore, and the files still arriving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include "package/station.h"

namespace vostrand::test {
namespace {

/// The subjects of the mails sent so far.
std::vector<std::string> subjects(const Station& s) {
  std::vector<std::string> out;
  for (const auto& m : s.mails()) out.push_back(m.subject);
  return out;
}

/// Seconds since the epoch of a local time on the day the tests fake.
std::time_t fakedTime(int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 22;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void setTime(const std::string& path, std::time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// A network that fails the same way run after run mails once; a new reason, a recovery and
/// a reminder after remind_days each mail again.
TEST(State, MailGoesOnlyWhenSomethingChanged) {
  Station s;
  Network n = s.add("fidonet", "remind_days=7\n");
  n.put(listName(1), listOf(1));  // three weeks old: not current
  const std::string bad = "nodelist-update: fidonet: the nodelist is not current";

  for (int run = 0; run < 3; ++run) {
    auto r = s.run();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    if (run > 0) {
      EXPECT_TRUE(contains(r.out, "; mailed to root on 2026-12-22, again after 7 days"));
    }
    writeFile(n.inbound + "/" + std::to_string(run) + ".pkt", "");  // arrivals start runs
  }
  EXPECT_EQ(subjects(s), std::vector<std::string>{bad});

  writeFile(n.inbound + "/NODEDIFF.Z55", "junk");  // a new reason: a misdated file
  EXPECT_EQ(s.run().exitCode, 1);
  EXPECT_EQ(subjects(s).size(), 2u);

  s.date = "2026-12-29";  // a week on, the same reason: a reminder
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_EQ(subjects(s).size(), 3u);
  EXPECT_EQ(subjects(s)[2], bad + " (still, since 2026-12-22)");

  s.date = kToday;  // the difference files arrive: current again, said once
  fs::remove(n.inbound + "/NODEDIFF.Z55");
  for (int k = 2; k <= 4; ++k) putPackedDiff(n, k);
  r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ASSERT_EQ(subjects(s).size(), 4u);
  EXPECT_EQ(subjects(s)[3], "nodelist-update: fidonet: current again");
  EXPECT_EQ(s.mails()[3].body, r.out);
  EXPECT_EQ(s.run().exitCode, 0);
  EXPECT_EQ(subjects(s).size(), 4u);
}

/// A compile that failed is run again by every later run until it succeeds, and it is told
/// the network, the new list and the folder.
TEST(State, FailedCompileIsRetriedUntilItSucceeds) {
  Station s;
  const std::string flag = s.dir.file("compiler-fixed"), log = s.dir.file("compile-env.log");
  Network n =
      s.add("fidonet", "compile='echo \"$VOSTRAND_NETWORK $VOSTRAND_LIST $VOSTRAND_FOLDER\" >>" +
                           log + "; test -e " + flag + "'\n");
  zippedWeek(n);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "the compile command failed with exit code 1")) << r.out;
  r = s.run();  // the list is current now; the compile is still owed
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "running the compile command again")) << r.out;
  writeFile(flag, "");
  r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "current: NODELIST.352 is up-to-date, compiled")) << r.out;
  r = s.run();
  EXPECT_FALSE(contains(r.out, "compile")) << r.out;
  const std::string line = "fidonet " + n.lists + "/" + listName(4) + " " + n.lists + "\n";
  EXPECT_EQ(readFile(log), line + line + line);
  EXPECT_EQ(subjects(s),
            (std::vector<std::string>{"nodelist-update: fidonet: the compile command failed",
                                      "nodelist-update: fidonet: current again"}));
}

/// --status tells each network's list, its last run, a pending compile and what waits in
/// its inbound; its exit status is as for a run.
TEST(State, StatusTellsTheListTheLastRunAndWhatWaits) {
  Station s;
  Network good = s.add("fidonet");
  zippedWeek(good);
  ASSERT_EQ(s.run({"fidonet"}).exitCode, 0);
  Network late = s.add("othernet", "compile=false\n");
  late.put(listName(1), listOf(1));
  writeFile(late.inbound + "/NODEDIFF.Z59", "junk");
  s.run({"othernet"});

  auto r = s.run({"--status", "fidonet"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const std::string& line : std::vector<std::string>{
           "fidonet: " + good.lists + "/NODELIST.352 of December 18, 2026 is up-to-date\n",
           ", updated: NODELIST.352 is up-to-date, compiled\n",
           "  replaced list: NODELIST.345, replaced by NODELIST.352 (--restore puts it back)\n",
           "  waiting in " + good.inbound + ": nothing\n"})
    EXPECT_TRUE(contains(r.out, line)) << line << r.out;
  EXPECT_TRUE(contains(r.out, "  last run: 2026-12-22T12:00:0")) << r.out;
  r = s.run({"--status"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(
      r.out, "othernet: " + late.lists + "/NODELIST.331 of November 27, 2026 is three weeks old\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "FAILED: NODELIST.331 is three weeks old and not current")) << r.out;
  EXPECT_TRUE(contains(r.out, "  waiting in " + late.inbound + ": NODEDIFF.Z59\n")) << r.out;
  EXPECT_EQ(subjects(s).size(), 1u);  // --status mails nothing
}

/// --restore puts back the list that the last update replaced, for a wrong cut: the cut list
/// goes, and the compile command runs with the next update.
TEST(State, RestorePutsBackTheReplacedList) {
  Station s;
  Network n = s.add("fidonet", "options=-o2:50\n");
  zippedWeek(n);
  ASSERT_EQ(s.run().exitCode, 0);
  ASSERT_NE(readFile(n.lists + "/" + listName(4)), listOf(4));  // cut

  auto r = s.run({"--restore", "fidonet"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(3)});
  EXPECT_EQ(readFile(n.lists + "/" + listName(3)), listOf(3));
  struct stat st;
  ASSERT_EQ(::stat((n.lists + "/" + listName(3)).c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  EXPECT_TRUE(contains(r.out, "restored NODELIST.345")) << r.out;

  r = s.run({"--restore", "fidonet"});  // one generation only
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no replaced list is kept")) << r.err;
  EXPECT_EQ(s.run({"--restore"}).exitCode, 8);
}

/// A packed file changed within the last minute is still arriving: the run waits for it
/// and uses it whole, instead of reporting half an archive bad.
TEST(State, FileStillArrivingIsWaitedFor) {
  Station s;
  Network n = s.add("fidonet");
  zippedWeek(n);
  const std::string zip = n.inbound + "/" + packedName(4);
  const std::string whole = readFile(zip);
  writeFile(zip, whole.substr(0, whole.size() / 2));
  setTime(zip, fakedTime(11, 59, 3));  // 57 seconds before the faked start
  Hold hold("create:.arriving");       // the run notes what it waits for, then waits
  RunOptions o = s.options();
  o.hold = &hold;
  StartedProgram p = startProgram("nodelist-update", {}, o);
  ASSERT_GT(hold.waitHeld([&] { return runEnded(p.pid); }), 0);
  writeFile(zip, whole);  // the rest arrives
  setTime(zip, fakedTime(11, 59, 2));
  hold.release();
  auto r = finishProgram(p);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, zip + " is still arriving (changed 5")) << r.out;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_TRUE(s.mails().empty());
}

struct Untrusted {
  const char* name;
  std::function<void(const Station&, const Network&)> loosen;
  const char* says;
  bool needsRoot;
};

void PrintTo(const Untrusted& c, std::ostream* os) { *os << c.name; }

class UntrustedConfig : public ::testing::TestWithParam<Untrusted> {};

/// A configuration that another user could have changed is refused: nothing of it runs, not
/// even its mail command, and the report goes to root by the default command.
TEST_P(UntrustedConfig, IsRefusedAndNothingOfItRuns) {
  const Untrusted& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  Station s;
  s.withoutProgram("mail");
  const std::string ran = s.dir.file("ran");
  Network n = s.add("fidonet");
  zippedWeek(n);
  writeFile(n.conf, readFile(n.conf) + "compile='id >" + ran + "'\n");
  c.loosen(s, n);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;  // refused, and no mail command to send it
  EXPECT_TRUE(contains(r.out, "configuration error: ")) << r.out;
  EXPECT_TRUE(contains(r.out, c.says)) << r.out;
  EXPECT_TRUE(contains(r.err, "could not mail the report to root")) << r.err;
  EXPECT_FALSE(fileExists(ran));
  EXPECT_FALSE(fileExists(s.mailLog));
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(3)});
}

INSTANTIATE_TEST_SUITE_P(
    Refused, UntrustedConfig,
    ::testing::Values(
        Untrusted{"WritableByOthers",
                  [](const Station&, const Network& n) { ::chmod(n.conf.c_str(), 0666); },
                  "can be written by others (mode 0666); only its owner may write it", false},
        Untrusted{"WritableByTheGroup",
                  [](const Station&, const Network& n) { ::chmod(n.conf.c_str(), 0664); },
                  "can be written by its group (mode 0664)", false},
        Untrusted{"FolderWritableByOthers",
                  [](const Station& s, const Network&) { ::chmod(s.etc.c_str(), 01777); },
                  "its folder", false},
        Untrusted{"AnotherUsersFile",
                  [](const Station&, const Network& n) {
                    ASSERT_EQ(::chown(n.conf.c_str(), 65534, 65534), 0);
                  },
                  "belongs to user 65534, neither root nor the user running the service", true}),
    [](const ::testing::TestParamInfo<Untrusted>& i) { return std::string(i.param.name); });

/// Every failure names what failed and the system's reason, in the report and the mail.
TEST(State, FailuresSayWhy) {
  {
    SCOPED_TRACE("a list folder that cannot be entered");
    if (::geteuid() != 0) GTEST_SKIP() << "runs as nobody";
    Station s;
    Network n = s.add("fidonet");
    n.put(listName(3), listOf(3));
    s.runAsNobody({"--version"});  // gives the station to nobody
    ::chmod(n.lists.c_str(), 0);
    auto r = s.runAsNobody();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "cannot enter the list folder " + n.lists + ": Permission denied"))
        << r.out;
    ASSERT_EQ(s.mails().size(), 1u);
    EXPECT_EQ(s.mails()[0].subject, "nodelist-update: fidonet: the list folder cannot be entered");
  }
  {
    SCOPED_TRACE("a copy that fails");
    Station s;
    Network n = s.add("fidonet");
    n.put(listName(1), weeklyList(1, 3000));
    pack(n.inbound + "/NODELIST.Z52", 'Z', listName(4), weeklyList(4, 3000));
    RunOptions o = s.options();
    o.maxFileSize = 4096;  // room for the reports, not for the copy of the complete list
    auto r = runProgram("nodelist-update", {}, o);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "/NODELIST.Z52: File too large")) << r.out;
    ASSERT_EQ(s.mails().size(), 1u);
    EXPECT_EQ(s.mails()[0].body, r.out);
  }
}

}  // namespace
}  // namespace vostrand::test
