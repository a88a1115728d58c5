/*
 * Selects entries of a node list by address or text and prints them as labelled blocks or
 * tab-separated lines. ShowQuery::of sorts the words into addresses and folded texts, and
 * showNodes tests each entry the reader delivers against them, reads the details of a match and
 * appends it to the sink. Texts are folded once when the query is made and fields while they are
 * compared, so both sides must go through the same fold.
 */
#include "nodes/export/show.h"

#include <cstring>

#include "nodes/report.h"

namespace vostrand {

namespace {

// Only A to Z change case, whatever the locale; bytes outside ASCII are compared as they are.
char fold(char c) {
  if (c == '_') return ' ';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Whether a field holds a folded text, ignoring letter case and taking underscores for
/// spaces.
bool holds(std::string_view field, const std::string& text) {
  // An empty text is in every field; returning here also keeps text[0] below from being read.
  if (text.empty()) return true;
  if (field.size() < text.size()) return false;
  const char first = text[0];
  // The last place where the text still fits: 10 characters and a text of 3 give 7. The length
  // check above keeps this unsigned subtraction from wrapping.
  const size_t last = field.size() - text.size();
  for (size_t i = 0; i <= last; ++i) {
    if (fold(field[i]) != first) continue;
    size_t j = 1;
    while (j < text.size() && fold(field[i + j]) == text[j]) ++j;
    if (j == text.size()) return true;
  }
  return false;
}

void appendHuman(std::string& out, std::string_view field) {
  for (char c : field) out += c == '_' ? ' ' : c;
}

// Pads the name to 9 columns, so "Hub" gets 6 blanks. A name must not be longer than 9, as the
// count is unsigned.
void label(std::string& out, const char* name) {
  out += name;
  out.append(9 - std::strlen(name), ' ');
}

void appendHub(std::string& out, const Entry& e) {
  if (e.hub < 0) {
    out += '-';
    return;
  }
  // An entry holds just the hub's node number; zone and net are its own. Hub 100 of 2:50/101 gives
  // 2:50/100.
  appendAddress(out, {e.address.zone, e.address.net, static_cast<uint32_t>(e.hub)});
}

void appendNumber(std::string& out, int32_t n) {
  if (n < 0)
    out += '-';
  else
    out += std::to_string(n);
}

}  // namespace

ShowQuery ShowQuery::of(const std::vector<std::string>& words, bool tsv) {
  ShowQuery q;
  q.tsv = tsv;
  for (const auto& w : words) {
    AddressQuery a;
    // Whatever does not parse as an address becomes a text, so a point address such as 2:50/1.5 is
    // searched for in the fields.
    if (parseAddressQuery(w, a)) {
      q.addresses.push_back(a);
    } else {
      std::string t;
      for (char c : w) t += fold(c);
      q.texts.push_back(t);
    }
  }
  return q;
}

bool ShowQuery::matches(const Entry& e) const {
  for (const AddressQuery& a : addresses)
    if (a.matches(e.address)) return true;
  for (const std::string& t : texts)
    if (holds(e.name, t) || holds(e.sysop, t) || holds(e.location, t)) return true;
  return false;
}

void appendBlock(std::string& out, const Entry& e, const NodeDetails& d) {
  label(out, "Address");
  appendAddress(out, e.address);
  out += '\n';
  label(out, "Type");
  out += typeText(e.keyword);
  out += '\n';
  label(out, "Hub");
  appendHub(out, e);
  out += '\n';
  label(out, "Region");
  appendNumber(out, e.region);
  out += '\n';
  const std::pair<const char*, std::string_view> fields[] = {{"System", e.name},
                                                             {"Location", e.location},
                                                             {"Sysop", e.sysop},
                                                             {"Phone", e.phone},
                                                             {"Speed", e.speed}};
  for (const auto& [name, value] : fields) {
    label(out, name);
    appendHuman(out, value);
    out += '\n';
  }
  label(out, "Flags");
  out += e.flags;  // flags are codes: shown as written
  out += '\n';
  for (const Endpoint& ep : d.endpoints) {
    label(out, protocolInfo(ep.protocol).name);
    appendHostPort(out, ep.host, ep.kind, ep.port);
    out += '\n';
  }
}

void appendTsvLine(std::string& out, const Entry& e, const NodeDetails& d) {
  appendAddress(out, e.address);
  out += '\t';
  out += typeText(e.keyword);
  out += '\t';
  // A missing hub or region leaves its column empty, so that a line has 11 columns in any case.
  if (e.hub >= 0) appendAddress(out, {e.address.zone, e.address.net, static_cast<uint32_t>(e.hub)});
  out += '\t';
  if (e.region >= 0) out += std::to_string(e.region);
  for (std::string_view f : {e.name, e.location, e.sysop, e.phone, e.speed, e.flags}) {
    out += '\t';
    // A tab inside a field would make another column: it is shown as a blank.
    for (char c : f) out += c == '\t' ? ' ' : c;
  }
  out += '\t';
  for (size_t i = 0; i < d.endpoints.size(); ++i) {
    if (i) out += ',';
    appendEndpoint(out, d.endpoints[i]);
  }
  out += '\n';
}

uint64_t showNodes(ListReader& list, const ShowQuery& q, const std::string& file, TextSink& out) {
  Entry e;
  NodeDetails d;
  uint64_t shown = 0;
  // A lookup of addresses alone lets the reader pass over every other entry.
  if (q.texts.empty()) list.only(q.addresses);
  while (list.next(e)) {
    if (!q.matches(e)) continue;
    d.read(e);
    reportFlags(file, e.line, d.flags);
    if (q.tsv) {
      appendTsvLine(out.text(), e, d);
    } else {
      // The blank line goes between blocks, with none before the first.
      if (shown > 0) out.text() += '\n';
      appendBlock(out.text(), e, d);
    }
    out.wrote();
    ++shown;
  }
  return shown;
}

}  // namespace vostrand
