// A program started contained: in a session of its own, with no terminal, no handle of this
// process, limits on its time and on what it writes, and nothing of it left once the wait
// is over.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace vostrand {

/// What Env::spawn does on this host: starts the program as SpawnOptions describes, waits
/// for it, stops its whole process group at a limit or when a signal is noted (SIGTERM,
/// then SIGKILL after a grace of two seconds), and reaps every process of the group.
SpawnResult spawnContained(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options);

/// What the entries below a folder take.
struct FolderUse {
  long long bytes = 0;    ///< on the disk
  long long largest = 0;  ///< the length of the longest ordinary file
};

/// What the entries below a folder ("" is the current folder) take, following no link;
/// counting stops once the bytes are above `stopAbove`.
FolderUse folderUse(const std::string& dir, long long stopAbove);

}  // namespace vostrand
