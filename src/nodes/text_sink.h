// Where a command's text goes: standard output, or a file that appears under its name only
// when it is complete and on stable storage.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "listio/linefile.h"

namespace vostrand {

class TextSink {
 public:
  /// Text for a stream; it is flushed by commit.
  static std::unique_ptr<TextSink> toStream(std::FILE* stream);
  /// Text for a file written under a hidden name in the folder of `path`, renamed to `path`
  /// by commit; nullptr (reported) when the hidden file cannot be made.
  static std::unique_ptr<TextSink> toFile(const std::string& path);
  /// A file that was not committed is removed.
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  /// The text waiting to be written: append to it, then call wrote().
  std::string& text() { return pending_; }
  void wrote() {
    if (pending_.size() >= kFlushAt) flush();
  }
  void append(std::string_view s) {
    pending_ += s;
    wrote();
  }

  /// Writes what is left and ends the output (a file is synced and takes its name); false,
  /// reported, when a write failed, and a file is then removed.
  bool commit();

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  TextSink() = default;
  void flush();

  std::FILE* stream_ = nullptr;
  LineFilePtr file_;
  std::string path_;
  std::string temp_;
  std::string pending_;
  bool failed_ = false;
  bool committed_ = false;
};

/// Brings the closed file `from` to stable storage, then renames it to `to`, for a file
/// made whole under a hidden name by other means than a TextSink; false when either fails.
bool placeWhole(const std::string& from, const std::string& to);

}  // namespace vostrand
