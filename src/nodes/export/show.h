// nodelist show: the nodes at an address, in a net, or whose name, sysop or location holds a
// text, as blocks for a person or as tab-separated lines for a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/address.h"
#include "nodes/endpoints.h"
#include "nodes/list_reader.h"
#include "nodes/text_sink.h"

namespace vostrand {

/// What show looks for: a node matches when it is at one of the addresses or holds one of
/// the texts.
struct ShowQuery {
  std::vector<AddressQuery> addresses;
  std::vector<std::string> texts;  ///< folded: lower case, underscores as spaces
  bool tsv = false;

  /// Each word is an address (z:n/f, z:n) or a text.
  static ShowQuery of(const std::vector<std::string>& words, bool tsv);
  bool matches(const Entry& e) const;
};

/// Prints every matching node of the list in list order, each once; the count printed.
/// Malformed flags are reported for the nodes printed.
uint64_t showNodes(ListReader& list, const ShowQuery& q, const std::string& file, TextSink& out);

/// A node as a block: Address, Type, Hub, Region, System, Location, Sysop, Phone, Speed,
/// Flags, then a line per endpoint; underscores shown as spaces.
void appendBlock(std::string& out, const Entry& e, const NodeDetails& d);
/// A node as one line of tab-separated fields as read, the endpoints last.
void appendTsvLine(std::string& out, const Entry& e, const NodeDetails& d);

}  // namespace vostrand
