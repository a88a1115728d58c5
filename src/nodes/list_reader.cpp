#include "nodes/list_reader.h"

#include <cstring>

#include "calendar/calendar.h"
#include "listio/crc16.h"
#include "listio/text_scan.h"
#include "nodes/byte_scan.h"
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

/// The keyword of a first field; false when the field is no keyword.
bool keywordOf(std::string_view f, Keyword& k) {
  static constexpr struct {
    const char* text;
    Keyword keyword;
  } kKeywords[] = {{"Zone", Keyword::kZone}, {"Region", Keyword::kRegion}, {"Host", Keyword::kHost},
                   {"Hub", Keyword::kHub},   {"Pvt", Keyword::kPvt},       {"Hold", Keyword::kHold},
                   {"Down", Keyword::kDown}};
  if (f.empty()) {
    k = Keyword::kNone;
    return true;
  }
  for (const auto& kw : kKeywords) {
    if (equalsIgnoringCase(f, kw.text)) {
      k = kw.keyword;
      return true;
    }
  }
  return false;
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

}  // namespace

const char* keywordText(Keyword k) {
  static constexpr const char* kTexts[] = {"",    "Zone", "Region", "Host",
                                           "Hub", "Pvt",  "Hold",   "Down"};
  return kTexts[static_cast<int>(k)];
}

const char* typeText(Keyword k) { return k == Keyword::kNone ? "Node" : keywordText(k); }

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

bool ListReader::next(Entry& e) {
  for (;;) {
    uint32_t len = 0;
    char* s = lfReadLine(file_.get(), len);
    if (!s) {
      failed_ = file_->eofOrError == kReadFailed;
      return false;
    }
    // A signal ends the command at a line; what it was writing goes as the run unwinds.
    if ((++line_ & 4095) == 0) checkInterrupt();
    if (len == 0) continue;
    if (s[0] == ';') {
      if (len > 1 && s[1] == kCutMarkerChar) cutSeen_ = true;
      continue;
    }
    if (parseEntry(s, len, e)) return true;
  }
}

bool ListReader::parseEntry(const char* s, uint32_t len, Entry& e) {
  const std::string_view text(s, len);
  // keyword, number, name, location, sysop, phone, speed[, flags]: the first seven commas.
  size_t comma[7];
  int found = 0;
  forEachByte(s, len, ',', [&](size_t at) {
    comma[found++] = at;
    return found < 7;
  });
  if (found < 6) {
    problem("fewer than the seven fields of an entry", text);
    return false;
  }
  if (found == 6) comma[6] = len;
  auto field = [&](int i) {
    const size_t from = i == 0 ? 0 : comma[i - 1] + 1;
    return std::string_view(s + from, comma[i] - from);
  };
  Keyword k;
  if (!keywordOf(field(0), k)) {
    problem("an unknown keyword", text);
    return false;
  }
  e.number = field(1);
  const int32_t number = addressPart(e.number);
  const bool coordinator = k == Keyword::kZone || k == Keyword::kRegion || k == Keyword::kHost;
  if (number < 0 || (coordinator && number == 0)) {
    problem("its number is no node number", text);
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(number);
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
  if (!zoneSeen_) {
    problem("an entry before the first Zone line has no zone", text);
    return false;
  }
  e.keyword = k;
  e.address = {zone_, net_, coordinator ? 0 : n};
  e.region = region_;
  e.hub = coordinator ? -1 : hub_;
  e.line = line_;
  e.name = field(2);
  e.location = field(3);
  e.sysop = field(4);
  e.phone = field(5);
  e.speed = field(6);
  e.flags = comma[6] < len ? text.substr(comma[6] + 1) : std::string_view();
  return true;
}

}  // namespace vostrand
