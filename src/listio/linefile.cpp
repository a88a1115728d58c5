#include "listio/linefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "listio/text_scan.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/profile.h"

namespace vostrand {

namespace {

constexpr uint32_t kUnit = 512;
/// Written bytes that wait for writeback before it is started for them.
constexpr int64_t kWritebackStretch = int64_t{2} << 20;
/// Largest unit count whose byte size still fits the record's 32-bit size field.
constexpr int64_t kMaxUnits = (int64_t{1} << 32) / kUnit - 1;

char* bufferOf(LineFile* f) { return reinterpret_cast<char*>(f + 1); }

/// The unit count of an open call: its magnitude, 16 for 0.
int64_t unitsOf(int units) { return units == 0 ? 16 : units < 0 ? -int64_t{units} : units; }

/// One block for the record and its buffer (plus the byte for a closing NUL), halving the
/// unit count while the heap refuses; nullptr below 2 units.
LineFile* allocateFile(int64_t n) {
  int limit = profile().bufferUnitLimit;
  if (limit > 0 && n >= limit) return nullptr;
  for (; n >= 2; n /= 2) {
    if (n > kMaxUnits) continue;
    uint32_t size = static_cast<uint32_t>(n) * kUnit;
    void* block = memAllocate(sizeof(LineFile) + size + 1);
    if (!block) continue;
    auto* f = static_cast<LineFile*>(block);
    f->handle = -1;
    f->size = size;
    f->count = 0;
    f->base = 0;
    f->eofOrError = 0;
    f->writing = false;
    f->nulInData = false;
    f->start = f->cur = bufferOf(f);
    f->filePos = 0;
    f->writebackFrom = 0;
    f->failure = WriteFailure{};
    return f;
  }
  return nullptr;
}

/// Reads up to n bytes to dst; returns the bytes kept (data ends before a Ctrl-Z) or -1.
/// Sets eofOrError when fewer than n bytes are kept, and notes a NUL among the kept bytes.
long fill(LineFile* f, char* dst, uint32_t n) {
  long r = env().read(f->handle, dst, n);
  if (r < 0) {
    f->eofOrError = kReadFailed;
    return -1;
  }
  f->filePos += r;
  bool nul = false;
  r = static_cast<long>(dataEnd(dst, static_cast<size_t>(r), nul));
  if (nul) f->nulInData = true;
  if (static_cast<uint32_t>(r) < n) f->eofOrError = 1;
  return r;
}

/// The length of a handed-out text that ends at `end`: shorter when a NUL ends it early.
uint32_t textLength(const LineFile* f, const char* line, const char* end) {
  return f->nulInData ? static_cast<uint32_t>(std::strlen(line))
                      : static_cast<uint32_t>(end - line);
}

/// Hands out the line from cur up to the LF at `lf`, cutting one CR before it.
char* finishLine(LineFile* f, char* lf, uint32_t& length) {
  char* line = f->cur;
  char* end = lf > line && lf[-1] == '\r' ? lf - 1 : lf;
  *end = '\0';
  length = textLength(f, line, end);
  uint32_t passed = static_cast<uint32_t>(lf + 1 - line);
  f->cur = lf + 1;
  f->count -= passed;
  return line;
}

/// Ends the buffered text at `end` and hands out everything from start as one line.
char* handOutBuffer(LineFile* f, char* end, uint32_t& length) {
  *end = '\0';
  f->cur = end;
  f->count = 0;
  length = textLength(f, f->start, end);
  return end == f->start ? nullptr : f->start;
}

LineFilePtr openWriting(LineFilePtr f, int fd) {
  if (fd < 0) return nullptr;
  f->handle = fd;
  f->writing = true;
  f->count = f->size;
  return f;
}

/// Keeps the first failure of a written file: the step and errno (`fallback` when the call
/// gave none).
void noteFailure(LineFile* f, const char* step, int fallback) {
  if (!f->failure.step) f->failure = WriteFailure{step, errno != 0 ? errno : fallback};
}

/// Writes n bytes from the buffer's start; sets eofOrError and returns false when short.
bool flush(LineFile* f, uint32_t n) {
  errno = 0;
  long w = env().write(f->handle, f->start, n);
  if (w > 0) f->filePos += w;
  if (w < 0 || static_cast<uint32_t>(w) < n) {
    // A write that stops short without a reason found the disk full.
    noteFailure(f, "write", ENOSPC);
    f->eofOrError = 1;
    return false;
  }
  return true;
}

}  // namespace

void LineFileCloser::operator()(LineFile* f) const {
  if (f->handle >= 0) env().close(f->handle);
  memRelease(f);
}

LineFilePtr lfOpen(const std::string& name, int units) {
  LineFilePtr f(allocateFile(unitsOf(units)));
  if (!f) return nullptr;
  if (units < 0) return openWriting(std::move(f), env().openWrite(name));

  f->handle = env().openRead(resolveName(name));
  if (f->handle < 0) return nullptr;
  long r = fill(f.get(), f->start, f->size);
  if (r < 0) return nullptr;
  f->count = static_cast<uint32_t>(r);
  return f;
}

LineFilePtr lfCreateNew(const std::string& name, int units) {
  LineFilePtr f(allocateFile(unitsOf(units)));
  if (!f) {
    errno = ENOMEM;
    return nullptr;
  }
  return openWriting(std::move(f), env().createExclusive(name, 0666));
}

LineFilePtr lfOpenText(const char* data, size_t n) {
  LineFilePtr f(allocateFile(static_cast<int64_t>(n / kUnit) + 2));
  // The buffer may have been halved: the text must fit whole, as nothing refills it.
  if (!f || f->size < n) return nullptr;
  std::memcpy(f->start, data, n);
  bool nul = false;
  f->count = static_cast<uint32_t>(dataEnd(f->start, n, nul));
  f->nulInData = nul;
  f->eofOrError = 1;
  f->filePos = static_cast<int64_t>(n);
  return f;
}

char* lfReadLine(LineFile* f) {
  uint32_t length;
  return lfReadLine(f, length);
}

char* lfReadLine(LineFile* f, uint32_t& length) {
  length = 0;
  if (!f || f->writing) return nullptr;
  if (void* lf = std::memchr(f->cur, '\n', f->count))
    return finishLine(f, static_cast<char*>(lf), length);
  if (f->eofOrError && f->count == 0) return nullptr;

  // Keep the unfinished line: move it to the front and refill behind it.
  uint32_t moved = f->count;
  if (moved > 0 && f->cur != f->start) std::memmove(f->start, f->cur, moved);
  // Only the kept bytes can still hold a NUL that a later line would meet.
  if (f->nulInData) f->nulInData = std::memchr(f->start, 0, moved) != nullptr;
  f->base = f->filePos - moved;
  char* tail = f->start + moved;
  uint32_t room = (f->size - moved) / kUnit * kUnit;
  if (room == 0 || f->eofOrError) return handOutBuffer(f, tail, length);

  long k = fill(f, tail, room);
  if (k < 0) return handOutBuffer(f, tail, length);
  void* lf = std::memchr(tail, '\n', static_cast<size_t>(k));
  if (!lf) return handOutBuffer(f, tail + k, length);
  f->cur = f->start;
  f->count = moved + static_cast<uint32_t>(k);
  return finishLine(f, static_cast<char*>(lf), length);
}

uint32_t lfTakeLines(LineFile* f, uint32_t maxLines, uint32_t maxText, bool stopAtMarker,
                     const char*& data, uint32_t& bytes) {
  data = f->cur;
  bytes = 0;
  // A NUL would end a text early: such data goes line by line.
  if (f->writing || f->nulInData || f->count == 0 || maxLines == 0) return 0;
  const char* after = f->cur;
  const uint32_t n = plainLines(f->cur, f->cur + f->count, maxLines, maxText, stopAtMarker, after);
  bytes = static_cast<uint32_t>(after - f->cur);
  f->cur += bytes;
  f->count -= bytes;
  return n;
}

uint32_t lfTakeBuffered(LineFile* f, const char*& data) {
  data = f->cur;
  if (f->writing || f->nulInData || f->count == 0) return 0;
  const void* lf = ::memrchr(f->cur, '\n', f->count);
  if (!lf) return 0;
  const uint32_t bytes = static_cast<uint32_t>(static_cast<const char*>(lf) + 1 - f->cur);
  f->cur += bytes;
  f->count -= bytes;
  return bytes;
}

int lfWrite(LineFile* f, const char* text) { return lfWriteBytes(f, text, std::strlen(text)); }

int lfWriteBytes(LineFile* f, const char* text, size_t len) {
  if (!f || !f->writing) return -1;
  while (len > f->count) {
    std::memcpy(f->cur, text, f->count);
    text += f->count;
    len -= f->count;
    if (flush(f, f->size) && f->filePos - f->writebackFrom >= kWritebackStretch) {
      // The storage may start on the finished stretch while the rest is being made.
      errno = 0;
      if (env().startWriteback(f->handle, f->writebackFrom, f->filePos - f->writebackFrom) != 0) {
        noteFailure(f, "write", EIO);
        f->eofOrError = 1;
      }
      f->writebackFrom = f->filePos;
    }
    f->base = f->filePos;
    f->cur = f->start;
    f->count = f->size;
  }
  std::memcpy(f->cur, text, len);
  f->cur += len;
  f->count -= static_cast<uint32_t>(len);
  return f->eofOrError ? -1 : 0;
}

int lfWriteLine(LineFile* f, const char* text, size_t len) {
  if (f && f->writing && len + 2 <= f->count) {
    // The common case: the line and its end fit the buffer.
    std::memcpy(f->cur, text, len);
    f->cur[len] = '\r';
    f->cur[len + 1] = '\n';
    f->cur += len + 2;
    f->count -= static_cast<uint32_t>(len + 2);
    return f->eofOrError ? -1 : 0;
  }
  int a = lfWriteBytes(f, text, len);
  int b = lfWriteBytes(f, "\r\n", 2);
  return a < 0 || b < 0 ? -1 : 0;
}

int lfWriteLine(LineFile* f, const char* text) { return lfWriteLine(f, text, std::strlen(text)); }

int64_t lfTell(const LineFile* f) { return f->base + (f->cur - f->start); }

int64_t lfLength(const LineFile* f) { return env().length(f->handle); }

int lfClose(LineFilePtr owned, WriteFailure* why) {
  if (!owned) return -1;
  LineFile* f = owned.get();
  bool ok = true;
  if (f->writing) {
    uint32_t pending = static_cast<uint32_t>(f->cur - f->start);
    if (pending > 0 && !flush(f, pending)) ok = false;
    errno = 0;
    if (env().sync(f->handle) != 0) {
      noteFailure(f, "sync", EIO);
      ok = false;
    }
  }
  errno = 0;
  if (env().close(f->handle) != 0) {
    if (f->writing) noteFailure(f, "close", EIO);
    ok = false;
  }
  f->handle = -1;  // closed: the owner only frees the block
  if (why) *why = f->failure;
  return ok ? 0 : -1;
}

}  // namespace vostrand
