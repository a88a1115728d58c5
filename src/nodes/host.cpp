/*
 * Decides by syntax alone what kind of host a text is, and turns list notation into addresses,
 * ports and printable text; no name is looked up. classifyHost holds the rules, and hostKindOfName
 * narrows them for system names, which are seldom meant as hosts. phoneAddress and portNumber
 * report failure as 0. The append functions put back the brackets that bareHost takes off. The one
 * shared table is constant, so calls may come in any order.
 */
#include "nodes/host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "listio/text_scan.h"
#include "nodes/address.h"

namespace vostrand {

namespace {

/// What each byte may be in a host: bit 0 a character of a name's label, bit 1 a digit or
/// a dot (of an IPv4 address), bit 2 a letter or digit (that may stand anywhere in a label).
struct HostChars {
  uint8_t kind[256] = {};
  // A letter is 1 + 4 = 5 and a digit 1 + 2 + 4 = 7, so digits pass both as IPv4 and as label
  // characters. Bytes not set here stay 0 and are refused.
  constexpr HostChars() {
    for (int c = 'a'; c <= 'z'; ++c) kind[c] = kind[c - 'a' + 'A'] = 5;
    for (int c = '0'; c <= '9'; ++c) kind[c] = 7;
    kind[static_cast<int>('-')] = 1;
    kind[static_cast<int>('.')] = 2;
  }
};
constexpr HostChars kHostChars;

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
bool isLabelChar(char c) { return kHostChars.kind[static_cast<uint8_t>(c)] & 1; }

/// The address family's check of a text of at most 45 characters.
bool addressOf(int family, std::string_view text) {
  // inet_pton needs a terminated string, which a view does not promise; 47 characters and the
  // terminator fit.
  char buf[48];
  if (text.size() >= sizeof buf) return false;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  unsigned char bytes[16];
  return ::inet_pton(family, buf, bytes) == 1;
}

HostKind invalid(const char** why, const char* text) {
  if (why) *why = text;
  return HostKind::kInvalid;
}

}  // namespace

HostKind classifyHost(std::string_view text, const char** why) {
  if (text.empty()) return invalid(why, "no host");
  if (text.front() == '[') {
    // Three characters at least, so that "[" and "[]" are refused before the brackets are cut off.
    if (text.size() < 3 || text.back() != ']') return invalid(why, "an IPv6 address lacks its ]");
    if (!addressOf(AF_INET6, text.substr(1, text.size() - 2)))
      return invalid(why, "not an IPv6 address");
    return HostKind::kIpv6;
  }
  if (text.find(':') != std::string_view::npos)
    return invalid(why, "an IPv6 address must stand in brackets");
  // Names begin with a letter as a rule: the search for a non-numeric character ends there.
  const bool numeric = std::all_of(text.begin(), text.end(), [](char c) {
    return (kHostChars.kind[static_cast<uint8_t>(c)] & 2) != 0;
  });
  if (numeric) {
    if (!addressOf(AF_INET, text)) return invalid(why, "not an IPv4 address");
    return HostKind::kIpv4;
  }
  std::string_view name = text;
  // The trailing dot goes first, so it neither counts towards the 253 nor leaves an empty last
  // label.
  if (name.back() == '.') name.remove_suffix(1);
  if (name.size() > 253) return invalid(why, "a host name longer than 253 characters");
  size_t label = 0;
  // Starting as if after a dot makes a leading hyphen fail like one that begins a later label.
  char before = '.';
  for (char c : name) {
    if (kHostChars.kind[static_cast<uint8_t>(c)] & 4) {  // most of a name
      if (++label > 63) return invalid(why, "a host name label longer than 63 characters");
      before = c;
      continue;
    }
    if ((c == '-' && before == '.') || (c == '.' && before == '-'))
      return invalid(why, "a label of a host name begins or ends with a hyphen");
    before = c;
    if (c == '.') {
      if (label == 0) return invalid(why, "an empty label in a host name");
      label = 0;
    } else if (!isLabelChar(c)) {
      return invalid(why, "a character that no host name holds");
    } else if (++label > 63) {
      return invalid(why, "a host name label longer than 63 characters");
    }
  }
  // No dot closes the last label in the loop, so its end is checked here: "a.." loses one dot
  // above and still ends in an empty label.
  if (label == 0) return invalid(why, "an empty label in a host name");
  if (before == '-') return invalid(why, "a label of a host name begins or ends with a hyphen");
  return HostKind::kName;
}

HostKind hostKindOfName(std::string_view text) {
  const HostKind k = classifyHost(text);
  // A single word such as Fido is a valid host name but more likely just a title. Addresses pass,
  // dot or not.
  return k == HostKind::kName && text.find('.') == std::string_view::npos ? HostKind::kInvalid : k;
}

// Four parts of three digits and three dots make at most 15 characters; no terminator is written.
// After a return of 0, out may hold a partial address.
size_t phoneAddress(std::string_view phone, char* out) {
  if (phone.substr(0, 4) != "000-") return 0;
  std::string_view rest = phone.substr(4);
  size_t n = 0;
  int parts = 0;
  while (!rest.empty()) {
    const size_t dash = rest.find('-');
    const std::string_view part = rest.substr(0, dash);
    // Three digits at most keep v below 1000, and a fifth part is refused before anything of it is
    // written.
    if (part.empty() || part.size() > 3 || ++parts > 4) return 0;
    int v = 0;
    for (char c : part) {
      if (!isDigit(c)) return 0;
      v = v * 10 + (c - '0');
    }
    // A first part of 0 names no host: 000-000-0000 is a placeholder, not 0.0.0.0.
    if (v > 255 || (parts == 1 && v == 0)) return 0;
    // Leading zeros go: 000-192-168-001-010 is 192.168.1.10.
    if (parts > 1) out[n++] = '.';
    if (v >= 100) out[n++] = static_cast<char>('0' + v / 100);
    // The remainder keeps an inner zero: 105 gives 10 % 10 = 0 between the 1 and the 5.
    if (v >= 10) out[n++] = static_cast<char>('0' + v / 10 % 10);
    out[n++] = static_cast<char>('0' + v % 10);
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  return parts == 4 ? n : 0;
}

uint16_t portNumber(std::string_view text) {
  const int32_t v = addressPart(text);
  return v > 0 ? static_cast<uint16_t>(v) : 0;
}

void appendHost(std::string& out, std::string_view host, HostKind kind) {
  if (kind == HostKind::kIpv6) out += '[';
  out += host;
  if (kind == HostKind::kIpv6) out += ']';
}

void appendHostPort(std::string& out, std::string_view host, HostKind kind, uint16_t port) {
  appendHost(out, host, kind);
  out += ':';
  char buf[8];
  // Digits come out last first, so the buffer is filled from its end; five at most for 16 bits.
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + port % 10);
    port = static_cast<uint16_t>(port / 10);
  } while (port > 0);
  out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

}  // namespace vostrand
