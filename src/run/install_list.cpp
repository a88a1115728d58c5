#include "run/install_list.h"

#include <vector>

#include "calendar/calendar.h"
#include "listio/linefile.h"
#include "merge/apply_pass.h"
#include "merge/merge_context.h"
#include "platform/archive.h"
#include "platform/names.h"
#include "run/apply_loop.h"
#include "run/plan.h"
#include "run/settings.h"

namespace vostrand {

namespace {

/// Deletes the files `base`.nnn of the current folder whose issue is older than slot
/// `newest` (or, with `upTo`, not newer).
void deleteSuperseded(const IssueCalendar& calendar, const std::string& base, int newest, bool upTo,
                      const std::string& keep) {
  int error = 0;
  for (const auto& name : scanMatching("", base, error)) {
    const unsigned day = dayExtension(name, base);
    const int slot = day ? calendar.slotOfDay(static_cast<int>(day)) : -1;
    if (slot < 0 || name == keep) continue;
    if (slot < newest || (upTo && slot == newest)) deleteSuperfluous(name);
  }
}

/// Writes beside `source` a difference file that turns it into itself: its head line, then
/// one command that copies all its lines. Its name, or "" when it cannot be written.
std::string copyingDiff(const std::string& source) {
  LineFilePtr list = lfOpen(source, 120);
  if (!list) return "";
  uint32_t length = 0;
  const char* line = lfReadLine(list.get(), length);
  if (!line) return "";
  const std::string head(line, length);
  uint64_t lines = 1;
  while (lfReadLine(list.get(), length)) ++lines;
  list.reset();
  const std::string name = source + ".copy";
  LineFilePtr diff = lfCreateNew(name, 8);
  if (!diff) return "";
  const bool ok = lfWriteLine(diff.get(), head.c_str()) >= 0 &&
                  lfWriteLine(diff.get(), ("C" + std::to_string(lines)).c_str()) >= 0;
  if (lfClose(std::move(diff)) < 0 || !ok) {
    removeFile(name);
    return "";
  }
  return name;
}

}  // namespace

bool installCompleteList(const RunSettings& settings, const std::string& source,
                         const std::string& target, int weekday, const Date& today) {
  // The one pass that writes new lists, over a difference file that copies the whole list:
  // it cuts by -o, writes under a hidden name with a list's mode, syncs and renames.
  const std::string diff = copyingDiff(source);
  if (diff.empty()) return false;
  MergeContext merge;
  merge.setLevelName(0, source);
  merge.setLevelName(1, diff);
  merge.setLevelName(-1, target);
  PassOptions options = settings.passOptions();
  // The list was checked on its own; a copy carries no CRC of its own to verify.
  options.crcCheck = false;
  const bool written = applyPass(merge, 1, options).kind == PassResult::Kind::kWritten;
  removeFile(diff);
  if (!written) return false;
  if (!syncBeforeDeleting(!settings.killNothing) || settings.killNothing) return true;
  const IssueCalendar calendar = buildCalendar(weekday, today);
  const unsigned day = dayExtension(target, settings.listBase);
  const int slot = day ? calendar.slotOfDay(static_cast<int>(day)) : -1;
  if (slot < 0) return true;
  deleteSuperseded(calendar, settings.listBase, slot, false, basePart(resolveName(target)));
  deleteSuperseded(calendar, settings.diffBase, slot, true, "");
  return true;
}

}  // namespace vostrand
