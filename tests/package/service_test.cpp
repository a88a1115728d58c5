// The update service as the package installs it: nodelist-update and both programs from the
// built package, unpacked with dpkg -x, first in PATH; configuration files in a scratch
// folder; real list folders and inbounds under the faked date of the weekly issues.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "package/station.h"

namespace vostrand::test {

// ---------------------------------------------------------------------------------------
// Several networks in one call.

TEST(Service, TwoNetworksOneUpdatedOneCurrentNoMail) {
  // One network has work waiting and the other is already current, so a single call has to give
  // both verdicts. The week that is waiting is a packed NODEDIFF.Z52, which turns NODELIST.345
  // into NODELIST.352.
  Station s;
  const Network& fido = s.add("fidonet", "options=-k\n");
  zippedWeek(fido);
  const Network& fsx = s.add("fsxnet", "names=FSXNET/FSXDIFF\n");
  fsx.put("FSXNET.352", listOf(4));

  auto r = s.run();  // every configuration, in name order
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(s.mails().empty()) << readFile(s.mailLog);
  EXPECT_EQ(fido.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(fido.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(fido.inbound), std::vector<std::string>{});
  EXPECT_EQ(fsx.listFiles(), std::vector<std::string>{"FSXNET.352"});
  // The compile record holds exactly one line, the folder of the updated network. A network that
  // was current already adds nothing to it.
  EXPECT_EQ(s.compiled(), fido.lists + "\n");
  // The positions of the two headings prove the order of the runs. Both are asserted to exist
  // before the comparison, because npos is the largest value and would make a missing heading look
  // like a late one.
  const auto fidoAt = r.out.find(" fidonet\n"), fsxAt = r.out.find(" fsxnet\n");
  ASSERT_NE(fidoAt, std::string::npos) << r.out;
  ASSERT_NE(fsxAt, std::string::npos) << r.out;
  EXPECT_LT(fidoAt, fsxAt);
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fsxnet: current: FSXNET.352 is up-to-date\n"));
}

// The failing network is named first, so the update of the second shows that the loop went on
// after the failure.
TEST(Service, OneNetworksFailureDoesNotStopTheNext) {
  Station s;
  s.add("broken");  // no list at all
  const Network& fido = s.add("fidonet");
  zippedWeek(fido);

  auto r = s.run({"broken", fido.conf});  // a name and a path, in the order given
  // Two exit codes meet here: the program ended with 2, which the mail's subject repeats, while
  // the service itself ends with 1, its code for a run that had something to report.
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  auto mails = s.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "nodelist-update: broken: vostrand ended with exit code 2");
  EXPECT_TRUE(contains(mails[0].body, "No NODELIST was found")) << mails[0].body;
  // The mail carries the report of its own network and nothing of the other, although both share
  // one standard output.
  EXPECT_FALSE(contains(mails[0].body, "fidonet")) << mails[0].body;
  EXPECT_EQ(fido.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_LT(r.out.find(" broken\n"), r.out.find(" fidonet\n"));
}

// ---------------------------------------------------------------------------------------
// Failures: each one mails the network's whole report, ends non-zero, and leaves the lists
// and the inbound as they were.

struct Failure {
  // One way for an update to fail. `prepare` builds the broken state in a fresh station before the
  // snapshots are taken, and it gets the station as well as the network because a case may have to
  // hide a program from PATH.
  const char* name;
  const char* holds;  ///< a text the report must hold
  std::function<void(Station&, Network&)> prepare;
  bool readOnlyLists = false;  ///< the list folder cannot be written (run as nobody under root)
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it a parameter of this type is shown as raw bytes.
void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<Failure> {};

// Runs one broken state from start to mail. The order matters: prepare, snapshot, run, compare. A
// snapshot taken before `prepare` would count the case's own files as changes made by the service.
TEST_P(Failures, MailTheReportAndLeaveTheListAlone) {
  const Failure& c = GetParam();
  Station s;
  Network n = s.add("fidonet");
  c.prepare(s, n);
  const auto lists = snapshot(n.lists), inbound = snapshot(n.inbound);

  RunResult r;
  if (!c.readOnlyLists) {
    r = s.run();
  } else {
    // The write permission goes only now, after `prepare` has put its files into the folder. Root
    // is not held back by permission bits, so under root the service has to run as another user
    // for the folder to be read-only at all.
    fs::permissions(n.lists, fs::perms::owner_read | fs::perms::owner_exec);
    r = ::geteuid() != 0 ? s.run() : s.runAsNobody();
  }
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  // Standard error stays empty even though the update failed: the report went out by mail, and
  // standard error speaks up when that mail cannot be sent.
  EXPECT_EQ(r.err, "");
  // A fatal assertion inside a helper returns from the helper alone. The wrapper ends the test as
  // well, so nothing below runs on a report that was not there.
  ASSERT_NO_FATAL_FAILURE(expectMailedReport(s, r, "fidonet", c.holds));
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: FAILED: ")) << r.out;
  EXPECT_EQ(snapshot(n.lists), lists);
  EXPECT_EQ(snapshot(n.inbound), inbound);
  // No new list was made, so the compile command must not have run.
  EXPECT_EQ(s.compiled(), "");
}

// The lambda turns each case's name into the last part of the test's name. GoogleTest wants such
// names unique and made of letters, digits and underscores, which a new case has to keep to.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, Failures,
    ::testing::Values(
        Failure{"MissingUnzip", "Can't find unzip in path",
                [](Station& s, Network& n) {
                  zippedWeek(n);
                  // The archive itself is good; what is missing is the program to unpack it, so
                  // the failure is one of the machine and not of the mail that came in.
                  s.withoutProgram("unzip");
                }},
        Failure{"TruncatedZip", "UnZIPing ",
                [](Station&, Network& n) {
                  zippedWeek(n);
                  const std::string zip = n.inbound + "/NODEDIFF.Z52";
                  // A ZIP archive keeps its directory at the end, so the first 200 bytes leave a
                  // file that still begins like an archive but cannot be unpacked.
                  writeFile(zip, readFile(zip).substr(0, 200));
                }},
        Failure{"WrongMember", "! Missed NODEDIFF.352 to make NODELIST.352",
                [](Station&, Network& n) {
                  n.put(listName(3), listOf(3));
                  // The archive's name promises week 352 and its content is right, but the member
                  // is called README, so no NODEDIFF.352 comes out of it.
                  pack(n.inbound + "/NODEDIFF.Z52", 'Z', "README", diffOf(4));
                }},
        Failure{"GapInTheChain", "! NODEDIFF.352 waiting for NODEDIFF.345",
                [](Station&, Network& n) {
                  // The list is issue 338 and the difference file is for 352. The step between
                  // them, 345, is absent, so 352 has no list to be applied to.
                  n.put(listName(2), listOf(2));
                  n.put(diffName(4), diffOf(4));
                }},
        Failure{"ReadOnlyListFolder", "Can't create new NODELIST",
                [](Station&, Network& n) {
                  n.put(listName(3), listOf(3));
                  n.put(diffName(4), diffOf(4));
                },
                true},
        Failure{"FiftyOneWeeksOld", "is 51 weeks old",
                [](Station&, Network& n) { n.put("NODELIST.360", listOfDate(0, 2025, 12, 26)); }},
        Failure{"BadDifferenceFile", "Nothing can be done",
                [](Station&, Network& n) {
                  n.put(listName(3), listOf(3));
                  n.put(diffName(4), badDiffOf(4));
                }},
        Failure{"MisdatedPackedFile", "Misdated ",
                [](Station&, Network& n) {
                  n.put(listName(3), listOf(3));
                  // The list is of day 345 and Z55 ends like day 355. The ten days between them
                  // are no whole number of weeks, so the name does not fit a weekly series.
                  writeFile(n.inbound + "/NODEDIFF.Z55", "junk");
                }},
        Failure{"ProgramError", "No NODELIST was found",
                [](Station&, Network& n) { n.put(listName(3) + ".bak", listOf(3)); }}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

// The value `false` is the shell command of that name, which ends with 1; it is no switch that
// turns compiling off. The update comes before the compile command, so the new list stays in place
// when that command fails.
TEST(Service, CompileFailureIsMailed) {
  Station s;
  Network n = s.add("fidonet", "compile=false\n");
  zippedWeek(n);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(
      expectMailedReport(s, r, "fidonet", "the compile command failed with exit code 1: false"));
  EXPECT_EQ(s.mails()[0].subject, "nodelist-update: fidonet: the compile command failed");
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
}

TEST(Service, AMailThatCannotBeSentIsToldOnStandardError) {
  Station s;
  // The quotes keep the blanks and the semicolon in one value. The command writes its reason to
  // standard error and fails, and that reason has to come back at the end of the service's own
  // message.
  Network n = s.add("fidonet", "mail='echo mailer down >&2; false'\nsysop=fido@example.org\n");
  n.put(listName(1), listOf(1));  // three weeks old
  auto r = s.run();
  // The list is too old, which alone would give 1, but a report that could not be mailed gives 3.
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(r.err,
            "nodelist-update: fidonet: could not mail the report to fido@example.org: mailer "
            "down\n");
}

// ---------------------------------------------------------------------------------------
// What the program's other outcomes lead to.

TEST(Service, ChainCutShortRunsAgain) {
  Station s;
  Network n = s.add("fidonet");
  // Seventeen weeks behind: a run takes fifteen difference files at most.
  auto g = runProgram(listgenBin(), {"series", "--dir", n.lists, "--date", kToday, "--weeks", "17",
                                     "--nodes", "50", "--expect-last"});
  ASSERT_EQ(g.exitCode, 0) << g.err;
  // The expected list is read before its folder is deleted. That folder lies inside the list
  // folder, and the service should find there nothing but the old list and its difference files.
  const std::string expected = readFile(n.lists + "/expect/" + listName(4));
  fs::remove_all(n.lists + "/expect");
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The first run takes 15 of the 17 files and asks for another; the second takes the remaining 2
  // and does not ask. One such line therefore means two runs of the program within one call of the
  // service.
  EXPECT_EQ(count(r.out, "Please run again to process more NODEDIFFs"), 1u) << r.out;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(n.lists + "/" + listName(4)), expected);
  EXPECT_EQ(s.compiled(), n.lists + "\n");  // once, after the last run
  EXPECT_TRUE(s.mails().empty());
}

// A chain that gets half way: 338 becomes 345 with a good file, then the file for 352 is bad. The
// list did change, so it is compiled, and it is still behind, so the report is mailed.
TEST(Service, DifferenceFileLeftOutCompilesAndMails) {
  Station s;
  Network n = s.add("fidonet");
  n.put(listName(2), listOf(2));
  n.put(diffName(3), diffOf(3));
  n.put(diffName(4), badDiffOf(4));
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;  // the list is a week behind
  ASSERT_NO_FATAL_FAILURE(
      expectMailedReport(s, r, "fidonet", "Some NODEDIFF(s) discarded, inspect manually"));
  EXPECT_EQ(
      s.mails()[0].subject,
      "nodelist-update: fidonet: a difference file was left out, the nodelist is not current");
  EXPECT_EQ(s.compiled(), n.lists + "\n");
  EXPECT_EQ(readFile(n.lists + "/" + listName(3)), listOf(3));
  // The bad file stays where it was, so that the sysop can inspect it as the report asks.
  EXPECT_TRUE(fileExists(n.lists + "/" + diffName(4)));
}

TEST(Service, SixteenBitBuildGetsACommandProcessor) {
  Station s;
  Network n = s.add("fidonet", "program=vostrand-dos\noptions=-k\n");
  n.put(listName(3), listOf(3));
  pack(n.inbound + "/NODEDIFF.A52", 'A', diffName(4), diffOf(4));
  RunOptions o = s.options();
  // The variable is taken out of the caller's environment, so a command processor that the program
  // finds can only have come from the service. This needs changed options, hence the direct call
  // instead of the station's own run.
  o.unsetEnv.push_back("COMSPEC");
  auto r = runProgram("nodelist-update", {}, o);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "UnARCing ")) << r.out;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(listFolder(n.inbound), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------
// The stale-age rule: with nothing to do, a list up to `stale_weeks` old is silent, an
// older one is mailed.

struct StaleCase {
  // A list's issue, the configuration beside it and the verdict expected. `current` decides both
  // the exit code and whether a mail is sent.
  int issue;  ///< the list's issue; today's newest is 4
  const char* config;
  bool current;
};

class StaleAge : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleAge, DecidesWhetherNothingToDoIsSilent) {
  const StaleCase& c = GetParam();
  Station s;
  Network n = s.add("fidonet", c.config);
  n.put(listName(c.issue), listOf(c.issue));
  auto r = s.run();
  // This line must appear in both outcomes: no difference file is there in any of the cases, so
  // the verdict rests on the list's age alone.
  EXPECT_TRUE(contains(r.out, "\nNothing to do\n")) << r.out;
  EXPECT_EQ(r.exitCode, c.current ? 0 : 1) << r.out << r.err;
  EXPECT_EQ(s.mails().size(), c.current ? 0u : 1u);
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(c.issue)});
}

// Ages count in whole weeks up to December 22, 2026. Issue 2, of December 4, is 18 days old, two
// weeks, and passes the default limit; issue 1, of November 27, is 25 days old, three weeks, and
// needs stale_weeks=3. Issue 3 is 11 days old, one week, and fails a limit of 0.
INSTANTIATE_TEST_SUITE_P(Weeks, StaleAge,
                         ::testing::Values(StaleCase{2, "", true},                 // two weeks
                                           StaleCase{1, "", false},                // three weeks
                                           StaleCase{1, "stale_weeks=3\n", true},  // three weeks
                                           StaleCase{3, "stale_weeks=0\n", false}  // a week
                                           ));

// ---------------------------------------------------------------------------------------
// The full-list fallback.

struct FullList {
  const char* name;
  char kind;         ///< Z, J, A, L packed; 0 an unpacked list
  bool killPacked;   ///< -k in the options
  bool inTheFolder;  ///< no inbound: the packed list lies in the list folder
};

void PrintTo(const FullList& c, std::ostream* os) { *os << c.name; }

class GoodFullList : public ::testing::TestWithParam<FullList> {};

// The old lists are 324 and 331 and no difference file is there, so the complete list is the one
// way forward. It must replace both old lists, not lie beside them.
TEST_P(GoodFullList, IsInstalledAndSupersedesTheOldList) {
  const FullList& c = GetParam();
  Station s;
  // ARC is in the 16-bit build's table only, for complete lists as for difference files.
  Network n = s.add("fidonet", std::string(c.killPacked ? "options=-k\n" : "") +
                                   (c.inTheFolder ? "inbound=\n" : "") +
                                   (c.kind == 'A' ? "program=vostrand-dos\n" : ""));
  n.put("nodelist.324", listOf(0));  // a month old, in lower case
  n.put("nodelist.331", listOf(1));
  const std::string dir = c.inTheFolder ? n.lists : n.inbound;
  // A packed list carries its kind and the last two digits of the day: kind Z gives NODELIST.Z52,
  // and kind 0 gives the plain name NODELIST.352. The std::string comes first so that the char is
  // appended to text and not added to a pointer.
  const std::string arrived =
      dir + "/" + (c.kind ? std::string("NODELIST.") + c.kind + "52" : listName(4));
  if (c.kind)
    pack(arrived, c.kind, listName(4), listOf(4));
  else
    writeFile(arrived, listOf(4));

  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(s.mails().empty());
  // The new list takes the lower case of the lists it follows, although the file that arrived has
  // its name in capitals.
  std::vector<std::string> expected = {"nodelist.352"};
  // Without -k the archive stays, and here it lies in the list folder itself. It goes in front
  // because capitals sort before small letters.
  if (c.inTheFolder && !c.killPacked)
    expected.insert(expected.begin(), arrived.substr(dir.size() + 1));
  EXPECT_EQ(n.listFiles(), expected) << r.out;
  EXPECT_EQ(readFile(n.lists + "/nodelist.352"), listOf(4));
  // The option -k covers complete lists too, the unpacked one included: the file that arrived is
  // gone with it and still there without it.
  EXPECT_EQ(fileExists(arrived), !c.killPacked);
  EXPECT_EQ(s.compiled(), n.lists + "\n");
  EXPECT_TRUE(contains(r.out, "nodelist-update: installed nodelist.352 from " + arrived)) << r.out;
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: updated: nodelist.352 is up-to-date"))
      << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, GoodFullList,
    ::testing::Values(FullList{"Zip", 'Z', true, false}, FullList{"Arj", 'J', false, false},
                      FullList{"Lzh", 'L', true, false}, FullList{"Arc", 'A', false, false},
                      FullList{"Unpacked", 0, true, false},
                      FullList{"ZipInTheListFolder", 'Z', false, true}),
    [](const ::testing::TestParamInfo<FullList>& i) { return std::string(i.param.name); });

/// A complete list of an older issue and the difference file after it: the fallback gives the
/// chain its start again.
TEST(Service, FullListThenTheDifferenceFilesAfterIt) {
  Station s;
  Network n = s.add("fidonet", "options=-k\n");
  n.put(listName(0), listOf(0));
  // Z45 is the packed list of day 345. The folder's own list, 324, is three issues short of it, so
  // the difference file for 352 can be applied only once 345 has been installed.
  pack(n.inbound + "/NODELIST.Z45", 'Z', listName(3), listOf(3));
  putPackedDiff(n, 4);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(n.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(n.inbound), std::vector<std::string>{});
}

// A complete list that must be refused. `holds` is the reason the report has to give, so a case
// cannot pass by being refused for something else.
struct BadFullList {
  const char* name;
  std::function<void(Station&, Network&)> prepare;
  const char* holds;
};

void PrintTo(const BadFullList& c, std::ostream* os) { *os << c.name; }

class BadFullLists : public ::testing::TestWithParam<BadFullList> {};

// The list in the folder is past the default age limit, so each refusal ends in a mailed report.
// The option -k is set on purpose: a refused file must stay in the inbound even when used files
// are deleted.
TEST_P(BadFullLists, AreNeverInstalled) {
  const BadFullList& c = GetParam();
  Station s;
  Network n = s.add("fidonet", "options=-k\n");
  n.put(listName(1), listOf(1));  // three weeks old
  c.prepare(s, n);
  const auto lists = snapshot(n.lists), inbound = snapshot(n.inbound);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(expectMailedReport(s, r, "fidonet", c.holds));
  EXPECT_EQ(snapshot(n.lists), lists);
  EXPECT_EQ(snapshot(n.inbound), inbound);
  EXPECT_FALSE(contains(r.out, "nodelist-update: installed")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, BadFullLists,
    ::testing::Values(
        BadFullList{"BadCrc",
                    [](Station&, Network& n) {
                      pack(n.inbound + "/NODELIST.Z52", 'Z', listName(4), badListOf(4));
                    },
                    "NODELIST.352 from NODELIST.Z52 failed the check; not installed"},
        BadFullList{"AnotherYear",
                    [](Station&, Network& n) {
                      // Day numbers come round every year, so the name NODELIST.352 fits this file
                      // too. What gives it away is the date inside the list.
                      writeFile(n.inbound + "/" + listName(4), listOfAnotherYear());
                    },
                    "does not name December 18, 2026; not installed"},
        BadFullList{"WrongMember",
                    [](Station&, Network& n) {
                      pack(n.inbound + "/NODELIST.Z52", 'Z', "README", listOf(4));
                    },
                    "NODELIST.Z52 holds no NODELIST.352"},
        BadFullList{"NoArchive",
                    [](Station&, Network& n) {
                      // The name says ZIP but the content is plain text, so the name is not enough
                      // to have it treated as an archive.
                      writeFile(n.inbound + "/NODELIST.Z52", "not an archive at all");
                    },
                    "NODELIST.Z52 is no archive of a known kind"},
        BadFullList{"LinkIsNotFollowed",
                    [](Station& s, Network& n) {
                      // The link leads to a perfectly good issue 352. The refusal therefore comes
                      // from the link and not from the list behind it.
                      writeFile(s.dir.file("elsewhere"), listOf(4));
                      fs::create_symlink(s.dir.file("elsewhere"), n.inbound + "/" + listName(4));
                    },
                    "no complete list newer than NODELIST.331"},
        BadFullList{"WeekdayOfAnotherNetwork",
                    [](Station&, Network& n) {
                      // Day 356 of 2026 is December 22, a Tuesday, while the folder's 331 is a
                      // Friday. The list is newer and well dated, and the weekday alone shows that
                      // it belongs to another series.
                      writeFile(n.inbound + "/NODELIST.356", listOfDate(4, 2026, 12, 22));
                    },
                    "is a Tuesday list, the folder's are Friday lists; not installed"}),
    [](const ::testing::TestParamInfo<BadFullList>& i) { return std::string(i.param.name); });

// The waiting archive holds a good issue 352 that the fallback would install. With it turned off
// the old list stays, and its age is mailed as usual.
TEST(Service, FallbackCanBeTurnedOff) {
  Station s;
  Network n = s.add("fidonet", "fulllist=no\n");
  n.put(listName(1), listOf(1));
  pack(n.inbound + "/NODELIST.Z52", 'Z', listName(4), listOf(4));
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(1)});
  EXPECT_EQ(s.mails().size(), 1u);
}

// ---------------------------------------------------------------------------------------
// The command line and the configuration.

TEST(Service, HelpPrintsTheUsageAndMailsNothing) {
  for (const char* help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    Station s;
    Network n = s.add("fidonet");
    n.put(listName(1), listOf(1));  // would be mailed by a run
    // The help option comes after a network's name, so the whole command line has to be read
    // before any network is run.
    auto r = s.run({"fidonet", help});
    EXPECT_EQ(r.exitCode, 0);
    // A search with rfind from position 0 can match at the very start only, so this tests that the
    // output begins with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: nodelist-update [-h|--help] [--version] [NETWORK...]\n", 0), 0u)
        << r.out;
    EXPECT_EQ(r.err, "");
    // The log must not exist at all, which is stricter than finding no mails in it.
    EXPECT_FALSE(fileExists(s.mailLog));
  }
  Station s;
  auto r = s.run({"-x"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("nodelist-update: unknown option -x\nUsage: nodelist-update ", 0), 0u)
      << r.err;
  // This station never had a network added, so its configuration folder is empty. That is told on
  // standard error with exit code 2.
  r = s.run();  // no configuration at all
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(contains(r.err, "holds no *.conf")) << r.err;
}

struct ConfigError {
  const char* name;
  const char* config;  ///< appended to the configuration
  const char* holds;
};

void PrintTo(const ConfigError& c, std::ostream* os) { *os << c.name; }

class ConfigErrors : public ::testing::TestWithParam<ConfigError> {};

/// A wrong configuration runs nothing, although an update is waiting, and is mailed.
TEST_P(ConfigErrors, RunNothingAndAreMailed) {
  const ConfigError& c = GetParam();
  Station s;
  Network n = s.add("fidonet");
  zippedWeek(n);
  writeFile(n.conf, readFile(n.conf) + c.config);
  const auto lists = snapshot(n.lists);
  auto r = s.run({"fidonet"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "nodelist-update: configuration error: " + n.conf)) << r.out;
  EXPECT_TRUE(contains(r.out, c.holds)) << r.out;
  // The capital letter matters: some of the service's own messages name vostrand-dos in small
  // letters, and these must not count as output of the program.
  EXPECT_FALSE(contains(r.out, "Vostrand")) << r.out;  // the program never ran
  EXPECT_EQ(snapshot(n.lists), lists);
  auto mails = s.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "nodelist-update: fidonet: configuration error");
  EXPECT_EQ(mails[0].body, r.out);
}

// Options are read the way the program would read them. In '-lc' the c is found inside a group,
// and in '-k -o 1:100 -sc' the text 1:100 is passed over as the value of -o before -sc is looked
// at.
INSTANTIATE_TEST_SUITE_P(
    Refused, ConfigErrors,
    ::testing::Values(
        ConfigError{"CheckOption", "options=-c\n", "options: -c only checks a list"},
        ConfigError{"CheckInAGroup", "options='-k -lc'\n", "options: -c only checks a list"},
        ConfigError{"CheckAfterAValue", "options='-k -o 1:100 -sc'\n", "options: -c only"},
        ConfigError{"InboundOption", "options='-k -i /tmp'\n", "options: -i is set by inbound"},
        ConfigError{"NamesInOptions", "options=FSXNET/FSXDIFF\n",
                    "options: 'FSXNET/FSXDIFF' is no option"},
        ConfigError{"UnknownOption", "options=-x\n", "options: -x is not one of"},
        // A cut value with junk after it would cut the world list to nothing.
        ConfigError{"CutValueWithJunk", "options=-o2:50x\n",
                    "options: -o2:50x is not ZONE:NET, two whole numbers from 1 to 32767"},
        ConfigError{"CutValueOutOfRange", "options='-o 2:99999'\n", "-o2:99999 is not ZONE:NET"},
        ConfigError{"CutValueNotANumber", "options='-o c'\n", "-oc is not ZONE:NET"},
        ConfigError{"MemoryOutOfRange", "options=-m64\n", "-m64 is not a whole number of KB"},
        ConfigError{"MemoryInThe16BitBuild", "options=-km2048\nprogram=vostrand-dos\n",
                    "options: -m is not an option of vostrand-dos"},
        ConfigError{"MissingFolder", "folder=/nonexistent/nodelist\n",
                    "line 5: folder=/nonexistent/nodelist: No such file or directory"},
        // Nothing is expanded: an unset variable is no way to drop the network silently.
        ConfigError{"UnsetVariable", "folder=$FIDOBASE/nodelist\n",
                    "line 5: folder=$FIDOBASE/nodelist is not an absolute folder"},
        ConfigError{"RelativeInbound", "inbound=in\n", "inbound=in is not an absolute folder"},
        ConfigError{"MistypedInbound", "inbound=/nonexistent/inn\n",
                    "inbound=/nonexistent/inn: No such file or directory"},
        ConfigError{"MisspeltKey", "inbund=/var/spool/ftn/inb\n",
                    "line 5: unknown key inbund; the nearest known key is inbound"},
        ConfigError{"MisspeltOptions", "option=-k\n",
                    "unknown key option; the nearest known key is options"},
        ConfigError{"ShellLine", "export FIDO=1\n", "line 5: not a KEY=value line"},
        ConfigError{"UnquotedBlank", "options=-k -l\n", "options= holds a blank; quote"},
        ConfigError{"OpenQuote", "compile='ifindex\n", "compile= has no closing '"},
        ConfigError{"ProgramNotKnown", "program=vostrand-missing\n",
                    "program=vostrand-missing is neither vostrand nor vostrand-dos"},
        ConfigError{"BadStaleWeeks", "stale_weeks=two\n", "stale_weeks=two is no number"},
        ConfigError{"BadRemindDays", "remind_days=-1\n", "remind_days=-1 is no number of days"},
        ConfigError{"BadFullList", "fulllist=maybe\n", "fulllist=maybe is neither yes nor no"}),
    [](const ::testing::TestParamInfo<ConfigError>& i) { return std::string(i.param.name); });

/// Values are data: quotes are taken off, and nothing in them is expanded or run.
TEST(Service, ValuesAreTakenAsTheyAre) {
  // The configuration mixes both kinds of quotes, a comment after a value, blanks after a closing
  // quote, an empty line and an indented comment, and none of them may be an error.
  Station s;
  Network n = s.add("fidonet",
                    "options=\"-k\"  # packed files go after use\n"
                    "compile='echo \"$VOSTRAND_LIST\" >" +
                        s.dir.file("list.log") + "' \n\n   # an indented comment\nsysop=$USER\n");
  zippedWeek(n);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(listFolder(n.inbound), std::vector<std::string>{});  // -k took effect
  // The service hands the compile command on with $VOSTRAND_LIST still in it, and the shell that
  // runs the command fills it in. The path written is that of the new list, so the variable is set
  // after the update.
  EXPECT_EQ(readFile(s.dir.file("list.log")), n.lists + "/" + listName(4) + "\n");
}

/// Without a configuration the default mail command is tried; here it is missing, so the
/// report stays in the log and standard error says so.
TEST(Service, MissingOrEmptyConfigurationIsAnError) {
  Station s;
  s.withoutProgram("mail");
  writeFile(s.etc + "/empty.conf", "# nothing set here\n");
  // One configuration does not exist and the other holds nothing but a comment. Both errors must
  // be reported in the same call, so the first does not end it.
  auto r = s.run({"nosuchnet", "empty"});
  // A configuration error alone gives 2; the report that could not be mailed raises it to 3.
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "configuration error: cannot read " + s.etc +
                                  "/nosuchnet.conf: No such file or directory"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "configuration error: " + s.etc + "/empty.conf: folder is not set"))
      << r.out;
  EXPECT_EQ(count(r.err, ": could not mail the report to root: "), 2u) << r.err;
}

// ---------------------------------------------------------------------------------------
// The log.

TEST(Service, LogIsDateStampedAndSaysEachThingOnce) {
  Station s;
  Network n = s.add("fidonet", "options=-k\n");
  zippedWeek(n);
  auto r = s.run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  auto lines = linesOf(r.out);
  // Asserted, not merely expected, because front() and back() of an empty vector are undefined.
  ASSERT_GE(lines.size(), 3u);
  // The clock is faked to noon but may run on during the test, so up to nine seconds are allowed.
  // The offset is left open because it depends on the time zone of the machine.
  EXPECT_TRUE(std::regex_match(
      lines.front(), std::regex(R"(2026-12-22T12:00:0[0-9][+-][0-9]{2}:[0-9]{2} fidonet)")))
      << lines.front();
  EXPECT_EQ(lines.back(),
            "nodelist-update: fidonet: updated: NODELIST.352 is up-to-date, compiled");
  // The verdict is the one line with this prefix, so a search of the log for it finds one result
  // for the run.
  EXPECT_EQ(count(r.out, "nodelist-update: fidonet: "), 1u) << r.out;
  // These are lines of the program's own output. A count of one shows that the service neither
  // repeats them in its summary nor runs the program a second time when the chain is complete.
  for (const char* once : {"Old Friday-list NODELIST.345 (dated December 11, 2026) is week old\n",
                           "UnZIPing " /* the inbound's ZIP archive */,
                           "Creating NODELIST.352 (up-to-date) using NODEDIFF.352\n"})
    EXPECT_EQ(count(r.out, once), 1u) << once << r.out;
}

}  // namespace vostrand::test
