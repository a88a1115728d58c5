#include "run/plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "listio/probe.h"
#include "listio/text_scan.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/run_exit.h"
#include "run/check_list.h"
#include "run/options.h"
#include "run/run.h"
#include "run/unpack.h"

namespace vostrand {

namespace {

/// The extension of a name that is `base` + "." + something: that something when it is
/// exactly three characters, else nullptr. Every name of a list or difference file has one;
/// other names (an editor's NODELIST.352~, NODELIST.352.bak) are not the program's.
const char* extensionOf(const std::string& name, const std::string& base) {
  return name.size() == base.size() + 4 ? name.c_str() + base.size() + 1 : nullptr;
}

/// Names a folder that cannot be read ("" is the list folder), with the reason.
void sayUnreadable(const std::string& folder, int error) {
  say("Can't read folder %s: %s\n", (folder.empty() ? env().currentDir() : folder).c_str(),
      std::strerror(error));
}

/// The files of a folder named base + "." + anything. When the folder cannot be read, the
/// run ends with `code`, or with the code for want of resources when handles ran out.
std::vector<std::string> scanListFolder(const std::string& base, ExitCode code) {
  int error = 0;
  std::vector<std::string> names = scanMatching("", base, error);
  if (error != 0) {
    sayUnreadable("", error);
    endRun(error == EMFILE || error == ENFILE ? ExitCode::kNoResources : code);
  }
  return names;
}

/// Ends the run for a bad list, noted among the run's findings.
[[noreturn]] void badList(RunState& run, const std::string& name) {
  run.findings.badFiles.push_back(name);
  endRun(ExitCode::kBadList);
}

/// Ends the run for a bad unpacked difference file, noted among the run's findings.
[[noreturn]] void badDiff(RunState& run, const std::string& name) {
  run.findings.badFiles.push_back(name);
  endRun(ExitCode::kBadDiff);
}

void scanLists(RunState& run) {
  UpdatePlan& plan = run.plan;
  const std::string& base = run.settings.listBase;
  for (const auto& name : scanListFolder(base, ExitCode::kNoList)) {
    const unsigned n = dayExtension(name, base);
    if (n == 0) continue;
    checkInterrupt();
    int wd = probeFirstLine(name, ProbeKind::kList, run.settings.ftsCheck);
    if (wd < 0) badList(run, name);
    if (plan.weekday == -1) {
      plan.weekday = wd;
      run.calendar = buildCalendar(wd, env().today());
    } else if (wd != plan.weekday) {
      say("Weekday mismatch in %s\n", name.c_str());
      badList(run, name);
    }
    int slot = run.calendar.slotOfDay(static_cast<int>(n));
    if (slot < 0) {
      say("%s numbered %u is unknown\n", weekdayNames[plan.weekday], n);
      badList(run, name);
    }
    run.calendar.slots[slot].hasList = true;
    if (slot > plan.newestSlot) plan.newestSlot = slot;
  }
}

void scanPackedDiffs(RunState& run) {
  const RunSettings& settings = run.settings;
  int error = 0;
  const std::vector<std::string> names = scanMatching(settings.diffDir, settings.diffBase, error);
  // A mistyped or unreadable folder is named, so that a list going stale has a reason.
  if (error != 0) sayUnreadable(settings.diffDir, error);
  for (const auto& name : names) {
    const int n = packedDigits(name, settings.diffBase);
    if (n < 0) continue;
    int slot = run.calendar.slotOfLastDigits(n);
    if (slot < 0) {
      say("Misdated %s%s\n", settings.diffDir.c_str(), name.c_str());
      run.findings.badFiles.push_back(settings.diffDir + name);
      continue;
    }
    IssueSlot& s = run.calendar.slots[slot];
    s.diffSource = DiffSource::kPacked;
    s.packedLetter = name[settings.diffBase.size() + 1];
  }
}

void scanUnpackedDiffs(RunState& run) {
  const std::string& base = run.settings.diffBase;
  for (const auto& name : scanListFolder(base, ExitCode::kBadDiff)) {
    const unsigned n = dayExtension(name, base);
    if (n == 0) continue;
    int slot = run.calendar.slotOfDay(static_cast<int>(n));
    if (slot < 0) {
      say("Misdated %s\n", name.c_str());
      badDiff(run, name);
    }
    checkInterrupt();
    int wd = probeFirstLine(name, ProbeKind::kDiff, run.settings.ftsCheck);
    if (wd < 0) badDiff(run, name);
    if (wd != run.plan.weekday) {
      say("Weekday mismatch on %s\n", name.c_str());
      badDiff(run, name);
    }
    run.calendar.slots[slot].hasDiff = true;
  }
}

/// The issues from stopSlot up to endSlot that the chain did not reach.
void reportWaiting(RunState& run, int stopSlot, int endSlot) {
  const RunSettings& settings = run.settings;
  const IssueCalendar& calendar = run.calendar;
  for (int s = stopSlot; s < endSlot; ++s) {
    std::string d = calendar.issueName(settings.diffBase, s);
    if (calendar.slots[s].hasDiff) {
      say("! %s waiting for %s.%03u\n", d.c_str(), settings.diffBase.c_str(),
          static_cast<unsigned>(calendar.slots[stopSlot].dayNumber));
      run.findings.waiting.push_back(d);
    } else {
      say("! Missed %s to make %s.%03u\n", d.c_str(), settings.listBase.c_str(),
          static_cast<unsigned>(calendar.slots[endSlot - 1].dayNumber));
      run.findings.missing.push_back(d);
    }
  }
}

/// How many files can still be opened, at most 60.
int countFreeHandles() {
  std::vector<int> opened;
  while (opened.size() < 60) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    opened.push_back(fd);
  }
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) ::close(*it);
  return static_cast<int>(opened.size());
}

}  // namespace

std::string findNewestList(RunState& run) {
  run.plan = UpdatePlan{};
  scanLists(run);
  if (run.plan.newestSlot == -1) {
    say("No %s was found\n", run.settings.listBase.c_str());
    endRun(ExitCode::kNoList);
  }
  return run.calendar.issueName(run.settings.listBase, run.plan.newestSlot);
}

unsigned dayExtension(const std::string& name, const std::string& base) {
  const char* ext = extensionOf(name, base);
  if (!ext || !isDigit(ext[0]) || !isDigit(ext[1]) || !isDigit(ext[2])) return 0;
  const int64_t n = readDecimal(ext);
  return n <= 366 ? static_cast<unsigned>(n) : 0;
}

int packedDigits(const std::string& name, const std::string& base) {
  const char* ext = extensionOf(name, base);
  if (!ext || !isLetter(ext[0]) || !isDigit(ext[1]) || !isDigit(ext[2])) return -1;
  return (ext[1] - '0') * 10 + (ext[2] - '0');
}

void planUpdate(RunState& run) {
  const RunSettings& settings = run.settings;
  const IssueCalendar& calendar = run.calendar;
  UpdatePlan& plan = run.plan;
  const std::string listName = findNewestList(run);
  const IssueSlot& newest = calendar.slots[plan.newestSlot];
  say("Old %s-list %s (dated %s %u, %u) is %s\n", weekdayNames[plan.weekday], listName.c_str(),
      monthNames[newest.month], static_cast<unsigned>(newest.day),
      static_cast<unsigned>(newest.yearOffset + 1992), calendar.ageText(plan.newestSlot).c_str());
  if (settings.checkOnly) checkList(listName, settings.ftsCheck);
  if (plan.newestSlot == calendar.newest()) endRun(ExitCode::kNothingChanged);
  say("\n");

  scanPackedDiffs(run);
  scanUnpackedDiffs(run);

  // The terminal a pass draws on is opened now, so that the count leaves out its handle.
  terminalHandle();
  const int freeHandles = countFreeHandles();
  if (freeHandles < 3) endRun(ExitCode::kNoResources);

  // One past the newest issue with a difference file.
  int endSlot = plan.newestSlot + 1;
  for (int s = calendar.newest(); s > plan.newestSlot; --s) {
    if (calendar.slots[s].hasDifference()) {
      endSlot = s + 1;
      break;
    }
  }

  run.merge.setLevelName(0, listName);
  int s = plan.newestSlot + 1;
  for (;; ++s) {
    if (s > calendar.newest() || !calendar.slots[s].hasDifference()) break;
    if (plan.chainLength >= 15 || plan.chainLength >= freeHandles - 2) {
      say("Too many %ss to open, rerun %s second time\n", settings.diffBase.c_str(),
          programName().c_str());
      plan.moreToProcess = true;
      break;
    }
    checkInterrupt();
    if (!calendar.slots[s].hasDiff && !unpackSlot(run, s)) {
      run.findings.badFiles.push_back(packedName(settings, calendar.slots[s]));
      break;
    }
    ++plan.chainLength;
    run.merge.setLevelName(plan.chainLength, calendar.issueName(settings.diffBase, s));
  }
  checkInterrupt();

  if (!plan.moreToProcess) reportWaiting(run, s, endSlot);
  if (plan.chainLength == 0) {
    say("Nothing to do\n");
    endRun(ExitCode::kNothingChanged);
  }
}

}  // namespace vostrand
