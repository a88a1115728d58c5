#include "run/program.h"

#include <cstdio>

#include "calendar/calendar.h"
#include "merge/merge_context.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "run/apply_loop.h"
#include "run/options.h"
#include "run/plan.h"
#include "run/settings.h"

namespace vostrand {

int vostrandMain(int argc, char** argv, const Profile& p) {
  setProfile(p);
  installSignalHandlers();
  resetSettings();
  resetCalendar();
  mergeContext = MergeContext{};
  int code = 1;
  int folderLock = -1;
  try {
    parseCommandLine(argc, argv);
    // Runs in one folder follow each other: a second run waits, then finds the new list.
    folderLock = env().lockFolder("");
    checkInterrupt();
    planUpdate();
    applyChain();
  } catch (const RunExit& e) {
    code = e.code;
  }
  // A signal outside a pass ends the run; what this run unpacked goes, no list is touched.
  if (pendingSignal() && code != 0 && code != 5 && code != 6) {
    deleteUnpacked();
    code = 1;
  }
  keysEnd();
  if (folderLock >= 0) env().close(folderLock);
  std::fflush(stdout);
  return code;
}

}  // namespace vostrand
