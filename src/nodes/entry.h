// One entry of a St. Louis node list as read, placed in the list's zone, region, net and hub.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodes/address.h"
#include "nodes/keyword.h"

namespace vostrand {

/// The fields are views into the reader's buffer, valid until its next entry.
struct Entry {
  Keyword keyword = Keyword::kNone;
  NodeAddress address;    ///< from the Zone, Region and Host lines before it
  int32_t region = -1;    ///< the region it lies in; -1 for a zone's own nodes
  int32_t hub = -1;       ///< the node number of its hub in the net; -1 for none
  uint64_t line = 0;      ///< its line number in the file, the head line being 1
  std::string_view text;  ///< the whole line
  std::string_view number;
  std::string_view name;
  std::string_view location;
  std::string_view sysop;
  std::string_view phone;
  std::string_view speed;
  std::string_view flags;  ///< everything after the speed field, as read
};

}  // namespace vostrand
