#include "run/plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "calendar/calendar.h"
#include "calendar/probe.h"
#include "listio/checklist.h"
#include "merge/merge_context.h"
#include "platform/console.h"
#include "platform/names.h"
#include "platform/output.h"
#include "run/settings.h"
#include "run/unpack.h"

namespace vostrand {

UpdatePlan plan;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

/// The extension of a name: what follows its last '.', or nullptr when it has none.
const char* extensionOf(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? nullptr : name.c_str() + dot + 1;
}

/// A decimal number read up to the first non-digit.
unsigned readNumber(const char* p) {
  unsigned n = 0;
  while (isDigit(*p) && n < 100000) n = n * 10 + static_cast<unsigned>(*p++ - '0');
  return n;
}

/// The day number 1..366 spelt by a name's three-digit extension, or 0 when it has none.
unsigned dayExtension(const std::string& name) {
  const char* ext = extensionOf(name);
  if (!ext || !isDigit(ext[0]) || !isDigit(ext[1]) || !isDigit(ext[2])) return 0;
  const unsigned n = readNumber(ext);
  return n <= 366 ? n : 0;
}

/// The slot whose day number satisfies `fits`, searched from the newest down; -1 if none.
template <typename Fits>
int findSlot(Fits fits) {
  for (int i = calendar.slotCount - 1; i >= 0; --i)
    if (fits(calendar.slots[i].dayNumber)) return i;
  return -1;
}

bool hasDifference(const IssueSlot& s) { return s.hasDiff == 1 || s.diffSource != 0; }

void scanLists() {
  for (const auto& name : scanMatching("", settings.listBase)) {
    const unsigned n = dayExtension(name);
    if (n == 0) continue;
    checkInterrupt();
    int wd = probeFirstLine(name, kProbeList);
    if (wd < 0) endRun(3);
    if (plan.weekday == -1) {
      plan.weekday = wd;
      buildCalendar(wd);
    } else if (wd != plan.weekday) {
      say("Weekday mismatch in %s\n", name.c_str());
      endRun(3);
    }
    int slot = findSlot([n](int d) { return d == static_cast<int>(n); });
    if (slot < 0) {
      say("%s numbered %u is unknown\n", weekdayNames[plan.weekday], n);
      endRun(3);
    }
    calendar.slots[slot].hasList = 1;
    if (slot > plan.newestSlot) plan.newestSlot = slot;
  }
}

void scanPackedDiffs() {
  for (const auto& name : scanMatching(settings.diffDir, settings.diffBase)) {
    const char* ext = extensionOf(name);
    if (!ext || !isLetter(ext[0]) || !isDigit(ext[1]) || !isDigit(ext[2])) continue;
    int n = static_cast<int>(readNumber(ext + 1));
    int slot = findSlot([n](int d) { return d % 100 == n; });
    if (slot < 0) {
      say("Misdated %s%s\n", settings.diffDir.c_str(), name.c_str());
      continue;
    }
    calendar.slots[slot].diffSource = static_cast<uint8_t>(ext[0]);
    calendar.slots[slot].packedLetter = static_cast<uint8_t>(ext[0]);
  }
}

void scanUnpackedDiffs() {
  for (const auto& name : scanMatching("", settings.diffBase)) {
    const unsigned n = dayExtension(name);
    if (n == 0) continue;
    int slot = findSlot([n](int d) { return d == static_cast<int>(n); });
    if (slot < 0) {
      say("Misdated %s\n", name.c_str());
      endRun(4);
    }
    checkInterrupt();
    int wd = probeFirstLine(name, kProbeDiff);
    if (wd < 0) endRun(4);
    if (wd != plan.weekday) {
      say("Weekday mismatch on %s\n", name.c_str());
      endRun(4);
    }
    calendar.slots[slot].hasDiff = 1;
  }
}

/// The issues from stopSlot up to endSlot that the chain did not reach.
void reportWaiting(int stopSlot, int endSlot) {
  for (int s = stopSlot; s < endSlot; ++s) {
    std::string d = issueName(settings.diffBase, s);
    if (calendar.slots[s].hasDiff == 1)
      say("! %s waiting for %s.%03u\n", d.c_str(), settings.diffBase.c_str(),
          static_cast<unsigned>(calendar.slots[stopSlot].dayNumber));
    else
      say("! Missed %s to make %s.%03u\n", d.c_str(), settings.listBase.c_str(),
          static_cast<unsigned>(calendar.slots[endSlot - 1].dayNumber));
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

void planUpdate() {
  plan = UpdatePlan{};
  scanLists();
  if (plan.newestSlot == -1) {
    say("No %s was found\n", settings.listBase.c_str());
    endRun(2);
  }
  const IssueSlot& newest = calendar.slots[plan.newestSlot];
  std::string listName = issueName(settings.listBase, plan.newestSlot);
  say("Old %s-list %s (dated %s %u, %u) is %s\n", weekdayNames[plan.weekday], listName.c_str(),
      monthNames[newest.month], static_cast<unsigned>(newest.day),
      static_cast<unsigned>(newest.yearOffset + 1992), ageText(plan.newestSlot));
  if (settings.checkOnly) checkList(listName);
  if (plan.newestSlot == calendar.slotCount - 1) endRun(1);
  say("\n");

  scanPackedDiffs();
  scanUnpackedDiffs();

  const int freeHandles = countFreeHandles();
  if (freeHandles < 3) endRun(9);

  // One past the newest issue with a difference file.
  int endSlot = plan.newestSlot + 1;
  for (int s = calendar.slotCount - 1; s > plan.newestSlot; --s) {
    if (hasDifference(calendar.slots[s])) {
      endSlot = s + 1;
      break;
    }
  }

  setLevelName(0, listName);
  int s = plan.newestSlot + 1;
  for (;; ++s) {
    if (s >= calendar.slotCount || !hasDifference(calendar.slots[s])) break;
    if (plan.chainLength >= 15 || plan.chainLength >= freeHandles - 2) {
      say("Too many %ss to open, rerun %s second time\n", settings.diffBase.c_str(),
          programName.c_str());
      plan.moreToProcess = true;
      break;
    }
    checkInterrupt();
    if (calendar.slots[s].hasDiff == 0 && !unpackSlot(s)) break;
    ++plan.chainLength;
    setLevelName(plan.chainLength, issueName(settings.diffBase, s));
  }
  checkInterrupt();

  if (!plan.moreToProcess) reportWaiting(s, endSlot);
  if (plan.chainLength == 0) {
    say("Nothing to do\n");
    endRun(1);
  }
}

}  // namespace vostrand
