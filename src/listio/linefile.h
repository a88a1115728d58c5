// A text file read line by line, or written text by text, through one buffer of 512-byte
// units allocated at open and freed at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vostrand {

/// What failed first while a file was written: the step ("write", "sync" or "close") and
/// the system's error; step nullptr when nothing failed.
struct WriteFailure {
  const char* step = nullptr;
  int error = 0;
};

struct LineFile {
  int handle;
  uint32_t size;       ///< buffer capacity in bytes: units * 512
  uint32_t count;      ///< read: buffered bytes from cur not handed out; write: free bytes
  int64_t base;        ///< file offset of the buffer's first byte
  uint8_t eofOrError;  ///< read: 1 at the data's end, kReadFailed after a failed read
  bool writing;
  bool nulInData;  ///< read: the buffered data holds a NUL byte, so line lengths are measured
  char* start;
  char* cur;
  int64_t filePos;        ///< the handle's offset: bytes read from or written to the file so far
  int64_t writebackFrom;  ///< write: the offset from which written data waits for writeback
  WriteFailure failure;   ///< write: the first step that failed
  // The buffer (size + 1 bytes) follows the record in the same allocation.
};

/// The value of eofOrError once a read has failed: the data did not end, it was cut off.
constexpr uint8_t kReadFailed = 2;

/// Closes and frees a LineFile that goes out of scope unclosed (the result is not wanted on
/// that way out; callers that need it call lfClose).
struct LineFileCloser {
  void operator()(LineFile* f) const;
};
/// The owner of an open LineFile: its record, buffer and handle.
using LineFilePtr = std::unique_ptr<LineFile, LineFileCloser>;

/// units > 0: read with units*512 bytes; units < 0: create or truncate for writing with
/// -units*512 bytes; 0: read with 16 units. Empty when no buffer of at least 2 units can
/// be had, the file cannot be opened, or the first read fails. Prints nothing.
LineFilePtr lfOpen(const std::string& name, int units);
/// Like lfOpen for writing, but on a new file created exclusively under `name` (which must
/// not exist); the list writer uses it for its hidden temporary file. When it fails, errno
/// says why (ENOMEM: no buffer).
LineFilePtr lfCreateNew(const std::string& name, int units);
/// A LineFile that reads the n bytes at data as the contents of a file (a Ctrl-Z ends the
/// data, as in a file); empty when no buffer for all of them can be had. It has no handle:
/// for text made in memory, such as a difference file checked before it is written.
LineFilePtr lfOpenText(const char* data, size_t n);
/// The next line inside the buffer, NUL-terminated and without its line end; nullptr at
/// the end of the data.
char* lfReadLine(LineFile* f);
/// lfReadLine that also gives the length of the text: the bytes before its terminating NUL,
/// so a NUL byte inside a line ends its text.
char* lfReadLine(LineFile* f, uint32_t& length);
/// Whole lines taken from the buffer as they stand in the file, for a caller that takes many
/// at once: up to maxLines lines from the next one on, each ending in CR LF, with a text of
/// at most maxText characters and no NUL byte. Taking stops before the first other line,
/// before a line that is not whole in the buffer, and with stopAtMarker before a line that
/// begins with ";`". The lines, line ends included, are the `bytes` bytes at `data`; the file
/// goes on behind them as if lfReadLine had handed out each. Returns the count taken (0 when
/// the next line is not such a line: lfReadLine then hands it out).
uint32_t lfTakeLines(LineFile* f, uint32_t maxLines, uint32_t maxText, bool stopAtMarker,
                     const char*& data, uint32_t& bytes);
/// Every whole line in the buffer from the next one on, as they stand in the file, for a
/// caller that splits them itself: the returned count of bytes at `data` ends in an LF, and
/// the file goes on behind them as if lfReadLine had handed out each. 0 when no whole line
/// is buffered, or when the buffered data holds a NUL (which would end a text early): then
/// lfReadLine hands out the next line.
uint32_t lfTakeBuffered(LineFile* f, const char*& data);
int lfWrite(LineFile* f, const char* text);
int lfWriteLine(LineFile* f, const char* text);
/// lfWrite of the first len bytes of text, for a caller that knows the length.
int lfWriteBytes(LineFile* f, const char* text, size_t len);
/// lfWriteLine of a text whose length the caller knows.
int lfWriteLine(LineFile* f, const char* text, size_t len);
int64_t lfTell(const LineFile* f);
/// Length of the open file.
int64_t lfLength(const LineFile* f);
/// Flushes (a written file is also brought to stable storage), closes and frees; 0, or -1
/// on failure (an empty owner gives -1). While a file is written, its writeback is started
/// for each finished stretch of some megabytes, so that the sync waits only for the rest.
/// `why`, when given, gets the first failure of the file's writing, the close's included.
int lfClose(LineFilePtr f, WriteFailure* why = nullptr);

}  // namespace vostrand
