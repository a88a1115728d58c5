#include "run/program.h"

#include <cstdio>

#include "calendar/calendar.h"
#include "merge/merge_context.h"
#include "platform/console.h"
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
  int code = 1;
  try {
    parseCommandLine(argc, argv);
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
  std::fflush(stdout);
  return code;
}

}  // namespace vostrand
