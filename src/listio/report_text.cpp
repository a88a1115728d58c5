#include "listio/report_text.h"

#include "platform/output.h"

namespace vostrand {

namespace {

/// Unit letters by the number of divisions by 1024; the fourth only names the next unit
/// of a G value, which 32-bit counts never reach.
constexpr char kUnits[] = "KMGT";

}  // namespace

std::string sizeText(uint32_t bytes) {
  if (bytes < 1024) return formatText("%ub", bytes);
  uint32_t q = bytes, p = bytes;
  int k = 0;
  while (q >= 1024) {
    p = q;
    q >>= 10;
    ++k;
  }
  if (q >= 1000)  // 1000..1023 units: hundredths of the next unit
    return formatText(".%02u%cb", (q * 25) >> 8, kUnits[k]);
  if (q >= 10) return formatText("%u%cb", q, kUnits[k - 1]);
  uint32_t tenths = (p * 5) >> 9;
  return formatText("%u.%u%cb", tenths / 10, tenths % 10, kUnits[k - 1]);
}

void sayDuration(const char* secondsForm, const char* minutesForm, unsigned seconds) {
  if (seconds < 60)
    say(secondsForm, seconds);
  else
    say(minutesForm, seconds / 60, seconds % 60);
}

}  // namespace vostrand
