// The first field of an entry line: its keyword, found with a table lookup and no branch on
// which keyword it is, as one line in six has one.
#pragma once

#include <cstdint>
#include <string_view>

namespace vostrand {

/// The first field of an entry line.
enum class Keyword : uint8_t { kNone, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown };

/// "Zone", "Region", ... as the list spells them; "" for an entry without a keyword.
const char* keywordText(Keyword k);
/// What a person is shown as the entry's type: the keyword, or "Node" without one.
const char* typeText(Keyword k);

/// The keyword that the first `field` bytes of a line spell in any letter case, kNone for
/// none; false when they are no keyword.
bool keywordOf(std::string_view line, uint32_t field, Keyword& k);

}  // namespace vostrand
