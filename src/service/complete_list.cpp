#include "service/complete_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "calendar/calendar.h"
#include "listio/text_scan.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "run/install_list.h"
#include "run/options.h"
#include "run/plan.h"
#include "service/child.h"
#include "service/config.h"
#include "service/files.h"
#include "service/member.h"
#include "service/network.h"
#include "service/record.h"
#include "service/report.h"

namespace vostrand {

namespace {

/// No complete list, packed or unpacked, and no member of one may be larger.
constexpr long long kListLimit = 64ll << 20;

/// A complete list of the inbound, by its name.
struct Candidate {
  std::string name;  ///< as found
  std::string path;  ///< in the inbound
  bool packed = false;
  unsigned day = 0;    ///< the issue's day number, by the name (and the calendar)
  int slot = -1;       ///< its slot in the lists' calendar; -1 when not known
  std::string member;  ///< LIST.nnn, the list it holds
};

/// The most recent day number not after today whose last two digits are `dd`.
unsigned recentDay(unsigned dd, const Date& today) {
  int doy = dayOfYear(today.year, today.month, today.day);
  for (int back = 0; back < 400; ++back) {
    int d = doy - back;
    if (d < 1) d += 365 + isLeapYear(today.year - 1);
    if (d >= 1 && d <= 366 && static_cast<unsigned>(d) % 100 == dd) return static_cast<unsigned>(d);
  }
  return dd;
}

/// The complete lists of the inbound, each with its issue by name, newest first.
std::vector<Candidate> candidates(const NetworkConfig& c, const RunOutcome& now) {
  const std::string dir = c.arrivalFolder();
  int error = 0;
  const std::vector<std::string> names = scanMatching(dir + "/", c.listBase, error);
  const Date today = env().today();
  IssueCalendar calendar;
  if (now.weekday >= 0) calendar = buildCalendar(now.weekday, today);
  std::vector<Candidate> out;
  for (const auto& n : names) {
    Candidate k;
    k.name = n;
    k.path = dir + "/" + n;
    if (const int dd = packedDigits(n, c.listBase); dd >= 0) {
      k.packed = true;
      // Its issue by the lists' calendar when there is one, else by today's date.
      const int slot = calendar.slotOfLastDigits(dd);
      k.day = slot >= 0 ? static_cast<unsigned>(calendar.slots[slot].dayNumber)
                        : recentDay(static_cast<unsigned>(dd), today);
    } else {
      // Without an inbound the lists of the folder are its own.
      if (c.inbound.empty()) continue;
      k.day = dayExtension(n, c.listBase);
      if (k.day == 0) continue;
    }
    // No slot when the lists' weekday is unknown: the calendar is empty then.
    k.slot = calendar.slotOfDay(static_cast<int>(k.day));
    k.member = issueFileName(c.listBase, static_cast<int>(k.day));
    out.push_back(k);
  }
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    return a.slot != b.slot ? a.slot > b.slot : a.name < b.name;
  });
  return out;
}

/// The slot of the list the run left, in the calendar of the lists; -1 when unknown.
int currentSlot(const RunOutcome& now) {
  if (now.weekday < 0 || now.weeksAfter < 0) return -1;
  return buildCalendar(now.weekday, env().today()).newest() - now.weeksAfter;
}

/// The name the new list takes: the letter case of the list it continues.
std::string targetName(const Candidate& k, const RunOutcome& now) {
  return now.listAfter.empty() ? k.member : followCase(k.member, now.listAfter);
}

/// The settings of the program's command line for this network.
RunSettings settingsOf(const std::vector<std::string>& args) {
  std::vector<std::string> words{"vostrand"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  try {
    return readCommandLine(static_cast<int>(words.size()), argv.data());
  } catch (const RunExit&) {
    return RunSettings{};
  }
}

/// Copies the inbound's file, opened once and never through a link, into `to`; its device
/// and inode in `id`.
bool copyInbound(const std::string& from, const std::string& to, std::string& id,
                 std::string& why) {
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    why = formatText("cannot copy %s to %s: %s", from.c_str(), to.c_str(), std::strerror(errno));
    return false;
  }
  // Whatever the name stands for by now: a FIFO or a device is never waited on or read.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kListLimit) {
    if (in < 0)
      why = formatText("cannot open %s: %s", from.c_str(), std::strerror(errno));
    else if (!S_ISREG(st.st_mode))
      why = from + " is no ordinary file";
    else
      why = formatText("%s is larger than %lld bytes", from.c_str(), kListLimit);
    if (in >= 0) ::close(in);
    ::close(out);
    return false;
  }
  id = formatText("%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
  bool ok = true;
  char buf[65536];
  long long total = 0;
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = formatText("cannot read %s: %s", from.c_str(), std::strerror(errno));
      ok = false;
    }
    if (n <= 0) break;
    total += n;
    if (total > kListLimit) {
      why = formatText("%s is larger than %lld bytes", from.c_str(), kListLimit);
      ok = false;
      break;
    }
    if (!writeAll(out, buf, static_cast<size_t>(n))) {
      why = formatText("cannot copy %s to %s: %s", from.c_str(), to.c_str(), std::strerror(errno));
      ok = false;
    }
  }
  if (::close(out) != 0 && ok) {
    why = formatText("cannot copy %s to %s: %s", from.c_str(), to.c_str(), std::strerror(errno));
    ok = false;
  }
  ::close(in);
  return ok;
}

/// Whether the first line of a list names `date` as its issue ("December 18, 2026").
bool headNames(const std::string& path, const std::string& date) {
  char buf[256];
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return false;
  std::string head(buf, static_cast<size_t>(n));
  head = head.substr(0, head.find_first_of("\r\n"));
  return head.find(date) != std::string::npos;
}

std::string dateText(const Date& d) {
  return formatText("%s %d, %d", monthNames[d.month], d.day, d.year);
}

/// What checking one complete list gave.
struct Checked {
  bool ran = false;
  RunOutcome check;    ///< the record of the program's -c
  std::string list;    ///< the checked list, in the private folder
  std::string folder;  ///< the private folder, to remove
  std::string id;      ///< device and inode of the inbound's file
  bool headOk = false;
  std::string why;  ///< when it could not be checked
};

/// Copies, unpacks and checks one complete list in a child process in the list folder.
Checked check(const Candidate& k, const std::string& target, const NetworkConfig& c,
              Report& report) {
  Checked out;
  const ChildResult r = runInChild(c.folder, [&](std::string& record) {
    becomeProgram(c);
    // A signal is noted, and passed on to a running unpacker, as in a run of the program.
    SignalHandlers handlers;
    const std::string folder = env().makePrivateFolder(".vostrand-check.");
    if (folder.empty()) {
      std::printf("nodelist-update: cannot make a private folder in %s: %s\n", c.folder.c_str(),
                  std::strerror(errno));
      return 1;
    }
    const std::string base = env().currentDir() + "/" + folder;
    recordNow("folder " + escapeText(base) + "\n");
    std::string why, id;
    // The copy keeps the name's extension, which some unpackers need to see an archive.
    const std::string copy = base + "/" + k.name;
    if (!copyInbound(k.path, copy, id, why)) {
      record += "why " + escapeText(why) + "\n";
      return 1;
    }
    record += "id " + id + "\n";
    const std::string listDir = base + "/list";
    const std::string checked = listDir + "/" + target;
    if (::mkdir(listDir.c_str(), 0700) != 0) {
      record +=
          "why " +
          escapeText(formatText("cannot make %s: %s", listDir.c_str(), std::strerror(errno))) +
          "\n";
      return 1;
    }
    std::string member = copy;
    if (k.packed) {
      const std::string into = base + "/unpack";
      ::mkdir(into.c_str(), 0700);
      const MemberResult m = unpackListMember(copy, k.member, into, kListLimit);
      if (pendingSignal()) return 1;
      if (!m.ok) {
        record += "why " + escapeText(m.why) + "\n";
        return 1;
      }
      member = m.path;
    }
    if (::rename(member.c_str(), checked.c_str()) != 0) {
      record += "why " +
                escapeText(formatText("cannot move %s to %s: %s", member.c_str(), checked.c_str(),
                                      std::strerror(errno))) +
                "\n";
      return 1;
    }
    if (::chdir(listDir.c_str()) != 0) return 1;
    RunOutcome o;
    runProgramCode(c, {"-c", c.listBase}, o);
    record += "checked " + escapeText(checked) + "\n";
    if (o.listDate.year > 0 && headNames(checked, dateText(o.listDate))) record += "head ok\n";
    record += encodeOutcome(o);
    return 0;
  });
  report.raw(r.output);
  if (!r.started) {
    out.why = r.failure;
    return out;
  }
  std::istringstream in(r.record);
  std::string line;
  while (std::getline(in, line)) {
    const size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp),
                      value = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "folder") out.folder = unescapeText(value);
    if (key == "why") out.why = unescapeText(value);
    if (key == "id") out.id = value;
    if (key == "checked") out.list = unescapeText(value);
    if (key == "head") out.headOk = true;
  }
  const size_t at = r.record.find("record 1\n");
  out.ran = at != std::string::npos && decodeOutcome(r.record.substr(at), out.check);
  if (!out.ran && out.why.empty())
    out.why = formatText("the check of %s ended with exit code %d", k.name.c_str(), r.status);
  return out;
}

/// Deletes the inbound's file when it is still the one that was checked.
bool deleteSame(const std::string& path, const std::string& id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!id.empty() && id != formatText("%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                                      static_cast<unsigned long long>(st.st_ino)))
    return false;
  return ::unlink(path.c_str()) == 0;
}

/// Deletes a complete list no newer than the list (-k).
void deleteNoNewer(const Candidate& k, const RunOutcome& now, Report& report) {
  if (deleteSame(k.path, ""))
    report.note("deleted " + k.path + ", a complete list no newer than " + now.listAfter);
}

/// Installs the checked list in a child process in the list folder, under its lock; the
/// pass's lines go into the report.
bool install(const Checked& ok, const std::string& target, const NetworkConfig& c,
             const std::vector<std::string>& args, int weekday, Report& report) {
  const ChildResult r = runInChild(c.folder, [&](std::string&) {
    becomeProgram(c);
    const int lock = env().lockFolder("");
    const RunSettings settings = settingsOf(args);
    const bool done = installCompleteList(settings, ok.list, target, weekday, env().today());
    if (lock >= 0) env().close(lock);
    return done ? 0 : 1;
  });
  report.raw(r.output);
  if (!r.started) report.note(r.failure);
  return r.started && r.status == 0;
}

}  // namespace

std::vector<std::string> inboundFiles(const NetworkConfig& c) {
  std::vector<std::string> out;
  const std::string dir = c.arrivalFolder();
  for (const std::string& base : {c.diffBase, c.listBase}) {
    int error = 0;
    for (const auto& n : scanMatching(dir + "/", base, error)) {
      if (n.size() != base.size() + 4) continue;
      const char* ext = n.c_str() + base.size() + 1;
      const bool packed = isLetter(ext[0]) && isDigit(ext[1]) && isDigit(ext[2]);
      const bool plain = isDigit(ext[0]) && isDigit(ext[1]) && isDigit(ext[2]);
      // The list folder's own lists and difference files are not arrivals.
      if (packed || (plain && !c.inbound.empty() && base == c.listBase)) out.push_back(n);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> waitingFiles(const NetworkConfig& c, const RunOutcome& now) {
  const int current = currentSlot(now);
  if (current < 0) return inboundFiles(c);
  const IssueCalendar calendar = buildCalendar(now.weekday, env().today());
  std::vector<std::string> out;
  for (const auto& n : inboundFiles(c)) {
    const char* ext = n.c_str() + n.size() - 3;
    const int slot = isLetter(ext[0])
                         ? calendar.slotOfLastDigits((ext[1] - '0') * 10 + ext[2] - '0')
                         : calendar.slotOfDay(std::atoi(ext));
    if (slot < 0 || slot > current) out.push_back(n);
  }
  return out;
}

void pruneCompleteLists(const CompleteListScene& scene, Report& report) {
  const NetworkConfig& c = scene.config;
  const int current = currentSlot(scene.now);
  if (!c.killPacked || c.killNothing || current < 0) return;
  for (const Candidate& k : candidates(c, scene.now))
    if (k.slot >= 0 && k.slot <= current && !scene.arriving.count(k.name))
      deleteNoNewer(k, scene.now, report);
}

bool useCompleteLists(const CompleteListScene& scene, Report& report,
                      std::vector<std::string>& badLists) {
  const NetworkConfig& c = scene.config;
  const RunOutcome& now = scene.now;
  const int current = currentSlot(now);
  const bool prune = c.killPacked && !c.killNothing;
  bool found = false;
  Checked best;
  std::string bestTarget, bestSource;
  int bestWeeks = now.weeksAfter;
  for (const Candidate& k : candidates(c, now)) {
    if (scene.arriving.count(k.name)) {
      report.note(k.path + " is still arriving; it is not checked yet");
      continue;
    }
    // By its name, a complete list of an issue not after the list's is no use.
    if (current >= 0 && k.slot >= 0 && k.slot <= current) {
      if (prune)
        deleteNoNewer(k, now, report);
      else
        report.note(k.member + " from " + k.name + " is not newer than " + now.listAfter +
                    "; left alone");
      continue;
    }
    report.note("found the complete list " + k.path);
    const std::string target = targetName(k, now);
    Checked got = check(k, target, c, report);
    bool bad = false;
    auto drop = [&] {
      if (bad) badLists.push_back(k.path);
      if (!got.folder.empty()) env().removeTree(got.folder);
    };
    const std::string shown = k.member + " from " + k.name;
    if (forwardedSignal()) {
      drop();
      if (found) env().removeTree(best.folder);
      return false;
    }
    if (!got.ran) {
      report.note(got.why.empty() ? "cannot check " + k.path : got.why);
      bad = true;
      drop();
      continue;
    }
    const RunOutcome& o = got.check;
    if (o.listBefore.empty() || o.weeksBefore < 0) {
      report.note(shown + " is not an issue of the last year; not installed");
      bad = true;
    } else if (now.weekday >= 0 && o.weekday != now.weekday) {
      report.note(formatText("%s is a %s list, the folder's are %s lists; not installed",
                             shown.c_str(), weekdayNames[o.weekday], weekdayNames[now.weekday]));
      bad = true;
    } else if (bestWeeks >= 0 && o.weeksBefore >= bestWeeks) {
      if (prune && current >= 0 && o.weeksBefore >= now.weeksAfter)
        deleteNoNewer(k, now, report);
      else
        report.note(shown + " is not newer than " +
                    (found ? best.list.substr(best.list.rfind('/') + 1) : now.listAfter) +
                    "; left alone");
    } else if (o.code != ExitCode::kSuccess) {
      report.note(shown + " failed the check; not installed");
      bad = true;
    } else if (!got.headOk) {
      report.note("the head line of " + shown + " does not name " + dateText(o.listDate) +
                  "; not installed");
      bad = true;
    } else {
      if (found) env().removeTree(best.folder);
      best = got;
      bestTarget = target;
      bestSource = k.path;
      bestWeeks = o.weeksBefore;
      found = true;
      continue;
    }
    drop();
  }
  if (!found) {
    if (badLists.empty())
      report.note("no complete list newer than " +
                  (now.listAfter.empty() ? std::string("none") : now.listAfter) + " in " +
                  c.arrivalFolder());
    return false;
  }
  report.note("installing " + bestTarget + " from " + bestSource);
  const bool done = install(best, bestTarget, c, scene.args, best.check.weekday, report);
  env().removeTree(best.folder);
  if (!done) {
    report.note("cannot install " + bestTarget + " into " + c.folder);
    return false;
  }
  report.note("installed " + bestTarget + " from " + bestSource);
  if (prune && deleteSame(bestSource, best.id)) report.note("deleted " + bestSource);
  return true;
}

}  // namespace vostrand
