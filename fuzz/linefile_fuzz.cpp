/// The line reader over arbitrary bytes and buffer sizes.
///
/// Input: byte 0 chooses the buffer (2..8 units of 512 bytes), byte 1 a failing read (its
/// number when bit 7 is set), the rest is the file. Properties: the pieces handed out, with
/// their line ends put back, are the data up to the first Ctrl-Z (a prefix of it after a
/// failed read); a piece comes without a line end only when the buffer held no LF after a
/// refill or had fewer than 512 bytes free, or at the end; CR is stripped only before LF;
/// lfTell never decreases and counts the bytes handed out; every read starts on a 512-byte
/// boundary; the end stays the end. Without a failing read, a second reading that takes runs
/// of whole lines at once (lfTakeLines, up to a count that byte 0 also chooses) between single
/// lines gives the same lines and lengths, makes the same reads and ends at the same place.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "listio/linefile.h"

namespace vostrand::fuzz::linefile_target {

int run(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int units = 2 + data[0] % 7;
  const int failRead = (data[1] & 0x80) ? 1 + (data[1] & 0x07) : 0;
  const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t ctrlZ = file.find('\x1a');
  const std::string text = file.substr(0, ctrlZ);  // the data: everything before a Ctrl-Z

  MemEnv mem;
  mem.files["F"] = file;
  mem.failRead = failRead;
  UseEnv use(&mem);

  LineFilePtr f = lfOpen("F", units);
  if (!f) {
    FUZZ_CHECK(failRead == 1);  // only a failing first read refuses the open
    FUZZ_CHECK(mem.openCount() == 0);
    return 0;
  }
  FUZZ_CHECK(f->size == static_cast<uint32_t>(units) * 512);

  std::vector<std::string> texts;  // each line's text, as far as its length goes
  size_t pos = 0;                  // bytes of the data handed out so far, line ends included
  int64_t tell = lfTell(f.get());
  FUZZ_CHECK(tell == 0);
  bool lastWasPiece = false;
  size_t lastPieceLength = 0;
  for (;;) {
    uint32_t length = 0;
    char* line = lfReadLine(f.get(), length);
    const int64_t now = lfTell(f.get());
    FUZZ_CHECK(now >= tell);
    if (!line) {
      FUZZ_CHECK(lfReadLine(f.get()) == nullptr);
      break;
    }
    // A piece without a line end that was not the last one filled the buffer.
    if (lastWasPiece) FUZZ_CHECK(lastPieceLength + 511 >= f->size);
    // What the call consumed: from the text's first byte up to the first byte not handed out.
    const size_t used = static_cast<size_t>(f->cur - line);
    FUZZ_CHECK(used > 0);
    FUZZ_CHECK(pos + used <= text.size());
    const std::string consumed = text.substr(pos, used);
    const size_t lf = consumed.find('\n');
    if (lf != std::string::npos) {
      FUZZ_CHECK(lf == used - 1);  // one line, ended by its LF
      size_t length = used - 1;
      if (length > 0 && consumed[length - 1] == '\r') --length;
      FUZZ_CHECK(std::memcmp(line, consumed.data(), length) == 0);
      FUZZ_CHECK(line[length] == '\0');
      lastWasPiece = false;
    } else {
      FUZZ_CHECK(std::memcmp(line, consumed.data(), used) == 0);  // no CR removed
      FUZZ_CHECK(line[used] == '\0');
      lastWasPiece = true;
      lastPieceLength = used;
    }
    FUZZ_CHECK(length == std::strlen(line));
    texts.emplace_back(line, length);
    pos += used;
    // The position is exact, except after the last piece of data cut by a Ctrl-Z.
    FUZZ_CHECK(now == static_cast<int64_t>(pos) ||
               (ctrlZ != std::string::npos && now > static_cast<int64_t>(pos)));
    tell = now;
  }
  if (failRead == 0 || mem.readsMade < failRead) FUZZ_CHECK(pos == text.size());
  for (const auto& [offset, bytes] : mem.reads) {
    FUZZ_CHECK(offset % 512 == 0);
    FUZZ_CHECK(bytes % 512 == 0);
  }
  FUZZ_CHECK(lfClose(std::move(f)) == 0);
  FUZZ_CHECK(mem.openCount() == 0);
  if (failRead != 0) return 0;

  const auto reads = mem.reads;
  mem.reads.clear();
  const uint32_t most = 1 + data[0] / 7 % 16;
  f = lfOpen("F", units);
  FUZZ_CHECK(f != nullptr);
  size_t next = 0;
  for (bool single = false;; single = !single) {
    if (single) {
      uint32_t length = 0;
      char* line = lfReadLine(f.get(), length);
      if (!line) break;
      FUZZ_CHECK(next < texts.size() && std::string(line, length) == texts[next]);
      ++next;
      continue;
    }
    const char* block = nullptr;
    uint32_t bytes = 0;
    const uint32_t n = lfTakeLines(f.get(), most, 255, true, block, bytes);
    FUZZ_CHECK(n <= most);
    // Each line taken is as it was read, with CR LF behind it and nothing else to cut.
    for (uint32_t i = 0; i < n; ++i) {
      FUZZ_CHECK(next < texts.size());
      const std::string& t = texts[next++];
      FUZZ_CHECK(t.size() <= 255 && t.find('\0') == std::string::npos);
      FUZZ_CHECK(t.compare(0, 2, ";`") != 0);
      FUZZ_CHECK(bytes >= t.size() + 2 && std::memcmp(block, t.data(), t.size()) == 0);
      FUZZ_CHECK(block[t.size()] == '\r' && block[t.size() + 1] == '\n');
      block += t.size() + 2;
      bytes -= static_cast<uint32_t>(t.size() + 2);
    }
    FUZZ_CHECK(bytes == 0);
  }
  FUZZ_CHECK(next == texts.size());
  FUZZ_CHECK(lfTell(f.get()) == tell);
  FUZZ_CHECK(mem.reads == reads);
  FUZZ_CHECK(lfClose(std::move(f)) == 0);
  return 0;
}

}  // namespace vostrand::fuzz::linefile_target

VOSTRAND_FUZZ_TARGET(lineFile) { return vostrand::fuzz::linefile_target::run(data, size); }
