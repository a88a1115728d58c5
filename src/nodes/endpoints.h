// Where a node is reached over the internet, from its flags, its system name or its phone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nodes/entry.h"
#include "nodes/flags.h"

namespace vostrand {

struct Endpoint {
  Protocol protocol = Protocol::kBinkp;
  std::string_view host;  ///< an IPv6 address without brackets
  HostKind kind = HostKind::kName;
  uint16_t port = 0;
};

/// An entry's flags and endpoints; kept between entries so that its vectors keep their room.
struct NodeDetails {
  FlagSet flags;
  std::vector<Endpoint> endpoints;
  char phoneHost[16] = {};  ///< the IPv4 address a 000- phone number spells

  /// Reads the entry's flags and finds its endpoints; the views point into the entry's
  /// fields and into this record. Without allFlags, flags.flags stays empty.
  void read(const Entry& e, bool allFlags = true);
  /// Whether it has an endpoint of the protocol.
  bool reachedBy(Protocol p) const;
};

/// Appends the endpoints of an entry, for each protocol flag in the order of the flags:
/// the flag's own host, else every INA address, else a host-like system name, else the IPv4
/// address a 000- phone number spells; each at the flag's port or the protocol's default.
/// Duplicates are left out.
void findEndpoints(const Entry& e, const FlagSet& flags, std::string_view phoneHost,
                   std::vector<Endpoint>& out);

/// "binkp host:port".
void appendEndpoint(std::string& out, const Endpoint& ep);

}  // namespace vostrand
