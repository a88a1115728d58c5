/// The node list reader, its flags, endpoints and output formats over arbitrary files.
///
/// Input: the bytes of a list file. Properties: every entry read lies after a Zone line;
/// every endpoint has a host that parses as the kind it names and a port; reading the
/// internet flags alone gives as many endpoints as reading all flags; a node line for binkd
/// is made exactly for the entries with a binkp endpoint; reading the places alone, then the
/// fields, gives the same entries; the readers close the file.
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
    std::unique_ptr<ListReader> places = ListReader::open("NODELIST.001");
    FUZZ_CHECK(places != nullptr);
    Entry e, p;
    NodeDetails d;
    std::string out;
    while (list->next(e)) {
      FUZZ_CHECK(e.address.zone > 0 && e.line >= 2);
      FUZZ_CHECK(places->nextPlace(p));
      readFields(p);
      FUZZ_CHECK(p.line == e.line && p.address == e.address && p.keyword == e.keyword &&
                 p.region == e.region && p.hub == e.hub && p.text == e.text &&
                 p.number == e.number && p.name == e.name && p.location == e.location &&
                 p.sysop == e.sysop && p.phone == e.phone && p.speed == e.speed &&
                 p.flags == e.flags);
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
    FUZZ_CHECK(!places->nextPlace(p));
  }
  FUZZ_CHECK(mem.openCount() == 0);
  return 0;
}

}  // namespace vostrand::fuzz::nodes_target

VOSTRAND_FUZZ_TARGET(nodes) { return vostrand::fuzz::nodes_target::run(data, size); }
