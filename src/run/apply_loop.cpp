#include "run/apply_loop.h"

#include <string>

#include "calendar/calendar.h"
#include "merge/apply_pass.h"
#include "merge/merge_context.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "run/plan.h"
#include "run/settings.h"
#include "run/unpack.h"

namespace vostrand {

namespace {

/// The clean-up's plain delete: its result is not looked at.
void plainDelete(const std::string& name) { env().remove(resolveName(name)); }

void announcePass(int passLength, int targetSlot) {
  say("Creating %s (%s) using %s%s.", mergeContext.outputName.c_str(), ageText(targetSlot),
      settings.diffBase.c_str(), passLength != 1 ? "s" : "");
  for (int k = 1; k <= passLength; ++k)
    say("%03u%s", static_cast<unsigned>(calendar.slots[plan.newestSlot + k].dayNumber),
        k < passLength ? "," : "");
  say("\n");
}

void cleanUp(int targetSlot) {
  for (int i = targetSlot; i >= 0; --i) {
    const IssueSlot& slot = calendar.slots[i];
    if (i != targetSlot && slot.hasList == 1) plainDelete(issueName(settings.listBase, i));
    if (slot.hasDiff == 1) plainDelete(issueName(settings.diffBase, i));
    if (settings.killPacked && slot.diffSource != 0) plainDelete(packedName(slot));
  }
}

}  // namespace

void deleteUnpacked() {
  if (settings.leaveUnpacked) return;
  for (int i = calendar.slotCount - 1; i >= 0; --i)
    if (calendar.slots[i].diffSource == 1) plainDelete(issueName(settings.diffBase, i));
}

void applyChain() {
  int passLength = plan.chainLength;
  int retries = 0;
  int targetSlot;
  int passResult;
  for (;;) {
    targetSlot = plan.newestSlot + passLength;
    setLevelName(-1, issueName(settings.listBase, targetSlot));
    announcePass(passLength, targetSlot);
    passResult = applyPass(passLength);
    if (passResult < 2) break;
    ++retries;
    passLength = passResult - 1;
  }

  if (passResult == 0 || passResult == 1) {
    say("Nothing can be done\n");
    deleteUnpacked();
    endRun(1);
  }

  if (!settings.killNothing) {
    if (retries > 0)
      say("Some %s(s) discarded, inspect manually\n", settings.diffBase.c_str());
    else if (plan.moreToProcess)
      say("Please run again to process more %ss\n", settings.diffBase.c_str());
    cleanUp(targetSlot);
  }
  endRun(retries > 0 ? 6 : plan.moreToProcess ? 5 : 0);
}

}  // namespace vostrand
