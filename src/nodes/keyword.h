// The first field of an entry line: its keyword, found with a table lookup and no branch on
// which keyword it is, as one line in six has one. Inline: the list reader asks it of every
// entry line.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vostrand {

/// The first field of an entry line.
enum class Keyword : uint8_t { kNone, kZone, kRegion, kHost, kHub, kPvt, kHold, kDown };

/// A Zone, Region or Host line: the entry of a zone's or net's coordinator, node 0 of it.
inline bool coordinates(Keyword k) {
  return k == Keyword::kZone || k == Keyword::kRegion || k == Keyword::kHost;
}

/// "Zone", "Region", ... as the list spells them; "" for an entry without a keyword.
const char* keywordText(Keyword k);
/// What a person is shown as the entry's type: the keyword, or "Node" without one.
const char* typeText(Keyword k);

namespace keyword_table {

inline constexpr const char* kTexts[] = {"",    "Zone", "Region", "Host",
                                         "Hub", "Pvt",  "Hold",   "Down"};
inline constexpr int kKeywords = 8;  // kNone among them, as the empty field
inline constexpr uint32_t kLongest = 6;

/// Letters are compared with bit 5 set in every byte: capitals become small letters.
inline constexpr uint64_t kSmall = 0x2020202020202020ull;

/// A text of up to eight bytes in a word, the first byte lowest, with bit 5 set in each.
constexpr uint64_t wordOf(std::string_view s) {
  uint64_t w = 0;
  for (size_t i = 0; i < s.size(); ++i) w |= uint64_t{static_cast<uint8_t>(s[i] | 0x20)} << (8 * i);
  return w;
}

/// A multiplier that gives each keyword's word a slot of its own among eight.
inline constexpr uint64_t kHash = 0x2649c1b0c6b5a1c7ull;
constexpr int slotOf(uint64_t w) { return static_cast<int>((w * kHash) >> 61); }

struct Table {
  uint64_t word[kKeywords] = {};
  Keyword keyword[kKeywords] = {};
  bool perfect = true;
  constexpr Table() {
    bool used[kKeywords] = {};
    for (int k = 0; k < kKeywords; ++k) {
      const uint64_t w = wordOf(kTexts[k]);
      const int slot = slotOf(w);
      perfect = perfect && !used[slot];
      used[slot] = true;
      word[slot] = w;
      keyword[slot] = static_cast<Keyword>(k);
    }
  }
};
inline constexpr Table kTable;
static_assert(kTable.perfect, "two keywords share a slot: choose another multiplier");

}  // namespace keyword_table

/// The keyword that the first `field` bytes of a line spell in any letter case, kNone for
/// none; false when they are no keyword.
inline bool keywordOf(std::string_view line, uint32_t field, Keyword& k) {
  using namespace keyword_table;
  if (field > kLongest) return false;
  uint64_t w;
  if (line.size() >= 8) {
    // One load for the field's bytes, the rest of the word masked off.
    std::memcpy(&w, line.data(), 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    w = (w | kSmall) & ((uint64_t{1} << (8 * field)) - 1);
  } else {
    w = wordOf(line.substr(0, field));
  }
  const int slot = slotOf(w);
  k = kTable.keyword[slot];
  return kTable.word[slot] == w;
}

}  // namespace vostrand
