/*
 * Gathers text in memory and passes it on in large pieces to a stream or a temporary file. A
 * failed write on the way is only noted; commit() writes the rest, reports the failure and, for a
 * file, gives it its final name. A file sink destroyed without a commit leaves nothing behind.
 */
#include "nodes/text_sink.h"

#include "merge/apply_pass.h"
#include "platform/env.h"
#include "platform/output.h"

namespace vostrand {

namespace {

/// The buffer of a file written, in 512-byte units.
constexpr int kUnits = 2048;

}  // namespace

std::unique_ptr<TextSink> TextSink::toStream(std::FILE* stream) {
  std::unique_ptr<TextSink> s(new TextSink);
  s->stream_ = stream;
  s->failed_ = stream == nullptr;
  return s;
}

std::unique_ptr<TextSink> TextSink::toFile(const std::string& path) {
  std::unique_ptr<TextSink> s(new TextSink);
  s->path_ = path;
  s->temp_ = tempName(path);
  s->file_ = lfCreateNew(s->temp_, -kUnits);
  if (!s->file_) {
    say("Can't create %s\n", s->temp_.c_str());
    return nullptr;
  }
  return s;
}

TextSink::~TextSink() {
  if (!temp_.empty() && !committed_) {
    file_.reset();
    env().remove(temp_);
  }
}

void TextSink::flush() {
  if (pending_.empty()) return;
  if (file_) {
    if (lfWriteBytes(file_.get(), pending_.data(), pending_.size()) < 0) failed_ = true;
  } else if (stream_ &&
             std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size()) {
    failed_ = true;
  }
  // Cleared after a failed write too, so the buffer cannot grow without end; for a file, failed_
  // then keeps commit() from renaming it.
  pending_.clear();
}

bool TextSink::commit() {
  flush();
  if (file_) {
    if (lfClose(std::move(file_)) != 0) failed_ = true;
    if (!failed_ && env().rename(temp_, path_) != 0) failed_ = true;
    if (failed_) {
      env().remove(temp_);
      say("Can't write %s (disk full?)\n", path_.c_str());
      return false;
    }
    committed_ = true;
    return true;
  }
  // ferror stays set after an earlier short fwrite, so that failure counts even when this last
  // flush succeeds.
  if (!stream_ || std::fflush(stream_) != 0 || std::ferror(stream_)) {
    say("Can't write the standard output\n");
    return false;
  }
  return true;
}

bool placeWhole(const std::string& from, const std::string& to) {
  const int fd = env().openRead(from);
  if (fd < 0) return false;
  const bool synced = env().sync(fd) == 0;
  // The close comes first in the chain so that it runs even after a failed sync; the rename needs
  // both to have succeeded.
  return env().close(fd) == 0 && synced && env().rename(from, to) == 0;
}

}  // namespace vostrand
