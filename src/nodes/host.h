// Internet hosts as node lists give them: domain names, IPv4 and bracketed IPv6 addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vostrand {

enum class HostKind : uint8_t { kInvalid, kName, kIpv4, kIpv6 };

/// What a host text is. A name is dot-separated labels of letters, digits and hyphens, with
/// at most a trailing dot; digits and dots alone must make an IPv4 address; an IPv6 address
/// stands in brackets ("[2001:db8::1]"). `why` names what is wrong with an invalid one.
HostKind classifyHost(std::string_view text, const char** why = nullptr);

/// What a system name is as a host: its kind when it is an address or a name with a dot in
/// it, else kInvalid.
HostKind hostKindOfName(std::string_view text);

/// A host as it is kept: an IPv6 address without its brackets.
inline std::string_view bareHost(std::string_view text, HostKind kind) {
  return kind == HostKind::kIpv6 ? text.substr(1, text.size() - 2) : text;
}

/// The IPv4 address that a phone number of the form 000-a-b-c-d spells, written into out
/// (16 bytes) with its length; 0 when the number spells none.
size_t phoneAddress(std::string_view phone, char* out);

/// The decimal port 1..65535 a text spells; 0 when it spells none.
uint16_t portNumber(std::string_view text);

/// Appends a host, in brackets when it is an IPv6 address.
void appendHost(std::string& out, std::string_view host, HostKind kind);
/// Appends host:port, the host in brackets when it is an IPv6 address.
void appendHostPort(std::string& out, std::string_view host, HostKind kind, uint16_t port);

}  // namespace vostrand
