#include "listio/checklist.h"

#include <cstdlib>
#include <cstring>

#include "listio/crc16.h"
#include "listio/linefile.h"
#include "listio/report_text.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "run/settings.h"

namespace vostrand {

namespace {

/// The list check reads with 60 KB, less on a tight heap.
constexpr int kCheckUnits = 120;
constexpr int kDigits = 5;

/// Closes the list however the check ends (a signal noted on the way ends it too).
struct OpenList {
  LineFile* f;
  ~OpenList() {
    if (f) lfClose(f);
  }
};

/// Position of the first character outside the printable ASCII range, or -1.
long firstIllegal(const char* text) {
  for (const char* p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E) return p - text;
  }
  return -1;
}

}  // namespace

void checkList(const std::string& path) {
  OpenList list{lfOpen(path, kCheckUnits)};
  if (!list.f) {
    say("Cannot open %s\n", path.c_str());
    endRun(1);
  }
  int64_t length = lfLength(list.f);
  say("\nChecking %s (%s)\n", path.c_str(), sizeText(static_cast<uint32_t>(length)));
  std::time_t started = env().now();

  const char* head = lfReadLine(list.f);
  size_t headLength = head ? std::strlen(head) : 0;
  if (!head || headLength < kDigits || !allDigits(head + headLength - kDigits, kDigits)) {
    lfClose(list.f);
    list.f = nullptr;
    say("Illegal head line\n");
    endRun(1);
  }
  // Five digits spell at most 99999, so a value above 65535 is kept whole and never matches.
  auto expected = static_cast<unsigned>(std::strtoul(head + headLength - kDigits, nullptr, 10));

  uint16_t crc = 0;
  uint64_t lineNumber = 1;
  while (const char* text = lfReadLine(list.f)) {
    ++lineNumber;
    if (settings.ftsCheck) {
      long pos = firstIllegal(text);
      if (pos >= 0)
        say("Illegal char at pos %u, line %u", static_cast<unsigned>(wrapUnsigned(pos)),
            static_cast<unsigned>(wrapUnsigned(static_cast<int64_t>(lineNumber))));
    }
    crc = crc16Update(text, static_cast<long>(std::strlen(text)), crc);
    crc = crc16Update("\r\n", 2, crc);
    if (lineNumber % 128 == 0) {
      // 64-bit arithmetic: position × 100 overflows 32 bits beyond 21 MB.
      int64_t percent = length > 0 ? lfTell(list.f) * 100 / length : 0;
      toConsole("\r%02u%%", static_cast<unsigned>(percent));
      checkInterrupt();
    }
  }
  lfClose(list.f);
  list.f = nullptr;
  toConsole("\r");

  auto elapsed = static_cast<unsigned>(wrapUnsigned(env().now() - started));
  sayDuration("Done (%u\") -- ", "Done (%u'%02u\") -- ", elapsed);
  if (crc == expected) {
    say("ok\n");
    endRun(0);
  }
  say("failed, CRC=%05u (must be %05u)\n", static_cast<unsigned>(crc), expected);
  endRun(1);
}

}  // namespace vostrand
