/*
 * Reads a list once from front to back and compares a CRC built over the lines after the head line
 * with the one the head line states. Each outcome leaves through endRun, which throws, so the
 * check never returns to its caller.
 */
#include "run/check_list.h"

#include "listio/crc16.h"
#include "listio/linefile.h"
#include "listio/report_text.h"
#include "listio/text_scan.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"

namespace vostrand {

namespace {

/// The list check reads with 60 KB, less on a tight heap.
constexpr int kCheckUnits = 120;

}  // namespace

void checkList(const std::string& path, bool ftsCheck) {
  // The list is closed however the check ends (a signal noted on the way ends it too).
  LineFilePtr list = lfOpen(path, kCheckUnits);
  if (!list) {
    say("Cannot open %s\n", path.c_str());
    endRun(ExitCode::kNothingChanged);
  }
  int64_t length = lfLength(list.get());
  say("\nChecking %s (%s)\n", path.c_str(), sizeText(static_cast<uint32_t>(length)).c_str());
  std::time_t started = env().now();

  uint32_t headLength = 0;
  const char* head = lfReadLine(list.get(), headLength);
  uint32_t expected = 0;
  if (!head || !headLineCrc(head, headLength, expected)) {
    list.reset();
    say("Illegal head line\n");
    endRun(ExitCode::kNothingChanged);
  }

  uint16_t crc = 0;
  uint64_t lineNumber = 1;
  uint32_t len = 0;
  while (const char* text = lfReadLine(list.get(), len)) {
    ++lineNumber;
    if (ftsCheck) {
      long pos = firstUnprintable(text, len);
      if (pos >= 0)
        say("Illegal char at pos %u, line %u", static_cast<unsigned>(wrapUnsigned(pos)),
            static_cast<unsigned>(wrapUnsigned(static_cast<int64_t>(lineNumber))));
    }
    crc = crc16Update(text, static_cast<long>(len), crc);
    // CR LF enters the sum after each line's text, so crc has to pass through both calls in this
    // order.
    crc = crc16Update("\r\n", 2, crc);
    if (lineNumber % 128 == 0) {
      // 64-bit arithmetic: position × 100 overflows 32 bits beyond 21 MB.
      int64_t percent = length > 0 ? lfTell(list.get()) * 100 / length : 0;
      toConsole("\r%02u%%", static_cast<unsigned>(percent));
      checkInterrupt();
    }
  }
  lfClose(std::move(list));
  // Returns the cursor to the line's start, so that the closing message overwrites the percentage.
  toConsole("\r");

  auto elapsed = static_cast<unsigned>(wrapUnsigned(env().now() - started));
  sayDuration("Done (%u\") -- ", "Done (%u'%02u\") -- ", elapsed);
  if (crc == expected) {
    say("ok\n");
    endRun(ExitCode::kSuccess);
  }
  say("failed, CRC=%05u (must be %05u)\n", static_cast<unsigned>(crc), expected);
  endRun(ExitCode::kNothingChanged);
}

}  // namespace vostrand
