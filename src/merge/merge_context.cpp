#include "merge/merge_context.h"
// placeholder
namespace vostrand {
MergeContext mergeContext;
void setLevelName(int, const std::string&) {}
ReadOutcome readLevelLine(int) { return ReadOutcome::kEnd; }
}  // namespace vostrand
