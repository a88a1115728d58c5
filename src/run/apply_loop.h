// Passes with retries, the closing messages, the clean-up and the exit code.
#pragma once

#include <string>

namespace vostrand {

struct RunState;

/// Runs the planned chain and ends the run.
[[noreturn]] void applyChain(RunState& run);
/// Deletes the difference files unpacked in this run (unless -l or -a).
void deleteUnpacked(const RunState& run);

/// Brings the list folder's names to stable storage once a new list took its name, before
/// anything is deleted: a power cut must not leave the folder without either list. A failure
/// is said, and (when `deleting`) that the superfluous files are kept; false then.
bool syncBeforeDeleting(bool deleting);
/// The clean-up's plain delete, of every ordinary file of the name in any letter case; a
/// failure is named and changes nothing else.
void deleteSuperfluous(const std::string& name);

}  // namespace vostrand
