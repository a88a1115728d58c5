// Reading a node list entry by entry, each placed by the Zone, Region, Host and Hub lines
// before it. Comment lines, cut markers among them, are passed over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  /// From now on next() gives only the entries at these addresses (nodes, or whole nets),
  /// much the faster for a lookup: the other lines are placed and checked, no more. Every
  /// line that gives no entry is reported as before.
  void only(std::vector<AddressQuery> at);
  /// Reading stopped at a failed read: the entries so far are not the whole list.
  bool failed() const { return failed_; }
  /// A cut marker was among the lines read: this is a cut list.
  bool cutSeen() const { return cutSeen_; }

 private:
  explicit ListReader(LineFilePtr file) : file_(std::move(file)) {}
  /// The next entry, of those asked for with kOnly.
  template <bool kOnly>
  bool read(Entry& e);
  /// Places the entry of a line that is no comment: its keyword, and its node number in the
  /// net (0 for a Zone, Region or Host line); false (reported) when it is no entry.
  bool place(std::string_view text, const LineSplit& split, Keyword& k, uint32_t& node);
  /// Whether the node of that number in the current net is asked for.
  bool wanted(uint32_t node) const;
  /// Whether anything in the current net is asked for.
  bool askedIn() const;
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
  bool only_ = false;  ///< only entries at at_ are given
  std::vector<AddressQuery> at_;
  bool netWanted_ = false;  ///< at_ asks for something in the current net
};

}  // namespace vostrand
