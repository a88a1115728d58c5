/*
 * Works out the hosts and ports at which an entry is reached. NodeDetails::read parses the flags,
 * takes an address from the phone field and hands both to findEndpoints. Since a host may be a
 * view into phoneHost, a copied record can still point into the one it was copied from.
 */
#include "nodes/endpoints.h"

namespace vostrand {

namespace {

// The first of several equal endpoints stays, which keeps the order of the flags. Hosts are
// compared byte for byte, so a difference in case makes two endpoints.
void add(std::vector<Endpoint>& out, const Endpoint& ep) {
  for (const Endpoint& o : out)
    if (o.protocol == ep.protocol && o.port == ep.port && o.host == ep.host) return;
  out.push_back(ep);
}

}  // namespace

void findEndpoints(const Entry& e, const FlagSet& flags, std::string_view phoneHost,
                   std::vector<Endpoint>& out) {
  // Looked up ahead of the main loop, because an INA flag may stand behind the protocol flag that
  // needs its host.
  bool haveIna = false;
  for (const InternetFlag& f : flags.internet) haveIna = haveIna || f.ina;
  for (const InternetFlag& f : flags.internet) {
    if (f.ina) continue;
    Endpoint ep;
    ep.protocol = f.protocol;
    ep.port = f.port ? f.port : protocolInfo(f.protocol).defaultPort;
    if (!f.host.empty()) {
      ep.host = f.host;
      ep.kind = f.hostKind;
      add(out, ep);
    } else if (haveIna) {
      for (const InternetFlag& a : flags.internet) {
        if (!a.ina) continue;
        ep.host = a.host;
        ep.kind = a.hostKind;
        add(out, ep);
      }
    } else if (const HostKind name = hostKindOfName(e.name); name != HostKind::kInvalid) {
      ep.host = bareHost(e.name, name);
      ep.kind = name;
      add(out, ep);
    } else if (!phoneHost.empty()) {
      ep.host = phoneHost;
      ep.kind = HostKind::kIpv4;
      add(out, ep);
    }
  }
}

void NodeDetails::read(const Entry& e, bool allFlags) {
  parseFlags(e.flags, flags, allFlags);
  // Cleared before the early return, or an entry without internet flags would keep the endpoints
  // of the one before.
  endpoints.clear();
  if (flags.internet.empty()) return;
  const size_t n = phoneAddress(e.phone, phoneHost);
  findEndpoints(e, flags, std::string_view(phoneHost, n), endpoints);
}

bool NodeDetails::reachedBy(Protocol p) const {
  for (const Endpoint& ep : endpoints)
    if (ep.protocol == p) return true;
  return false;
}

void appendEndpoint(std::string& out, const Endpoint& ep) {
  out += protocolInfo(ep.protocol).name;
  out += ' ';
  appendHostPort(out, ep.host, ep.kind, ep.port);
}

}  // namespace vostrand
