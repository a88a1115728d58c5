// The 16-bit build swaps its own memory out while a command runs, so that the command gets
// nearly all conventional memory: to expanded memory, else extended memory, else a swap file.
#pragma once

#include <functional>
#include <string>

namespace vostrand {

/// What starting the command processor gave.
struct DosChild {
  int waitStatus = 0;  ///< the host's wait status of the command processor, once it ran
  int startError = 0;  ///< non-zero when it could not be started: 2 file not found, 8 no memory
};

/// No swap space of any kind: the command was not run.
constexpr int kDosSwapNoSpace = 0x101;
/// The memory chain was found damaged: the command was not run.
constexpr int kDosSwapChainDamaged = 0x501;
/// Writing the swap space failed: it was released and the command was not run.
constexpr int kDosSwapWriteFailed = 0x502;

/// Folder prefix of the swap file: TEMP as it stands (a '/' added when it lacks one), or the
/// current folder when TEMP is unset or empty.
std::string dosSwapFolder();

/// The next name of the walk the system's version 2 needs for lack of a create-unique-file
/// service: "BDEFGADD.SWP" gives "BDEFGADD.SWQ", "BDEFGADD.SWZ" gives "BDEFGADD.SXZ". "" when
/// the walk would leave the letters A to Z.
std::string dosNextSwapName(const std::string& name);

/// Creates a new swap file in `folder`, exclusively: named by the create-unique-file service
/// (version 3 and later) or by the walk from "BDEFGADD.SWP" past every name present. Its
/// handle with its path in `path`, or -1.
int dosCreateSwapFile(const std::string& folder, std::string& path);

/// A command's status: the exit code in the low byte and the kind of its end above it (a
/// child killed by a signal ended as by Ctrl-Break, kind 1, with the signal as its code), or
/// 0x300 + the start error.
int dosChildStatus(const DosChild& child);

/// Runs one command with the program's memory swapped out around it. `startChild` starts the
/// command processor and waits for it. Returns dosChildStatus of what it gave, or one of the
/// kDosSwap* statuses (the command then did not run). The current folder is noted before and
/// made current again after. When the memory cannot be brought back, the swap space is
/// released and the run ends at once with exit code 255 and no message.
int dosSwapRun(const std::function<DosChild()>& startChild);

}  // namespace vostrand
