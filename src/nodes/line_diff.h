// A short edit script between two sequences of lines: lines found once in both anchor the
// script (patience diff), the stretches between them are diffed by Myers' algorithm.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vostrand {

/// `count` lines of the old sequence copied or deleted, or `count` lines of the new one
/// added from line `from` on.
struct EditRun {
  enum class Kind : uint8_t { kCopy, kDelete, kAdd };
  Kind kind;
  uint32_t count;
  uint32_t from = 0;  ///< kAdd: the first added line of the new sequence

  bool operator==(const EditRun&) const = default;
};

/// The runs that turn `a` into `b`, in order; runs of one kind are joined, and where lines
/// are replaced the deletion comes before the addition.
std::vector<EditRun> diffLines(const std::vector<std::string_view>& a,
                               const std::vector<std::string_view>& b);

}  // namespace vostrand
