// The nodelist program: one command on the newest list, or on two lists for diff.
#pragma once

#include <cstdio>

namespace vostrand {

/// Runs nodelist and returns its exit code. What a command writes for standard output goes
/// to `data`; messages go where say() sends them (the program entry turns them to the error
/// stream, so that they never mix with the data).
int nodelistMain(int argc, char** argv, std::FILE* data);

}  // namespace vostrand
