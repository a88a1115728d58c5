#include "nodes/flags.h"

#include <cstring>

#include "nodes/byte_scan.h"

namespace vostrand {

namespace {

constexpr ProtocolInfo kProtocolTable[kProtocols] = {
    {"IBN", "binkp", 24554}, {"IFC", "ifcico", 60179}, {"ITN", "telnet", 23},
    {"IVM", "vmodem", 3141}, {"IFT", "ftp", 21},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

/// Which internet flag a name is: 0..4 a protocol, 5 INA, 6 INO4, -1 none.
int internetKind(std::string_view name) {
  if ((name.size() != 3 && name.size() != 4) || upper(name[0]) != 'I') return -1;
  const char b = upper(name[1]), c = upper(name[2]);
  if (name.size() == 4) return b == 'N' && c == 'O' && name[3] == '4' ? 6 : -1;
  switch (b) {
    case 'B':
      return c == 'N' ? 0 : -1;
    case 'F':
      return c == 'C' ? 1 : c == 'T' ? 4 : -1;
    case 'T':
      return c == 'N' ? 2 : -1;
    case 'V':
      return c == 'M' ? 3 : -1;
    case 'N':
      return c == 'A' ? 5 : -1;
    default:
      return -1;
  }
}

/// Reads a host given in a flag: brackets are taken off an IPv6 address. False with `why`
/// when the text is no host.
bool readHost(std::string_view text, InternetFlag& f, const char*& why) {
  f.hostKind = classifyHost(text, &why);
  if (f.hostKind == HostKind::kInvalid) return false;
  f.host = bareHost(text, f.hostKind);
  return true;
}

/// The value of a protocol flag: "", a port, a host, host:port, [IPv6] or [IPv6]:port.
bool readProtocolValue(std::string_view value, InternetFlag& f, const char*& why) {
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    f.port = portNumber(value);
    if (f.port == 0) why = "the port is not 1 to 65535";
    return f.port != 0;
  }
  std::string_view host = value, port;
  bool hasPort = false;
  if (value.front() == '[') {
    const size_t close = value.find(']');
    if (close == std::string_view::npos) {
      why = "an IPv6 address lacks its ]";
      return false;
    }
    host = value.substr(0, close + 1);
    if (close + 1 < value.size()) {
      if (value[close + 1] != ':') {
        why = "something follows the IPv6 address";
        return false;
      }
      hasPort = true;
      port = value.substr(close + 2);
    }
  } else if (const size_t colon = value.find(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    hasPort = true;
    port = value.substr(colon + 1);
    if (port.find(':') != std::string_view::npos) {
      why = host.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos
                ? "an IPv6 address must stand in brackets"
                : "more than an address and a port";
      return false;
    }
  }
  if (hasPort && port.empty()) {
    why = "nothing after the colon";
    return false;
  }
  if (!readHost(host, f, why)) return false;
  if (hasPort) {
    f.port = portNumber(port);
    if (f.port == 0) {
      why = "the port is not 1 to 65535";
      return false;
    }
  }
  return true;
}

/// Reads one internet flag of kind `kind` into out; a malformed one becomes a problem.
void readInternetFlag(const Flag& flag, int kind, FlagSet& out) {
  if (kind == 6) {
    if (flag.hasValue)
      out.problems.push_back({flag.text, "INO4 takes no value"});
    else
      out.ino4 = true;
    return;
  }
  InternetFlag f;
  const char* why = nullptr;
  bool ok;
  if (kind == 5) {
    f.ina = true;
    if (!flag.hasValue || flag.value.empty()) {
      ok = false;
      why = "INA needs an address";
    } else if (flag.value.front() != '[' && flag.value.find(':') != std::string_view::npos &&
               flag.value.find(':') == flag.value.rfind(':')) {
      ok = false;
      why = "INA takes an address without anything after it";
    } else {
      ok = readHost(flag.value, f, why);
    }
  } else {
    f.protocol = static_cast<Protocol>(kind);
    if (flag.hasValue && flag.value.empty()) {
      ok = false;
      why = "nothing after the colon";
    } else {
      ok = !flag.hasValue || readProtocolValue(flag.value, f, why);
    }
  }
  if (ok)
    out.internet.push_back(f);
  else
    out.problems.push_back({flag.text, why});
}

/// One flag of the field; `user` turns on at the U that begins the user flags.
void readFlag(std::string_view text, bool& user, bool keepAll, FlagSet& out) {
  if (text.empty()) return;
  if (!user && text[0] == 'U') {
    user = true;
    // The old form writes the first user flag straight after the U: UNEC is U,NEC.
    if (text.size() == 1) return;
    text.remove_prefix(1);
  }
  if (!keepAll && text[0] != 'I' && text[0] != 'i') return;
  Flag flag;
  flag.text = text;
  flag.user = user;
  size_t colon = 0;
  while (colon < text.size() && text[colon] != ':') ++colon;
  flag.name = text.substr(0, colon);
  if (colon < text.size()) {
    flag.hasValue = true;
    flag.value = text.substr(colon + 1);
  }
  if (keepAll) out.flags.push_back(flag);
  // Internet flags count after U too: lists had them as user flags before they were
  // standard ones.
  const int kind = internetKind(flag.name);
  if (kind >= 0) readInternetFlag(flag, kind, out);
}

}  // namespace

const ProtocolInfo& protocolInfo(Protocol p) { return kProtocolTable[static_cast<int>(p)]; }

void parseFlags(std::string_view field, FlagSet& out, bool keepAll) {
  out.clear();
  if (!keepAll) {
    // Most entries have no internet flag: a field without an I has none to keep.
    if (!holdsLetter(field, 'i')) return;
  }
  bool user = false;
  size_t from = 0;
  auto take = [&](size_t comma) {
    // Without keepAll only an internet flag counts, or the U that may prefix one.
    const char first = from < comma ? field[from] : ',';
    if (keepAll || first == 'I' || first == 'i' || (first == 'U' && !user))
      readFlag(field.substr(from, comma - from), user, keepAll, out);
    from = comma + 1;
    return true;
  };
  forEachByte(field.data(), field.size(), ',', take);
  take(field.size());
}

}  // namespace vostrand
