// Passes with retries, the closing messages, the clean-up and the exit code.
#pragma once

namespace vostrand {

struct RunState;

/// Runs the planned chain and ends the run.
[[noreturn]] void applyChain(RunState& run);
/// Deletes the difference files unpacked in this run (unless -l or -a).
void deleteUnpacked(const RunState& run);

}  // namespace vostrand
