/*
 * Turns a RunOutcome into lines of text and back, so that a child process can hand its result to
 * the service as a string. The encoder writes a header, the values and a closing line. The decoder
 * splits each line at its first blank and picks the field by the key, with the escaping pair
 * keeping free texts on one line.
 */
#include "service/record.h"

#include <cstdlib>
#include <sstream>

#include "platform/output.h"

namespace vostrand {

// Reading bytes as unsigned keeps the code at two digits, such as %E4. Since '%' is escaped too,
// the text is reversible: "a b%41" becomes "a%20b%2541".
std::string escapeText(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c <= ' ' || c > '~' || c == '%')
      out += formatText("%%%02X", c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string unescapeText(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Skipping both digits means "%2541" gives "%41" and is not decoded twice.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string encodeOutcome(const RunOutcome& o) {
  std::string out = "record 1\n";
  out += formatText("code %d\n", static_cast<int>(o.code));
  out += "before " + escapeText(o.listBefore) + "\n";
  out += formatText("date %d %d %d\n", o.listDate.year, o.listDate.month, o.listDate.day);
  out += formatText("weeks %d %d\n", o.weeksBefore, o.weeksAfter);
  out += "after " + escapeText(o.listAfter) + "\n";
  out += formatText("weekday %d\n", o.weekday);
  out += formatText("passfailed %d\n", o.findings.passFailed ? 1 : 0);
  for (const auto& m : o.findings.missing) out += "missing " + escapeText(m) + "\n";
  for (const auto& w : o.findings.waiting) out += "waiting " + escapeText(w) + "\n";
  for (const auto& b : o.findings.badFiles) out += "bad " + escapeText(b) + "\n";
  out += "end\n";
  return out;
}

bool decodeOutcome(const std::string& text, RunOutcome& o) {
  std::istringstream in(text);
  std::string line;
  bool started = false, ended = false;
  // The caller may pass the outcome of an earlier run; resetting it keeps old findings from mixing
  // with the new ones.
  o = RunOutcome{};
  while (std::getline(in, line)) {
    const size_t sp = line.find(' ');
    const std::string key = line.substr(0, sp);
    const std::string value = sp == std::string::npos ? "" : line.substr(sp + 1);
    std::istringstream v(value);
    if (key == "record") {
      started = value == "1";
    } else if (key == "code") {
      int c = 1;
      v >> c;
      o.code = static_cast<ExitCode>(c);
    } else if (key == "before") {
      o.listBefore = unescapeText(value);
    } else if (key == "after") {
      o.listAfter = unescapeText(value);
    } else if (key == "date") {
      v >> o.listDate.year >> o.listDate.month >> o.listDate.day;
    } else if (key == "weeks") {
      v >> o.weeksBefore >> o.weeksAfter;
    } else if (key == "weekday") {
      v >> o.weekday;
    } else if (key == "passfailed") {
      o.findings.passFailed = value == "1";
    } else if (key == "missing") {
      o.findings.missing.push_back(unescapeText(value));
    } else if (key == "waiting") {
      o.findings.waiting.push_back(unescapeText(value));
    } else if (key == "bad") {
      o.findings.badFiles.push_back(unescapeText(value));
    } else if (key == "end") {
      ended = true;
    }
  }
  // A cut text lacks the closing line. On false, `o` may already be partly filled.
  return started && ended;
}

}  // namespace vostrand
