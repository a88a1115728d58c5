// Reading a node list entry by entry, each placed by the Zone, Region, Host and Hub lines
// before it. Comment lines, cut markers among them, are passed over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "listio/linefile.h"
#include "nodes/entry.h"
#include "nodes/line_marks.h"
#include "platform/env.h"

namespace vostrand {

/// What the head line of a list says.
struct ListHead {
  std::string text;     ///< the line as read
  std::string network;  ///< "FidoNet" of ";A FidoNet Nodelist for ..."; "" when not said
  int day = -1;         ///< the day number of the issue; -1 when not said
  Date date;            ///< the issue's date; year 0 when not said
  int crc = -1;         ///< the CRC it announces; -1 when it ends in no five digits
};

/// Reads the parts of a head line that it holds.
ListHead parseHead(std::string_view line);

/// Fills in the fields after the number of an entry that ListReader::nextPlace gave.
void readFields(Entry& e);

class ListReader {
 public:
  /// A line that is no entry, or an entry the list does not place; `why` says which.
  using ProblemFn = std::function<void(uint64_t line, const char* why, std::string_view text)>;

  /// Opens a list and reads its head line; nullptr when it cannot be opened or read.
  static std::unique_ptr<ListReader> open(const std::string& path);

  const ListHead& head() const { return head_; }
  /// Called for each line that gives no entry (nothing is called when unset).
  void onProblem(ProblemFn f) { problem_ = std::move(f); }

  /// The next entry; false at the end of the list or when reading failed. Ends the run
  /// (checkInterrupt) when a signal has been noted.
  bool next(Entry& e);
  /// next() for a caller that looks at where entries stand: the fields after the number are
  /// left empty, for readFields to fill in for the entries it wants. Much the faster.
  bool nextPlace(Entry& e);
  /// Reading stopped at a failed read: the entries so far are not the whole list.
  bool failed() const { return failed_; }
  /// A cut marker was among the lines read: this is a cut list.
  bool cutSeen() const { return cutSeen_; }

 private:
  explicit ListReader(LineFilePtr file) : file_(std::move(file)) {}
  /// The next entry, with the fields after the number when kPlaced is kLineCommas.
  template <int kPlaced>
  bool read(Entry& e);
  /// Places an entry of a line that is no comment (keyword, number, address, text); false
  /// (reported) when it is none.
  bool place(const char* s, uint32_t len, const LineSplit& split, Entry& e);
  void problem(const char* why, std::string_view text) {
    if (problem_) problem_(line_, why, text);
  }

  LineFilePtr file_;
  const char* blockStart_ = nullptr;  ///< whole lines taken from the buffer
  LineMarks block_;                   ///< them, split one after the other
  LineMarks piece_;                   ///< a line that is not whole in the buffer, or holds a NUL
  ListHead head_;
  ProblemFn problem_;
  uint64_t line_ = 0;
  bool failed_ = false;
  bool cutSeen_ = false;
  bool zoneSeen_ = false;
  uint32_t zone_ = 0;
  uint32_t net_ = 0;
  int32_t region_ = -1;
  int32_t hub_ = -1;
};

}  // namespace vostrand
