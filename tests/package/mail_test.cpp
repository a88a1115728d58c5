// Mail that arrives: Debian's real bsd-mailx and exim4 deliver the report into the sysop's
// mailbox, with the service part run under no-new-privs as its unit runs it, and the mail
// sent from outside that sandbox as the mail unit sends it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "package/station.h"

namespace vostrand::test {
namespace {

/// A user of the machine for the length of a test, with a home and a mailbox that go with it,
/// and no mail of it left in exim's queue.
class MailUser {
 public:
  explicit MailUser(const std::string& home)
      : name_("vostrandmail" + std::to_string(::getpid() % 100000)) {
    shell("useradd --system --home-dir " + shQuoted(home) + " --shell /usr/sbin/nologin " + name_);
  }
  ~MailUser() {
    // Messages still queued for the user (a delivery that failed) are removed by their ids.
    std::system(("exim4 -bp 2>/dev/null | awk -v u=" + name_ +
                 " '/^ *[0-9]/ { id = $3 } index($0, u \"@\") { print id }' | xargs -r exim4 -Mrm "
                 ">/dev/null 2>&1")
                    .c_str());
    std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
    std::remove(mailbox().c_str());
  }
  const std::string& name() const { return name_; }
  std::string mailbox() const { return "/var/mail/" + name_; }
  const passwd* entry() const { return ::getpwnam(name_.c_str()); }

  /// The mailbox once it holds `text`; what it holds after a minute otherwise.
  std::string waitFor(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string box;
    while ((box = readFile(mailbox()), !contains(box, text)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return box;
  }

 private:
  std::string name_;
};

/// The capability bounding set of the mail unit as installed, in setpriv's form.
std::string mailUnitBoundingSet() {
  const std::string unit =
      readFile(packageRoot() + "/usr/lib/systemd/system/vostrand-mail@.service");
  std::smatch m;
  if (!std::regex_search(unit, m, std::regex("\nCapabilityBoundingSet=([^\n]*)"))) return "";
  std::string set = "-all";
  std::istringstream in(m[1].str());
  for (std::string cap; in >> cap;) {
    std::transform(cap.begin(), cap.end(), cap.begin(), ::tolower);
    set += ",+" + cap.substr(cap.rfind("cap_", 0) == 0 ? 4 : 0);
  }
  return set;
}

TEST(Mail, ArrivesThroughEximFromOutsideTheSandbox) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a user with a mailbox";
  if (!fileExists("/usr/sbin/exim4") || !fileExists("/usr/bin/bsd-mailx"))
    GTEST_SKIP() << "exim4 and bsd-mailx are not installed (sh scripts/deps.sh)";
  const MachineLock machine;
  Station s;
  MailUser sysop(s.dir.path());
  ASSERT_NE(sysop.entry(), nullptr);
  const std::string lists = s.dir.file("lists");
  fs::create_directories(lists);
  writeFile(lists + "/" + listName(1), listOf(1));  // three weeks old: mailed
  // The default mail command, to the sysop.
  writeFile(s.etc + "/fidonet.conf", "folder=" + lists + "\nsysop=" + sysop.name() + "\n");

  // Mailed from inside the sandbox, exim cannot queue it.
  auto r = s.runAs(*sysop.entry(), {"fidonet"}, true, s.dir.file("state-direct"));
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;

  // The unit's way: the service saves the mail, the mail unit sends it outside the sandbox.
  r = s.runAs(*sysop.entry(), {"--save-mail", "fidonet"}, true);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string report = r.out;
  // The mail unit's capabilities are enough for exim to queue and deliver it.
  const std::string boundingSet = mailUnitBoundingSet();
  ASSERT_FALSE(boundingSet.empty());
  r = s.runAs(*sysop.entry(), {"--send-mail", "fidonet"}, false, "", boundingSet);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(listFolder(s.dir.file("state/fidonet/outbox")), std::vector<std::string>{});

  const std::string subject = "Subject: nodelist-update: fidonet: the nodelist is not current";
  const std::string box = sysop.waitFor(subject);
  EXPECT_TRUE(contains(box, subject)) << box;
  EXPECT_TRUE(contains(box, report.substr(report.find('\n') + 1))) << box;
}

}  // namespace
}  // namespace vostrand::test
