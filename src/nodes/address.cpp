/*
 * Converts between addresses and their text. Formatting fills a stack buffer from its end
 * backwards, as division yields the last digit first, and then appends the finished piece at once;
 * parsing leaves the digit and range checks to addressPart.
 */
#include "nodes/address.h"

namespace vostrand {

std::string formatAddress(const NodeAddress& a) {
  std::string s;
  appendAddress(s, a);
  return s;
}

namespace {

/// Writes n in decimal before `end`; the start of the digits.
char* digitsBefore(char* end, uint32_t n) {
  // The test comes after the division, so that 0 still gives one digit.
  do {
    *--end = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  return end;
}

}  // namespace

void appendAddress(std::string& out, const NodeAddress& a) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = digitsBefore(end, a.node);
  *--p = '/';
  p = digitsBefore(p, a.net);
  *--p = ':';
  p = digitsBefore(p, a.zone);
  out.append(p, static_cast<size_t>(end - p));
}

bool parseAddressQuery(std::string_view text, AddressQuery& out) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view rest = text.substr(colon + 1);
  const size_t slash = rest.find('/');
  const int32_t zone = addressPart(text.substr(0, colon));
  // Without a slash, npos makes substr take all of rest: "2:5020" gives net 5020, node 0 and
  // wholeNet true.
  const int32_t net = addressPart(rest.substr(0, slash));
  const int32_t node = slash == std::string_view::npos ? 0 : addressPart(rest.substr(slash + 1));
  if (zone < 0 || net < 0 || node < 0) return false;
  out.address = {static_cast<uint32_t>(zone), static_cast<uint32_t>(net),
                 static_cast<uint32_t>(node)};
  out.wholeNet = slash == std::string_view::npos;
  return true;
}

}  // namespace vostrand
