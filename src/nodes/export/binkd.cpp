/*
 * Writes the head comment, then goes through the list once and lets appendNodeLine add to the
 * sink's text. One Entry and one NodeDetails serve the whole list, each refilled for the next
 * node.
 */
#include "nodes/export/binkd.h"

#include "nodes/report.h"
#include "platform/names.h"

namespace vostrand {

void appendNodeLine(std::string& out, const Entry& e, const NodeDetails& d,
                    const std::string& domain) {
  // Set by the first binkp endpoint, which also writes the address and domain; later ones add only
  // ";" and their host.
  bool any = false;
  for (const Endpoint& ep : d.endpoints) {
    if (ep.protocol != Protocol::kBinkp) continue;
    if (!any) {
      out += "node ";
      appendAddress(out, e.address);
      out += '@';
      out += domain;
      if (d.flags.ino4) out += " -6";
      out += ' ';
      any = true;
    } else {
      out += ';';
    }
    appendHost(out, ep.host, ep.kind);
    // Only names get the dot, and back() needs a host that is not empty.
    if (ep.kind == HostKind::kName && ep.host.back() != '.') out += '.';
    if (ep.port != protocolInfo(Protocol::kBinkp).defaultPort) {
      out += ':';
      out += std::to_string(ep.port);
    }
  }
  if (any) out += '\n';
}

uint64_t writeBinkd(ListReader& list, const std::string& domain, const std::string& file,
                    TextSink& out) {
  const ListHead& head = list.head();
  std::string& text = out.text();
  text += "# binkd node lines of ";
  text += head.network.empty() ? std::string("the node list") : head.network;
  if (head.day > 0) text += ", day " + std::to_string(head.day);
  text += ", made by nodelist from " + basePart(file) + ".\n";
  text +=
      "# Include this file in binkd.cfg before your own node lines: a later node line for\n"
      "# the same address replaces an earlier one.\n";
  Entry e;
  NodeDetails d;
  uint64_t written = 0;
  while (list.next(e)) {
    // Skipped before their flags are read, so malformed flags of these entries are not reported
    // either.
    if (e.keyword == Keyword::kDown || e.keyword == Keyword::kHold) continue;
    d.read(e, false);
    reportFlags(file, e.line, d.flags);
    // A node without binkp adds nothing, so an unchanged size means there is no line to count.
    const size_t before = out.text().size();
    appendNodeLine(out.text(), e, d, domain);
    if (out.text().size() != before) {
      ++written;
      out.wrote();
    }
  }
  return written;
}

}  // namespace vostrand
