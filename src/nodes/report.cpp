/*
 * Words the messages about a list through say(). reportLinesOf has to be called before reading
 * starts, readToTheEnd after it has stopped.
 */
#include "nodes/report.h"

#include "platform/names.h"
#include "platform/output.h"

namespace vostrand {

void reportLine(const std::string& file, uint64_t line, const char* why, std::string_view text) {
  // The text is a view that need not end in a NUL, so the precision bounds it, and printf takes
  // that as an int. A 250-byte line shows 100 bytes and "...".
  const int shown = static_cast<int>(std::min<size_t>(text.size(), 100));
  say("%s line %llu: %s: %.*s%s\n", basePart(file).c_str(), static_cast<unsigned long long>(line),
      why, shown, text.data(), text.size() > 100 ? "..." : "");
}

void reportFlags(const std::string& file, uint64_t line, const FlagSet& flags) {
  for (const FlagProblem& p : flags.problems) {
    say("%s line %llu: malformed flag %.*s: %s\n", basePart(file).c_str(),
        static_cast<unsigned long long>(line), static_cast<int>(p.flag.size()), p.flag.data(),
        p.why);
  }
}

void reportLinesOf(ListReader& reader, const std::string& file) {
  // The file name is captured by value because the reader keeps the handler after this call
  // returns.
  reader.onProblem([file](uint64_t line, const char* why, std::string_view text) {
    reportLine(file, line, why, text);
  });
}

bool readToTheEnd(const ListReader& reader, const std::string& file) {
  if (reader.failed()) {
    say("Can't read %s to its end\n", file.c_str());
    return false;
  }
  return true;
}

}  // namespace vostrand
