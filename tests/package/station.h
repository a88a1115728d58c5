// The station of the tests of the update service as the package installs it: the package
// unpacked with dpkg -x, its programs first in PATH; each network with its list folder, its
// inbound and its configuration file in a scratch folder, the state folder beside them, and
// mail and compile commands that log what they were given.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/testutil.h"
#include "support/weeks.h"

namespace vostrand::test {

namespace fs = std::filesystem;

inline std::string buildDir() { return fs::path(vostrandBin()).parent_path().string(); }
/// The package as the test fixture unpacked it (PackageRoot.Stage).
inline std::string packageRoot() { return buildDir() + "/package-root"; }

inline std::string shQuoted(const std::string& s) { return "'" + s + "'"; }

inline size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

/// Every file of a folder with its contents: what "untouched" is compared by.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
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
  std::string path;           ///< PATH of the runs; the package's programs first
  std::string date = kToday;  ///< the faked date of the runs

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
    RunOptions o = onDate(date);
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

  /// Runs the packaged service as `user`, who then owns the station, from a copy of the
  /// package that the user can reach (root writes anywhere; another user does not). With
  /// noNewPrivs as the update unit runs it, and with a capability bounding set (setpriv's
  /// form, "-all,+setuid,...") when one is given, as the mail unit runs it.
  RunResult runAs(const passwd& user, const std::vector<std::string>& args, bool noNewPrivs = false,
                  const std::string& stateDir = "", const std::string& boundingSet = "") const {
    const std::string root = dir.file("package");
    if (!fileExists(root))
      shell("dpkg -x " + buildDir() + "/package-test/vostrand_*.deb " + shQuoted(root));
    shell("chown -R " + std::to_string(user.pw_uid) + ":" + std::to_string(user.pw_gid) + " " +
          shQuoted(dir.path()));
    // faketime is preloaded after the change of user, so that its shared state is the user's.
    RunOptions o;
    o.env["HOME"] = dir.path();
    std::vector<std::string> argv = {"--reuid=" + std::to_string(user.pw_uid),
                                     "--regid=" + std::to_string(user.pw_gid), "--clear-groups"};
    if (noNewPrivs) argv.push_back("--no-new-privs");
    if (!boundingSet.empty()) argv.push_back("--bounding-set=" + boundingSet);
    argv.push_back("env");
    for (const auto& [k, v] : fakeTimeVariables(date)) argv.push_back(k + "=" + v);
    for (const std::string& a :
         {std::string("NO_FAKE_STAT=1"), "PATH=" + root + "/usr/bin:" + path,
          "VOSTRAND_CONFIG_DIR=" + etc,
          "STATE_DIRECTORY=" + (stateDir.empty() ? dir.file("state") : stateDir),
          std::string("nodelist-update")})
      argv.push_back(a);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram("setpriv", argv, o);
  }
  RunResult runAsNobody(const std::vector<std::string>& args = {}) const {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? runAs(*nobody, args) : RunResult{};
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
inline void pack(const std::string& archive, char kind, const std::string& member,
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
inline void putPackedDiff(const Network& n, int k) {
  pack(n.inbound + "/NODEDIFF.Z" + std::to_string(kIssues[k].dayNumber % 100), 'Z', diffName(k),
       diffOf(k));
}

/// A network a week behind: the list of issue 3, and the difference file of issue 4 zipped in
/// the inbound.
inline void zippedWeek(const Network& n) {
  n.put(listName(3), listOf(3));
  putPackedDiff(n, 4);
}

/// The body of listOf(k) under the head line of another date.
inline std::string listOfDate(int k, int year, int month, int day) {
  auto body = linesOf(listOf(k));
  body.erase(body.begin());
  return makeList(headFor(year, month, day), body);
}

/// A list that the program takes for issue 352 of this year although its head line names
/// another year (day numbers repeat): a complete list to be refused.
inline std::string listOfAnotherYear() { return listOfDate(4, 2015, 12, 18); }

/// listOf(k) with a wrong CRC in its head line.
inline std::string badListOf(int k) {
  std::string bad = listOf(k);
  auto pos = bad.find("\r\n") - 1;
  bad[pos] = bad[pos] == '9' ? '0' : static_cast<char>(bad[pos] + 1);
  return bad;
}

/// The report of a single network: the mail it sent must hold exactly what was logged.
inline void expectMailedReport(const Station& s, const RunResult& r, const std::string& network,
                               const std::string& holds) {
  auto mails = s.mails();
  ASSERT_EQ(mails.size(), 1u) << r.out << r.err;
  EXPECT_EQ(mails[0].subject.rfind("nodelist-update: " + network + ": ", 0), 0u)
      << mails[0].subject;
  EXPECT_EQ(mails[0].body, r.out);
  EXPECT_TRUE(contains(mails[0].body, holds)) << mails[0].body;
}

}  // namespace vostrand::test
