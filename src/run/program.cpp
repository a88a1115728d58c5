#include "run/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"
#include "platform/unpacker.h"
#include "run/apply_loop.h"
#include "run/options.h"
#include "run/outcome.h"
#include "run/plan.h"
#include "run/run.h"
#include "run/version.h"

namespace vostrand {

namespace {

/// How long a run waits for the folder lock before it says that it waits.
constexpr int kLockPatienceMs = 1000;

/// Takes the folder's lock: runs in one folder follow each other, and a second run waits,
/// then finds the new list. A wait of more than a moment is said. -1 when no lock was had.
int lockTheFolder() {
  int fd = env().lockFolder("", kLockPatienceMs);
  if (fd < 0 && errno == EWOULDBLOCK) {
    say("Waiting for another run in this folder\n");
    flushOutput();
    fd = env().lockFolder("");
  }
  return fd;
}

}  // namespace

int runWithOutcome(int argc, char** argv, const Profile& p, RunOutcome* outcome) {
  setProfile(p);
  SignalHandlers handlers;
  RunState run;
  ExitCode code = ExitCode::kNothingChanged;
  int folderLock = -1;
  try {
    run.settings = parseCommandLine(argc, argv);
    folderLock = lockTheFolder();
    checkInterrupt();
    // What killed runs left of their unpacking goes, now that no other run is at work here.
    if (folderLock >= 0)
      for (const auto& failed : removeLeftoverUnpackFolders(""))
        say("Can't remove the leftover folder %s\n", failed.c_str());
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
  if (outcome) *outcome = outcomeOf(run, code);
  if (folderLock >= 0) env().close(folderLock);
  flushOutput();
  return static_cast<int>(code);
}

int vostrandMain(int argc, char** argv, const Profile& p) {
  // --version alone prints the release; every other command line is the program's own.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", basePart(argv[0]).c_str(), kVersion);
    return 0;
  }
  return runWithOutcome(argc, argv, p, nullptr);
}

}  // namespace vostrand
