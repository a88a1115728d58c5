#include "run/apply_loop.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "calendar/calendar.h"
#include "merge/apply_pass.h"
#include "platform/archive.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/run_exit.h"
#include "run/run.h"
#include "run/unpack.h"

namespace vostrand {

namespace {

/// Ends the run before a pass when something other than an ordinary file stands at the new
/// list's name: no rename may replace a link, a FIFO or a folder.
void requireFileAtListName(RunState& run) {
  const std::string target = newListName(run.merge);
  const FileKind there = env().kindOf(target);
  if (there == FileKind::kMissing || there == FileKind::kRegular) return;
  say("%s is %s, not a list file: nothing is written\n", target.c_str(), kindText(there));
  deleteUnpacked(run);
  endRun(ExitCode::kBadList);
}

void announcePass(const RunState& run, int passLength, int targetSlot) {
  say("Creating %s (%s) using %s%s.", run.merge.outputName.c_str(),
      run.calendar.ageText(targetSlot).c_str(), run.settings.diffBase.c_str(),
      passLength != 1 ? "s" : "");
  for (int k = 1; k <= passLength; ++k)
    say("%03u%s", static_cast<unsigned>(run.calendar.slots[run.plan.newestSlot + k].dayNumber),
        k < passLength ? "," : "");
  say("\n");
}

void cleanUp(const RunState& run, int targetSlot) {
  const RunSettings& settings = run.settings;
  for (int i = targetSlot; i >= 0; --i) {
    const IssueSlot& slot = run.calendar.slots[i];
    if (i != targetSlot && slot.hasList)
      deleteSuperfluous(run.calendar.issueName(settings.listBase, i));
    if (slot.hasDiff) deleteSuperfluous(run.calendar.issueName(settings.diffBase, i));
    if (settings.killPacked && slot.diffSource != DiffSource::kNone)
      deleteSuperfluous(packedName(settings, slot));
  }
}

}  // namespace

bool syncBeforeDeleting(bool deleting) {
  if (env().syncFolder("") == 0) return true;
  const int error = errno;
  say("Can't sync folder %s: %s\n", env().currentDir().c_str(), std::strerror(error));
  if (deleting) say("The files the new list makes superfluous are kept\n");
  return false;
}

void deleteSuperfluous(const std::string& name) {
  if (int error = removeFile(name))
    say("Can't delete %s: %s\n", name.c_str(), std::strerror(error));
}

void deleteUnpacked(const RunState& run) {
  if (run.settings.leaveUnpacked) return;
  for (int i = run.calendar.newest(); i >= 0; --i)
    if (run.calendar.slots[i].diffSource == DiffSource::kUnpacked)
      deleteSuperfluous(run.calendar.issueName(run.settings.diffBase, i));
}

void applyChain(RunState& run) {
  RunSettings& settings = run.settings;
  int passLength = run.plan.chainLength;
  int retries = 0;
  int targetSlot;
  PassResult result;
  for (;;) {
    targetSlot = run.plan.newestSlot + passLength;
    run.merge.setLevelName(-1, run.calendar.issueName(settings.listBase, targetSlot));
    requireFileAtListName(run);
    announcePass(run, passLength, targetSlot);
    result = applyPass(run.merge, passLength, settings.passOptions());
    // The old list is a cut list: its CRC is not the full list's, in this pass or the next.
    if (result.cutSeen) settings.crcCheck = false;
    if (result.kind != PassResult::Kind::kBlame) break;
    // A level below the top that is blamed gets a pass of its own first: a bad file above it
    // (one cut short, say) makes its check fail too. Only a blamed top level is left out.
    if (result.level < passLength) {
      // The files above it are left out; the top one is the likely culprit.
      run.findings.badFiles.push_back(run.merge.levels[passLength].name);
      passLength = result.level;
    } else if (result.level >= 2) {
      run.findings.badFiles.push_back(run.merge.levels[result.level].name);
      passLength = result.level - 1;
    } else {
      break;
    }
    ++retries;
  }

  if (result.kind != PassResult::Kind::kWritten) {
    if (result.kind == PassResult::Kind::kBlame)
      run.findings.badFiles.push_back(run.merge.levels[result.level].name);
    run.findings.passFailed = true;
    say("Nothing can be done\n");
    deleteUnpacked(run);
    endRun(ExitCode::kNothingChanged);
  }

  const bool synced = syncBeforeDeleting(!settings.killNothing);
  run.plan.targetSlot = targetSlot;
  if (!settings.killNothing) {
    if (retries > 0)
      say("Some %s(s) discarded, inspect manually\n", settings.diffBase.c_str());
    else if (run.plan.moreToProcess)
      say("Please run again to process more %ss\n", settings.diffBase.c_str());
    if (synced) cleanUp(run, targetSlot);
  }
  endRun(retries > 0              ? ExitCode::kLeftOut
         : run.plan.moreToProcess ? ExitCode::kRunAgain
                                  : ExitCode::kSuccess);
}

}  // namespace vostrand
