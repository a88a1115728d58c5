#include "nodes/list_reader.h"

#include <cstring>

#include "calendar/calendar.h"
#include "listio/crc16.h"
#include "listio/text_scan.h"
#include "platform/console.h"

namespace vostrand {

namespace {

/// Buffer of a list being read, in 512-byte units: large enough that lines are rarely
/// moved, small enough to stay in the cache.
constexpr int kUnits = 512;

bool equalsIgnoringCase(std::string_view a, const char* b) {
  for (char c : a) {
    if (*b == '\0' || (c | 0x20) != (*b | 0x20)) return false;
    ++b;
  }
  return *b == '\0';
}

/// "Friday, December 18, 2026" somewhere in the line, as a date; year 0 when there is none.
Date dateIn(std::string_view line) {
  for (int m = 1; m <= 12; ++m) {
    const std::string month = std::string(monthNames[m]) + " ";
    for (size_t at = line.find(month); at != std::string_view::npos;
         at = line.find(month, at + 1)) {
      const char* p = line.data() + at + month.size();
      const DecimalText day = scanDecimal(p);
      if (!day.hasDigits() || day.negative || day.end[0] != ',') continue;
      const DecimalText year = scanDecimal(day.end + 1);
      if (!year.hasDigits() || year.negative || year.end - year.digits != 4) continue;
      if (day.value < 1 || day.value > 31) continue;
      return Date{static_cast<int>(year.value), m, static_cast<int>(day.value)};
    }
  }
  return Date{};
}

/// The fields after the number of an entry's line, with the first seven of its commas (the
/// last only when there are flags).
void setFields(Entry& e, const uint32_t* comma, bool flags) {
  const char* s = e.text.data();
  const uint32_t len = static_cast<uint32_t>(e.text.size());
  auto field = [s](uint32_t begin, uint32_t end) {
    return std::string_view(s + begin, end - begin);
  };
  // Without flags the speed field ends the line.
  const uint32_t speedEnd = flags ? comma[6] : len;
  e.name = field(comma[1] + 1, comma[2]);
  e.location = field(comma[2] + 1, comma[3]);
  e.sysop = field(comma[3] + 1, comma[4]);
  e.phone = field(comma[4] + 1, comma[5]);
  e.speed = field(comma[5] + 1, speedEnd);
  e.flags = flags ? field(speedEnd + 1, len) : std::string_view();
}

}  // namespace

ListHead parseHead(std::string_view line) {
  ListHead h;
  h.text = std::string(line);
  // ";A FidoNet Nodelist for ...": the words between the flag letter and "Nodelist".
  if (line.size() > 3 && line[0] == ';' && line[2] == ' ') {
    const std::string_view rest = line.substr(3);
    for (size_t at = 0; at < rest.size();) {
      const size_t space = rest.find(' ', at);
      const std::string_view word =
          rest.substr(at, space == std::string_view::npos ? space : space - at);
      if (equalsIgnoringCase(word, "Nodelist")) {
        if (at > 0) h.network = std::string(rest.substr(0, at - 1));
        break;
      }
      if (space == std::string_view::npos) break;
      at = space + 1;
    }
  }
  for (size_t at = line.find("Day number"); at != std::string_view::npos;
       at = line.find("Day number", at + 1)) {
    const DecimalText d = scanDecimal(line.data() + at + 10);
    if (d.hasDigits() && !d.negative && d.value >= 1 && d.value <= 366) {
      h.day = static_cast<int>(d.value);
      break;
    }
  }
  h.date = dateIn(line);
  uint32_t crc = 0;
  if (headLineCrc(line.data(), line.size(), crc)) h.crc = static_cast<int>(crc);
  return h;
}

std::unique_ptr<ListReader> ListReader::open(const std::string& path) {
  LineFilePtr f = lfOpen(path, kUnits);
  if (!f) return nullptr;
  std::unique_ptr<ListReader> r(new ListReader(std::move(f)));
  uint32_t len = 0;
  const char* s = lfReadLine(r->file_.get(), len);
  if (!s) {
    if (r->file_->eofOrError == kReadFailed) return nullptr;
    s = "";
  }
  r->line_ = 1;
  r->head_ = parseHead(std::string_view(s, len));
  return r;
}

bool ListReader::next(Entry& e) { return only_ ? read<true>(e) : read<false>(e); }

void ListReader::only(std::vector<AddressQuery> at) {
  only_ = true;
  at_ = std::move(at);
  netWanted_ = askedIn();
}

bool ListReader::askedIn() const {
  for (const AddressQuery& q : at_)
    if (q.address.zone == zone_ && q.address.net == net_) return true;
  return false;
}

[[gnu::always_inline]] inline bool ListReader::wanted(uint32_t node) const {
  if (!netWanted_) return false;
  for (const AddressQuery& q : at_)
    if (q.matches({zone_, net_, node})) return true;
  return false;
}

[[gnu::always_inline]] inline bool ListReader::place(std::string_view text, const LineSplit& split,
                                                     Keyword& k, uint32_t& node) {
  if (split.commas < kLineCommas - 1) {
    problem("fewer than the seven fields of an entry", text);
    return false;
  }
  if (!keywordOf(text, split.comma[0], k)) {
    problem("an unknown keyword", text);
    return false;
  }
  const int32_t number = addressPart(
      std::string_view(text.data() + split.comma[0] + 1, split.comma[1] - split.comma[0] - 1));
  const bool coordinator = coordinates(k);
  if (number < 0 || (coordinator && number == 0)) {
    problem("its number is no node number", text);
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(number);
  if (k != Keyword::kNone) {
    // A Zone line begins a zone (its own nodes are in no region), a Region or Host line a
    // net, a Hub line a hub of the net.
    switch (k) {
      case Keyword::kZone:
        zoneSeen_ = true;
        zone_ = net_ = n;
        region_ = hub_ = -1;
        break;
      case Keyword::kRegion:
        net_ = n;
        region_ = number;
        hub_ = -1;
        break;
      case Keyword::kHost:
        net_ = n;
        hub_ = -1;
        break;
      case Keyword::kHub:
        hub_ = number;
        break;
      default:
        break;
    }
    if (coordinator) netWanted_ = askedIn();
  }
  if (!zoneSeen_) {
    problem("an entry before the first Zone line has no zone", text);
    return false;
  }
  node = coordinator ? 0 : n;
  return true;
}

template <bool kOnly>
bool ListReader::read(Entry& e) {
  LineSplit split;
  for (;;) {
    const char* s;
    uint32_t len;
    const LineMarks* marks = &block_;
    size_t at = 0;
    if (!block_.done()) {
      // Most lines come from the buffer's whole lines, split where they stand.
      at = block_.next(split);
      s = blockStart_ + at;
      if (kOnly && split.node && zoneSeen_ && !netWanted_) {
        // A node in a net that nothing is asked for in: its line is an entry, and no more.
        if ((++line_ & 4095) == 0) checkInterrupt();
        continue;
      }
      len = split.length > 0 && s[split.length - 1] == '\r' ? split.length - 1 : split.length;
    } else if (const uint32_t bytes = lfTakeBuffered(file_.get(), blockStart_)) {
      block_.split(blockStart_, bytes);
      continue;
    } else {
      // A line that the buffer does not hold whole, or one of data that holds a NUL.
      s = lfReadLine(file_.get(), len);
      if (!s) {
        failed_ = file_->eofOrError == kReadFailed;
        return false;
      }
      if (len > 0) {
        piece_.split(s, len);
        piece_.next(split);
      }
      marks = &piece_;
    }
    // A signal ends the command at a line; what it was writing goes as the run unwinds.
    if ((++line_ & 4095) == 0) checkInterrupt();
    if (len == 0) continue;
    if (s[0] == ';') {
      if (len > 1 && s[1] == kCutMarkerChar) cutSeen_ = true;
      continue;
    }
    const std::string_view text(s, len);
    Keyword k;
    uint32_t node;
    if (!place(text, split, k, node)) continue;
    // An entry that is not asked for is placed and no more.
    if (kOnly && !wanted(node)) continue;
    e.keyword = k;
    e.address = {zone_, net_, node};
    e.region = region_;
    e.hub = coordinates(k) ? -1 : hub_;
    e.line = line_;
    e.text = text;
    e.number = text.substr(split.comma[0] + 1, split.comma[1] - split.comma[0] - 1);
    uint32_t comma[kLineCommas] = {split.comma[0], split.comma[1]};
    const int found = 2 + marks->commas(at, comma[1] + 1, len, comma + 2, kLineCommas - 2);
    setFields(e, comma, found == kLineCommas);
    return true;
  }
}

}  // namespace vostrand
