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

#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {
namespace {

namespace fs = std::filesystem;

std::string buildDir() { return fs::path(vostrandBin()).parent_path().string(); }
/// The package unpacked by the build (the package-root target).
std::string packageRoot() { return buildDir() + "/package-root"; }

std::string shQuoted(const std::string& s) { return "'" + s + "'"; }

void shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

/// Every file of a folder with its contents: what "untouched" is compared by.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& name : listFolder(dir)) {
    const std::string path = dir + "/" + name;
    out[name] = fs::is_symlink(path) ? "-> " + fs::read_symlink(path).string() : readFile(path);
  }
  return out;
}

/// One network of a station: its list folder, its inbound and its configuration file.
struct Network {
  std::string name, lists, inbound, conf;
  void put(const std::string& file, const std::string& data) const {
    writeFile(lists + "/" + file, data);
  }
  std::vector<std::string> listFiles() const { return listFolder(lists); }
};

/// A sent mail: the subject the mail command was given and what it read.
struct Mail {
  std::string subject, body;
};

/// A node's folders in a temporary folder: each network under NAME/ with lists/ and in/,
/// the configuration files in etc/, the mails the mail command sends in mail.log and the
/// folders the compile command ran in, in compile.log.
struct Station {
  TempDir dir;
  std::string etc = dir.file("etc");
  std::string mailLog = dir.file("mail.log");
  std::string compileLog = dir.file("compile.log");
  std::string path;  ///< PATH of the runs; the package's programs first

  Station() {
    fs::create_directory(etc);
    const char* host = std::getenv("PATH");
    path = packageRoot() + "/usr/bin:" + (host ? host : "/usr/bin:/bin");
  }

  /// Adds a network whose configuration holds its folders, the logging mail and compile
  /// commands, and the lines `extra`.
  Network add(const std::string& name, const std::string& extra = "") const {
    Network n{name, dir.file(name + "/lists"), dir.file(name + "/in"), etc + "/" + name + ".conf"};
    fs::create_directories(n.lists);
    fs::create_directories(n.inbound);
    writeFile(n.conf, "folder=" + shQuoted(n.lists) + "\ninbound=" + shQuoted(n.inbound) +
                          "\nmail='{ printf \"Subject: %s\\n\" \"$1\"; cat; } >>" + mailLog +
                          "'\ncompile='echo \"$PWD\" >>" + compileLog + "'\n" + extra);
    return n;
  }

  RunOptions options() const {
    RunOptions o = onDate(kToday);
    o.env["PATH"] = path;
    o.env["VOSTRAND_CONFIG_DIR"] = etc;
    o.env["HOME"] = dir.path();
    o.env["STATE_DIRECTORY"] = dir.file("state");
    // File times stay the real ones: the faked clock is days behind, so nothing the test
    // makes looks as if it were still arriving.
    o.env["NO_FAKE_STAT"] = "1";
    return o;
  }
  RunResult run(const std::vector<std::string>& args = {}) const {
    return runProgram("nodelist-update", args, options());
  }

  std::vector<Mail> mails() const {
    std::vector<Mail> out;
    if (!fileExists(mailLog)) return out;
    for (const auto& l : linesOf(readFile(mailLog))) {
      if (l.rfind("Subject: ", 0) == 0)
        out.push_back({l.substr(9), ""});
      else if (!out.empty())
        out.back().body += l + "\n";
    }
    return out;
  }
  std::string compiled() const { return fileExists(compileLog) ? readFile(compileLog) : ""; }

  /// Leaves out one program of the host: PATH holds links to all the others.
  void withoutProgram(const std::string& name) {
    const std::string bin = dir.file("bin-without-" + name);
    fs::create_directory(bin);
    for (const char* d : {"/usr/bin", "/bin"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(d, ec)) {
        const std::string n = e.path().filename().string();
        if (n != name && !fs::exists(fs::symlink_status(bin + "/" + n)))
          fs::create_symlink(e.path(), bin + "/" + n);
      }
    }
    path = packageRoot() + "/usr/bin:" + bin;
  }
};

/// Packs `data` as `member` into `archive` with a real packer of the kind named by its
/// letter (Z ZIP, J ARJ, A ARC, L LZH), as a mailer leaves it.
void pack(const std::string& archive, char kind, const std::string& member,
          const std::string& data) {
  TempDir work;
  writeFile(member, data);
  switch (kind) {
    case 'Z':
      shell("zip -q pack.zip " + member + " && mv pack.zip " + shQuoted(archive));
      break;
    case 'J':
      shell("arj a -y -e pack.arj " + member + " >/dev/null && mv pack.arj " + shQuoted(archive));
      break;
    case 'A':
      // arc makes its own extension of the name it is given.
      shell("arc a PACK.ARC " + member + " >/dev/null && mv PACK.ARC " + shQuoted(archive));
      break;
    case 'L':
      writeFile(archive, lzhArchive(member, data));
      break;
  }
}

/// The packed difference file of issue k in the inbound, as a ZIP archive.
void putPackedDiff(const Network& n, int k) {
  pack(n.inbound + "/NODEDIFF.Z" + std::to_string(kIssues[k].dayNumber % 100), 'Z', diffName(k),
       diffOf(k));
}

/// A list that the program takes for issue 352 of this year although its head line names
/// another year (day numbers repeat): a complete list to be refused.
std::string listOfAnotherYear() {
  auto body = linesOf(listOf(4));
  body.erase(body.begin());
  return makeList(headFor(2015, 12, 18), body);
}

/// listOf(k) with a wrong CRC in its head line.
std::string badListOf(int k) {
  std::string bad = listOf(k);
  auto pos = bad.find("\r\n") - 1;
  bad[pos] = bad[pos] == '9' ? '0' : static_cast<char>(bad[pos] + 1);
  return bad;
}

/// The report of a single network: the mail it sent must hold exactly what was logged.
void expectMailedReport(const Station& s, const RunResult& r, const std::string& network,
                        const std::string& holds) {
  auto mails = s.mails();
  ASSERT_EQ(mails.size(), 1u) << r.out << r.err;
  EXPECT_EQ(mails[0].subject.rfind("nodelist-update: " + network + ": ", 0), 0u)
      << mails[0].subject;
  EXPECT_EQ(mails[0].body, r.out);
  EXPECT_TRUE(contains(mails[0].body, holds)) << mails[0].body;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Several networks in one call.

TEST(Service, TwoNetworksOneUpdatedOneCurrentNoMail) {
  Station s;
  const Network& fido = s.add("fidonet", "options=-k\n");
  fido.put(listName(3), listOf(3));
  putPackedDiff(fido, 4);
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
  EXPECT_EQ(s.compiled(), fido.lists + "\n");
  const auto fidoAt = r.out.find(" fidonet\n"), fsxAt = r.out.find(" fsxnet\n");
  ASSERT_NE(fidoAt, std::string::npos) << r.out;
  ASSERT_NE(fsxAt, std::string::npos) << r.out;
  EXPECT_LT(fidoAt, fsxAt);
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fsxnet: current: FSXNET.352 is up-to-date\n"));
}

TEST(Service, OneNetworksFailureDoesNotStopTheNext) {
  Station s;
  s.add("broken");  // no list at all
  const Network& fido = s.add("fidonet");
  fido.put(listName(3), listOf(3));
  putPackedDiff(fido, 4);

  auto r = s.run({"broken", fido.conf});  // a name and a path, in the order given
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  auto mails = s.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "nodelist-update: broken: vostrand ended with exit code 2");
  EXPECT_TRUE(contains(mails[0].body, "No NODELIST was found")) << mails[0].body;
  EXPECT_FALSE(contains(mails[0].body, "fidonet")) << mails[0].body;
  EXPECT_EQ(fido.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_LT(r.out.find(" broken\n"), r.out.find(" fidonet\n"));
}

// ---------------------------------------------------------------------------------------
// Failures: each one mails the network's whole report, ends non-zero, and leaves the lists
// and the inbound as they were.

struct Failure {
  const char* name;
  std::function<void(Station&, Network&)> prepare;
  const char* config;  ///< further lines of the configuration
  const char* holds;   ///< a text the report must hold
  bool readOnlyLists;  ///< the list folder cannot be written (run as nobody under root)
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<Failure> {};

TEST_P(Failures, MailTheReportAndLeaveTheListAlone) {
  const Failure& c = GetParam();
  Station s;
  Network n = s.add("fidonet", c.config);
  c.prepare(s, n);
  const auto lists = snapshot(n.lists), inbound = snapshot(n.inbound);

  RunResult r;
  if (!c.readOnlyLists) {
    r = s.run();
  } else {
    fs::permissions(n.lists, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
      r = s.run();
    } else {
      // Root writes anywhere: the run goes to nobody, who owns the station, from a copy of
      // the package that nobody can reach.
      const passwd* nobody = ::getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      const std::string root = s.dir.file("package");
      shell("dpkg -x " + buildDir() + "/package-test/vostrand_*.deb " + shQuoted(root));
      shell("chown -R " + std::to_string(nobody->pw_uid) + ":" + std::to_string(nobody->pw_gid) +
            " " + shQuoted(s.dir.path()));
      // faketime is preloaded after the change of user, so that its shared state is nobody's.
      RunOptions o;
      o.env["HOME"] = s.dir.path();
      r = runProgram(
          "setpriv",
          {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
           "--clear-groups", "env", "LD_PRELOAD=" + fakeTimeLibrary(),
           "FAKETIME=@" + std::string(kToday) + " 12:00:00", "FAKETIME_DONT_RESET=1",
           "PATH=" + root + "/usr/bin:" + s.path, "VOSTRAND_CONFIG_DIR=" + s.etc,
           "nodelist-update"},
          o);
    }
  }
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_NO_FATAL_FAILURE(expectMailedReport(s, r, "fidonet", c.holds));
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: FAILED: ")) << r.out;
  EXPECT_EQ(snapshot(n.lists), lists);
  EXPECT_EQ(snapshot(n.inbound), inbound);
  EXPECT_EQ(s.compiled(), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, Failures,
    ::testing::Values(Failure{"MissingUnzip",
                              [](Station& s, Network& n) {
                                n.put(listName(3), listOf(3));
                                putPackedDiff(n, 4);
                                s.withoutProgram("unzip");
                              },
                              "", "Can't find unzip in path", false},
                      Failure{"TruncatedZip",
                              [](Station&, Network& n) {
                                n.put(listName(3), listOf(3));
                                putPackedDiff(n, 4);
                                const std::string zip = n.inbound + "/NODEDIFF.Z52";
                                writeFile(zip, readFile(zip).substr(0, 200));
                              },
                              "", "UnZIPing ", false},
                      Failure{"WrongMember",
                              [](Station&, Network& n) {
                                n.put(listName(3), listOf(3));
                                pack(n.inbound + "/NODEDIFF.Z52", 'Z', "README", diffOf(4));
                              },
                              "", "! Missed NODEDIFF.352 to make NODELIST.352", false},
                      Failure{"GapInTheChain",
                              [](Station&, Network& n) {
                                n.put(listName(2), listOf(2));
                                n.put(diffName(4), diffOf(4));
                              },
                              "", "! NODEDIFF.352 waiting for NODEDIFF.345", false},
                      Failure{"ReadOnlyListFolder",
                              [](Station&, Network& n) {
                                n.put(listName(3), listOf(3));
                                n.put(diffName(4), diffOf(4));
                              },
                              "", "Can't create new NODELIST", true},
                      Failure{"MistypedInbound",
                              [](Station& s, Network& n) {
                                n.put(listName(3), listOf(3));
                                putPackedDiff(n, 4);
                                writeFile(n.conf, readFile(n.conf) + "inbound=" +
                                                      s.dir.file("fidonet/inn") + "\n");
                              },
                              "", "is missing or cannot be read", false},
                      Failure{"FiftyOneWeeksOld",
                              [](Station&, Network& n) {
                                auto body = linesOf(listOf(0));
                                body.erase(body.begin());
                                n.put("NODELIST.360", makeList(headFor(2025, 12, 26), body));
                              },
                              "", "is 51 weeks old", false},
                      Failure{"BadDifferenceFile",
                              [](Station&, Network& n) {
                                n.put(listName(3), listOf(3));
                                n.put(diffName(4), badDiffOf(4));
                              },
                              "", "Nothing can be done", false},
                      Failure{"MisdatedPackedFile",
                              [](Station&, Network& n) {
                                n.put(listName(3), listOf(3));
                                writeFile(n.inbound + "/NODEDIFF.Z55", "junk");
                              },
                              "", "Misdated ", false},
                      Failure{"ProgramNotFound",
                              [](Station&, Network& n) {
                                n.put(listName(3), listOf(3));
                                n.put(diffName(4), diffOf(4));
                              },
                              "program=vostrand-missing\n",
                              "the program vostrand-missing was not found", false},
                      Failure{"ProgramError",
                              [](Station&, Network& n) { n.put(listName(3) + ".bak", listOf(3)); },
                              "", "No NODELIST was found", false}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST(Service, CompileFailureIsMailed) {
  Station s;
  Network n = s.add("fidonet", "compile=false\n");
  n.put(listName(3), listOf(3));
  putPackedDiff(n, 4);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ASSERT_NO_FATAL_FAILURE(
      expectMailedReport(s, r, "fidonet", "the compile command failed with exit code 1: false"));
  EXPECT_EQ(s.mails()[0].subject, "nodelist-update: fidonet: the compile command failed");
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
}

TEST(Service, AMailThatCannotBeSentIsToldOnStandardError) {
  Station s;
  Network n = s.add("fidonet", "mail='echo mailer down >&2; false'\nsysop=fido@example.org\n");
  n.put(listName(1), listOf(1));  // three weeks old
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_EQ(r.err,
            "nodelist-update: fidonet: could not mail the report to fido@example.org: mailer "
            "down\n");
}

// ---------------------------------------------------------------------------------------
// What the program's other outcomes lead to.

TEST(Service, ChainCutByTheOpenFileLimitRunsAgain) {
  Station s;
  // The limit holds for the program alone: the service's shell needs handles of its own.
  const std::string limited = s.dir.file("limited");
  writeFile(limited, "#!/bin/sh\nulimit -n 9\nexec vostrand \"$@\"\n");
  fs::permissions(limited, fs::perms::owner_all);
  Network n = s.add("fidonet", "program=" + limited + "\n");
  n.put(listName(0), listOf(0));
  for (int k = 1; k <= 4; ++k) n.put(diffName(k), diffOf(k));
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "Please run again to process more NODEDIFFs"), 1u) << r.out;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(s.compiled(), n.lists + "\n");  // once, after the last run
  EXPECT_TRUE(s.mails().empty());
}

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
  EXPECT_TRUE(fileExists(n.lists + "/" + diffName(4)));
}

TEST(Service, SixteenBitBuildGetsACommandProcessor) {
  Station s;
  Network n = s.add("fidonet", "program=vostrand-dos\noptions=-k\n");
  n.put(listName(3), listOf(3));
  pack(n.inbound + "/NODEDIFF.A52", 'A', diffName(4), diffOf(4));
  RunOptions o = s.options();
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
  EXPECT_TRUE(contains(r.out, "\nNothing to do\n")) << r.out;
  EXPECT_EQ(r.exitCode, c.current ? 0 : 1) << r.out << r.err;
  EXPECT_EQ(s.mails().size(), c.current ? 0u : 1u);
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(c.issue)});
}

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

TEST_P(GoodFullList, IsInstalledAndSupersedesTheOldList) {
  const FullList& c = GetParam();
  Station s;
  Network n = s.add("fidonet", std::string(c.killPacked ? "options=-k\n" : "") +
                                   (c.inTheFolder ? "inbound=\n" : ""));
  n.put("nodelist.324", listOf(0));  // a month old, in lower case
  n.put("nodelist.331", listOf(1));
  const std::string dir = c.inTheFolder ? n.lists : n.inbound;
  const std::string arrived =
      dir + "/" + (c.kind ? std::string("NODELIST.") + c.kind + "52" : listName(4));
  if (c.kind)
    pack(arrived, c.kind, listName(4), listOf(4));
  else
    writeFile(arrived, listOf(4));

  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(s.mails().empty());
  std::vector<std::string> expected = {"nodelist.352"};
  if (c.inTheFolder && !c.killPacked)
    expected.insert(expected.begin(), arrived.substr(dir.size() + 1));
  EXPECT_EQ(n.listFiles(), expected) << r.out;
  EXPECT_EQ(readFile(n.lists + "/nodelist.352"), listOf(4));
  EXPECT_EQ(fileExists(arrived), !c.killPacked);
  EXPECT_EQ(s.compiled(), n.lists + "\n");
  EXPECT_TRUE(contains(r.out, "nodelist-update: installed nodelist.352 from " + arrived)) << r.out;
  EXPECT_TRUE(contains(r.out, "\nnodelist-update: fidonet: updated: NODELIST.352 is up-to-date"));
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
  pack(n.inbound + "/NODELIST.Z45", 'Z', listName(3), listOf(3));
  putPackedDiff(n, 4);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(n.listFiles(), std::vector<std::string>{listName(4)});
  EXPECT_EQ(readFile(n.lists + "/" + listName(4)), listOf(4));
  EXPECT_EQ(listFolder(n.inbound), std::vector<std::string>{});
}

struct BadFullList {
  const char* name;
  std::function<void(Station&, Network&)> prepare;
  const char* holds;
};

void PrintTo(const BadFullList& c, std::ostream* os) { *os << c.name; }

class BadFullLists : public ::testing::TestWithParam<BadFullList> {};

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
                      writeFile(n.inbound + "/" + listName(4), listOfAnotherYear());
                    },
                    "does not name December 18, 2026; not installed"},
        BadFullList{"WrongMember",
                    [](Station&, Network& n) {
                      pack(n.inbound + "/NODELIST.Z52", 'Z', "README", listOf(4));
                    },
                    "NODELIST.Z52 holds no NODELIST.nnn"},
        BadFullList{"NoArchive",
                    [](Station&, Network& n) {
                      writeFile(n.inbound + "/NODELIST.Z52", "not an archive at all");
                    },
                    "NODELIST.Z52 is no archive of a known kind"},
        BadFullList{"LinkIsNotFollowed",
                    [](Station& s, Network& n) {
                      writeFile(s.dir.file("elsewhere"), listOf(4));
                      fs::create_symlink(s.dir.file("elsewhere"), n.inbound + "/" + listName(4));
                    },
                    "no complete list newer than NODELIST.331"},
        BadFullList{"OlderThanTheFoldersList",
                    [](Station&, Network& n) {
                      pack(n.inbound + "/NODELIST.Z24", 'Z', listName(0), listOf(0));
                    },
                    "NODELIST.324 from NODELIST.Z24 is not newer than NODELIST.331; left alone"}),
    [](const ::testing::TestParamInfo<BadFullList>& i) { return std::string(i.param.name); });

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
    auto r = s.run({"fidonet", help});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: nodelist-update [-h|--help] [NETWORK...]\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fileExists(s.mailLog));
  }
  Station s;
  auto r = s.run({"-x"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("nodelist-update: unknown option -x\nUsage: nodelist-update ", 0), 0u)
      << r.err;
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
  n.put(listName(3), listOf(3));
  putPackedDiff(n, 4);
  writeFile(n.conf, readFile(n.conf) + c.config);
  const auto lists = snapshot(n.lists);
  auto r = s.run({"fidonet"});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "nodelist-update: configuration error: " + std::string(c.holds)))
      << r.out;
  EXPECT_FALSE(contains(r.out, "Vostrand")) << r.out;  // the program never ran
  EXPECT_EQ(snapshot(n.lists), lists);
  auto mails = s.mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "nodelist-update: fidonet: configuration error");
  EXPECT_EQ(mails[0].body, r.out);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ConfigErrors,
    ::testing::Values(
        ConfigError{"CheckOption", "options=-c\n", "options holds -c"},
        ConfigError{"CheckInAGroup", "options='-k -lc'\n", "options holds -c"},
        ConfigError{"InboundOption", "options='-k -i /tmp'\n", "options holds -i"},
        ConfigError{"NamesInOptions", "options=FSXNET/FSXDIFF\n", "options holds 'FSXNET/FSXDIFF'"},
        ConfigError{"MissingFolder", "folder=/nonexistent/nodelist\n",
                    "the list folder /nonexistent/nodelist does not exist"},
        ConfigError{"BadStaleWeeks", "stale_weeks=two\n", "stale_weeks=two is no number"}),
    [](const ::testing::TestParamInfo<ConfigError>& i) { return std::string(i.param.name); });

/// Without a configuration the default mail command is tried; here it is missing, so the
/// report stays in the log and standard error says so.
TEST(Service, MissingOrEmptyConfigurationIsAnError) {
  Station s;
  s.withoutProgram("mail");
  writeFile(s.etc + "/empty.conf", "# nothing set here\nMAILTO=fido\n");
  auto r = s.run({"nosuchnet", "empty"});
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "configuration error: cannot read " + s.etc + "/nosuchnet.conf"))
      << r.out;
  EXPECT_TRUE(
      contains(r.out, "configuration error: " + s.etc + "/empty.conf sets none of the keys"))
      << r.out;
  EXPECT_EQ(count(r.err, ": could not mail the report to "), 2u) << r.err;
}

// A value of -o that looks like -c is a value, not the option.
TEST(Service, OptionValuesAreNotOptions) {
  Station s;
  Network n = s.add("fidonet", "options='-k -o 1:100 -sc'\n");
  n.put(listName(3), listOf(3));
  putPackedDiff(n, 4);
  auto r = s.run();
  EXPECT_EQ(r.exitCode, 2) << r.out;  // -sc still holds -c
  writeFile(n.conf, readFile(n.conf) + "options='-k -o 1:100 -o c'\n");
  r = s.run();
  EXPECT_FALSE(contains(r.out, "configuration error")) << r.out;
}

// ---------------------------------------------------------------------------------------
// The log.

TEST(Service, LogIsDateStampedAndSaysEachThingOnce) {
  Station s;
  Network n = s.add("fidonet", "options=-k\n");
  n.put(listName(3), listOf(3));
  putPackedDiff(n, 4);
  auto r = s.run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  auto lines = linesOf(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(
      lines.front(), std::regex(R"(2026-12-22T12:00:0[0-9][+-][0-9]{2}:[0-9]{2} fidonet)")))
      << lines.front();
  EXPECT_EQ(lines.back(),
            "nodelist-update: fidonet: updated: NODELIST.352 is up-to-date, compiled");
  EXPECT_EQ(count(r.out, "nodelist-update: fidonet: "), 1u) << r.out;
  for (const char* once : {"Old Friday-list NODELIST.345 (dated December 11, 2026) is week old\n",
                           "UnZIPing " /* the inbound's ZIP archive */,
                           "Creating NODELIST.352 (up-to-date) using NODEDIFF.352\n"})
    EXPECT_EQ(count(r.out, once), 1u) << once << r.out;
}

}  // namespace vostrand::test
