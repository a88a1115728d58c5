#include "run/apply_loop.h"

#include <string>

#include "calendar/calendar.h"
#include "merge/apply_pass.h"
#include "platform/archive.h"
#include "platform/output.h"
#include "platform/run_exit.h"
#include "run/run.h"
#include "run/unpack.h"

namespace vostrand {

namespace {

/// The clean-up's plain delete, of every ordinary file of the name in any letter case; its
/// result is not looked at.
void plainDelete(const std::string& name) { removeFile(name); }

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
    if (i != targetSlot && slot.hasList) plainDelete(run.calendar.issueName(settings.listBase, i));
    if (slot.hasDiff) plainDelete(run.calendar.issueName(settings.diffBase, i));
    if (settings.killPacked && slot.diffSource != DiffSource::kNone)
      plainDelete(packedName(settings, slot));
  }
}

}  // namespace

void deleteUnpacked(const RunState& run) {
  if (run.settings.leaveUnpacked) return;
  for (int i = run.calendar.newest(); i >= 0; --i)
    if (run.calendar.slots[i].diffSource == DiffSource::kUnpacked)
      plainDelete(run.calendar.issueName(run.settings.diffBase, i));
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
    announcePass(run, passLength, targetSlot);
    result = applyPass(run.merge, passLength, settings.passOptions());
    // The old list is a cut list: its CRC is not the full list's, in this pass or the next.
    if (result.cutSeen) settings.crcCheck = false;
    if (result.kind != PassResult::Kind::kBlame || result.level < 2) break;
    run.findings.badFiles.push_back(run.merge.levels[result.level].name);
    ++retries;
    passLength = result.level - 1;
  }

  if (result.kind != PassResult::Kind::kWritten) {
    if (result.kind == PassResult::Kind::kBlame)
      run.findings.badFiles.push_back(run.merge.levels[result.level].name);
    run.findings.passFailed = true;
    say("Nothing can be done\n");
    deleteUnpacked(run);
    endRun(ExitCode::kNothingChanged);
  }

  run.plan.targetSlot = targetSlot;
  if (!settings.killNothing) {
    if (retries > 0)
      say("Some %s(s) discarded, inspect manually\n", settings.diffBase.c_str());
    else if (run.plan.moreToProcess)
      say("Please run again to process more %ss\n", settings.diffBase.c_str());
    cleanUp(run, targetSlot);
  }
  endRun(retries > 0              ? ExitCode::kLeftOut
         : run.plan.moreToProcess ? ExitCode::kRunAgain
                                  : ExitCode::kSuccess);
}

}  // namespace vostrand
