// The flags field of an entry: plain flags, user flags after U, and the internet flags that
// say how a node is reached (IBN, IFC, ITN, IVM, IFT with INA as their default address).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "nodes/host.h"

namespace vostrand {

/// The internet protocols a flag announces, in the order of the table below.
enum class Protocol : uint8_t { kBinkp, kIfcico, kTelnet, kVmodem, kFtp };
constexpr int kProtocols = 5;

struct ProtocolInfo {
  const char* flag;  ///< "IBN"
  const char* name;  ///< "binkp", as endpoints are shown
  uint16_t defaultPort;
};
const ProtocolInfo& protocolInfo(Protocol p);

/// One flag as written: its name before the first colon and its value after it.
struct Flag {
  std::string_view text;   ///< the whole flag; for a user flag without the U of the old form
  std::string_view name;   ///< before the first colon
  std::string_view value;  ///< after the first colon ("" when there is none)
  bool hasValue = false;
  bool user = false;  ///< after U, or written the old way as U and the flag in one
};

/// An internet flag that parsed: INA with its address, or a protocol with its own address
/// and port when it has them.
struct InternetFlag {
  bool ina = false;
  Protocol protocol = Protocol::kBinkp;
  std::string_view host;  ///< "" when the flag has none; an IPv6 address without brackets
  HostKind hostKind = HostKind::kInvalid;
  uint16_t port = 0;  ///< 0: the protocol's default
};

/// A flag that is malformed, and why; it gives no endpoint.
struct FlagProblem {
  std::string_view flag;
  const char* why;
};

/// What parseFlags found. Kept between entries so that its vectors keep their room.
struct FlagSet {
  std::vector<Flag> flags;
  std::vector<InternetFlag> internet;
  std::vector<FlagProblem> problems;
  bool ino4 = false;  ///< INO4: the node takes no IPv4 connections

  void clear() {
    flags.clear();
    internet.clear();
    problems.clear();
    ino4 = false;
  }
};

/// Splits a flags field at its commas and reads every internet flag; the views point into
/// the field. Empty flags (two commas in a row) are skipped. Without keepAll, only the
/// internet flags are kept (flags stays empty).
void parseFlags(std::string_view field, FlagSet& out, bool keepAll = true);

}  // namespace vostrand
