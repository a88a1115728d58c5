// A network's report: every line goes to standard output at once and is kept for the mail
// and the state folder.
#pragma once

#include <cstdio>
#include <string>

namespace vostrand {

class Report {
 public:
  /// Text as it is (the program's own messages), word for word.
  void raw(const std::string& s) {
    if (s.empty()) return;
    text_ += s;
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  }
  void line(const std::string& s) { raw(s + "\n"); }
  /// A line of the service itself.
  void note(const std::string& s) { line("nodelist-update: " + s); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace vostrand
