#include "run/program.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"
#include "run/apply_loop.h"
#include "run/options.h"
#include "run/plan.h"
#include "run/run.h"

namespace vostrand {

int vostrandMain(int argc, char** argv, const Profile& p) {
  setProfile(p);
  SignalHandlers handlers;
  RunState run;
  ExitCode code = ExitCode::kNothingChanged;
  int folderLock = -1;
  try {
    run.settings = parseCommandLine(argc, argv);
    // Runs in one folder follow each other: a second run waits, then finds the new list.
    folderLock = env().lockFolder("");
    checkInterrupt();
    planUpdate(run);
    applyChain(run);
  } catch (const RunExit& e) {
    code = e.code;
  }
  // A signal outside a pass ends the run; what this run unpacked goes, no list is touched.
  if (pendingSignal() && !wroteNewList(code)) {
    deleteUnpacked(run);
    code = ExitCode::kNothingChanged;
  }
  keysEnd();
  if (folderLock >= 0) env().close(folderLock);
  std::fflush(stdout);
  return static_cast<int>(code);
}

}  // namespace vostrand
