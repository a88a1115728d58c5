/// The node list reader, its flags, endpoints and output formats over arbitrary files.
///
/// Input: the bytes of a list file. Properties: every entry read lies after a Zone line;
/// every endpoint has a host that parses as the kind it names and a port; reading the
/// internet flags alone gives as many endpoints as reading all flags; a node line for binkd
/// is made exactly for the entries with a binkp endpoint; a lookup of some of the nodes and
/// nets gives just those entries of them all; the readers close the file.
#include <string>

#include "fuzz_support.h"
#include "nodes/endpoints.h"
#include "nodes/export/binkd.h"
#include "nodes/export/show.h"
#include "nodes/list_reader.h"

namespace vostrand::fuzz::nodes_target {

int run(const uint8_t* data, size_t size) {
  Silence quiet;
  MemEnv mem;
  mem.files["NODELIST.001"].assign(reinterpret_cast<const char*>(data), size);
  UseEnv use(&mem);
  {
    std::unique_ptr<ListReader> list = ListReader::open("NODELIST.001");
    if (!list) return 0;
    // The lookup: the first byte's bits choose which nodes and nets of the zone 1 to ask for.
    std::vector<AddressQuery> at;
    for (uint32_t i = 0; i < 8; ++i)
      if (size > 0 && (data[0] >> i & 1)) at.push_back({{1, i, i % 3}, i % 2 == 0});
    std::unique_ptr<ListReader> lookup = ListReader::open("NODELIST.001");
    FUZZ_CHECK(lookup != nullptr);
    lookup->only(at);
    Entry e, p;
    NodeDetails d;
    std::string out;
    while (list->next(e)) {
      FUZZ_CHECK(e.address.zone > 0 && e.line >= 2);
      bool asked = false;
      for (const AddressQuery& q : at) asked = asked || q.matches(e.address);
      if (asked) {
        FUZZ_CHECK(lookup->next(p));
        FUZZ_CHECK(p.line == e.line && p.address == e.address && p.keyword == e.keyword &&
                   p.region == e.region && p.hub == e.hub && p.text == e.text &&
                   p.number == e.number && p.name == e.name && p.location == e.location &&
                   p.sysop == e.sysop && p.phone == e.phone && p.speed == e.speed &&
                   p.flags == e.flags);
      }
      d.read(e);
      for (const Endpoint& ep : d.endpoints) {
        FUZZ_CHECK(ep.port > 0 && !ep.host.empty());
        const std::string host =
            ep.kind == HostKind::kIpv6 ? "[" + std::string(ep.host) + "]" : std::string(ep.host);
        FUZZ_CHECK(classifyHost(host) == ep.kind);
      }
      out.clear();
      appendBlock(out, e, d);
      appendTsvLine(out, e, d);
      // binkd reads the internet flags alone: the same endpoints.
      NodeDetails internetOnly;
      internetOnly.read(e, false);
      FUZZ_CHECK(internetOnly.endpoints.size() == d.endpoints.size());
      out.clear();
      appendNodeLine(out, e, internetOnly, "fidonet");
      FUZZ_CHECK(out.empty() != d.reachedBy(Protocol::kBinkp));
    }
    FUZZ_CHECK(!lookup->next(p));
  }
  FUZZ_CHECK(mem.openCount() == 0);
  return 0;
}

}  // namespace vostrand::fuzz::nodes_target

VOSTRAND_FUZZ_TARGET(nodes) { return vostrand::fuzz::nodes_target::run(data, size); }
