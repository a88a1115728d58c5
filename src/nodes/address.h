// FidoNet addresses of list entries, zone:net/node, and the forms a user types to ask for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vostrand {

/// Every part is at most 65535.
struct NodeAddress {
  uint32_t zone = 0;
  uint32_t net = 0;
  uint32_t node = 0;

  bool operator==(const NodeAddress&) const = default;
};

/// "2:5020/1".
std::string formatAddress(const NodeAddress& a);
/// Appends "2:5020/1" to out.
void appendAddress(std::string& out, const NodeAddress& a);

/// The number a field spells: decimal digits only, at most 65535; -1 for anything else.
/// Inline: the list reader reads one for every entry.
inline int32_t addressPart(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v <= 65535 ? v : -1;
}

/// What an address on the command line asks for: one node (z:n/f) or a whole net (z:n).
struct AddressQuery {
  NodeAddress address;
  bool wholeNet = false;

  bool matches(const NodeAddress& a) const {
    return a.zone == address.zone && a.net == address.net && (wholeNet || a.node == address.node);
  }
};

/// Reads "z:n/f" or "z:n"; false when the text is neither (it is then a text to search for).
bool parseAddressQuery(std::string_view text, AddressQuery& out);

}  // namespace vostrand
