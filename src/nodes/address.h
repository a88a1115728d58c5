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
int32_t addressPart(std::string_view text);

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
