// nodelist binkd: a binkd node line for every node that binkp reaches, for a file that
// binkd.cfg includes before the sysop's own node lines.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/endpoints.h"
#include "nodes/list_reader.h"
#include "nodes/text_sink.h"

namespace vostrand {

/// Writes the head comment and the node lines; the count of node lines. Down and Hold
/// nodes are left out. Malformed flags are reported.
uint64_t writeBinkd(ListReader& list, const std::string& domain, const std::string& file,
                    TextSink& out);

/// "node 2:5020/1@fidonet host.example.org.;[2001:db8::1]:24555" for a node with binkp
/// endpoints, with a newline; nothing for one without. A name that is no address gets a
/// trailing dot, so that the resolver tries no search domain; the default port is left
/// out; an INO4 node gets -6, so that binkd calls it over IPv6 only.
void appendNodeLine(std::string& out, const Entry& e, const NodeDetails& d,
                    const std::string& domain);

}  // namespace vostrand
