/// listgen: synthetic St. Louis node lists and weekly difference files.
///
/// Makes realistic test material for the updater: a list of an old issue, the difference
/// files of the issues after it (made from tracked random edits, so no diff algorithm is
/// needed) and the list every following issue must become. Also applies a difference file
/// line by line and checks a list's head-line CRC, as an independent reference.
///
/// Uses the standard library only.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using Lines = std::vector<std::string>;

/// A file listgen produces: its name relative to the output folder, and its bytes.
using FileSink = std::function<void(const std::string& name, const std::string& bytes)>;

// Ctrl-Z. listBytes puts one after the last line of a list and splitLines stops at the first one;
// difference files are written without it.
constexpr char kEof = '\x1a';
/// Longest count put into one command, so that the files also suit 16-bit readers.
constexpr size_t kMaxCount = 32767;
/// Lines stay well below the 256-character limit of line readers.
constexpr size_t kMaxLine = 200;

// ---------------------------------------------------------------------------------------
// Random numbers: splitmix64, so a seed gives the same files on every platform.

class Rng {
 public:
  // The seed is the whole state. Two generators with the same seed give the same numbers, which is
  // how nodesForSize can sample a list without disturbing the series made afterwards.
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    // The state moves on by a fixed step for each draw and the rest only mixes a copy of it. One
    // draw more or less anywhere therefore shifts every later random choice of the run.
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// 0 .. n-1 (n > 0).
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) % n); }
  /// lo .. hi inclusive.
  int range(int lo, int hi) {
    // Needs hi >= lo, since below() divides by the count. range(1, 3) draws 0..2 from below(3) and
    // adds 1.
    return lo + static_cast<int>(below(static_cast<uint32_t>(hi - lo + 1)));
  }
  /// True with a probability of perTenThousand / 10000.
  bool chance(uint32_t perTenThousand) { return below(10000) < perTenThousand; }
  // N comes from the array itself, so a pool can grow without touching its callers. An entry
  // listed more than once is picked that much more often.
  template <size_t N>
  const char* pick(const char* const (&a)[N]) {
    return a[below(N)];
  }

 private:
  uint64_t s_;
};

// ---------------------------------------------------------------------------------------
// CRC-16/XMODEM of list bodies, table driven.

struct CrcTable {
  // Entry i is what a zero CRC register becomes after the byte i has passed through it.
  uint16_t t[256];
  CrcTable() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i << 8;
      // Eight shifts, one per bit, with the polynomial folded in whenever a set bit leaves the
      // top. For i = 1 the bit reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
      // Bits above the sixteenth pile up in c and are cut off by the cast below.
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[i] = static_cast<uint16_t>(c);
    }
  }
};

// Continues a CRC over more bytes, so a line and its CR LF can be fed in separate calls. Start
// with 0; an empty text leaves the value as it was.
uint16_t crcFeed(uint16_t crc, std::string_view s) {
  static const CrcTable table;
  for (unsigned char b : s) {
    // The register's high byte, combined with the new byte, selects the table entry; the low byte
    // moves up to take its place.
    crc = static_cast<uint16_t>(table.t[((crc >> 8) ^ b) & 0xFF] ^ (crc << 8));
  }
  return crc;
}

/// The CRC a head line announces: every body line with CR LF.
uint16_t bodyCrc(const Lines& body) {
  uint16_t crc = 0;
  // The line ends are not stored in Lines, yet they count in the CRC, so they are fed here. An
  // empty body gives 0.
  for (const auto& l : body) crc = crcFeed(crcFeed(crc, l), "\r\n");
  return crc;
}

/// The same CRC bit by bit, for the self test's independent check.
unsigned bitwiseCrc(const Lines& body) {
  unsigned crc = 0;
  auto feed = [&crc](unsigned char b) {
    crc ^= static_cast<unsigned>(b) << 8;
    // The mask after each shift keeps the register at 16 bits, because crc is a wider type here
    // than in crcFeed.
    for (int i = 0; i < 8; ++i) crc = ((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1) & 0xFFFF;
  };
  for (const auto& l : body) {
    for (unsigned char c : l) feed(c);
    feed('\r');
    feed('\n');
  }
  return crc;
}

// ---------------------------------------------------------------------------------------
// Dates and head lines.

const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
// Entry 0 is empty because months count from 1, while the weekdays above start at 0 with Sunday.
const char* const kMonths[] = {"",        "January",  "February", "March",  "April",
                               "May",     "June",     "July",     "August", "September",
                               "October", "November", "December"};

// Day of the year, counted from 1: January 1 gives 1 and December 18, 2026 gives 352. A leap year
// ends at 366.
int dayNumber(sys_days d) {
  year_month_day ymd{d};
  return (d - sys_days{ymd.year() / January / 1}).count() + 1;
}

/// "Friday, December 18, 2026"
std::string dateText(sys_days d) {
  year_month_day ymd{d};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %s %u, %d", kWeekdays[weekday{d}.c_encoding()],
                kMonths[static_cast<unsigned>(ymd.month())], static_cast<unsigned>(ymd.day()),
                static_cast<int>(ymd.year()));
  return buf;
}

// The CRC must be that of the finished body, so the body is made first. It is padded to five
// digits because checkLines reads exactly the last five characters of the line: 42 is written as
// 00042.
std::string headLine(const std::string& net, sys_days d, uint16_t crc) {
  char buf[160];
  std::snprintf(buf, sizeof buf, ";A %s Nodelist for %s -- Day number %03d : %05u", net.c_str(),
                dateText(d).c_str(), dayNumber(d), static_cast<unsigned>(crc));
  return buf;
}

// The file name's extension for an issue: ".352" for day 352, ".005" for January 5.
std::string dayExt(sys_days d) {
  char buf[8];
  std::snprintf(buf, sizeof buf, ".%03d", dayNumber(d));
  return buf;
}

/// Parses YYYY-MM-DD; false when it is no valid date.
bool parseDate(const std::string& s, sys_days& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // The extra %c catches anything after the day. "2026-12-18" fills three values, "2026-12-18x"
  // fills four and is refused.
  if (std::sscanf(s.c_str(), "%d-%u-%u%c", &y, &m, &d, &tail) != 3) return false;
  year_month_day ymd{year{y}, month{m}, day{d}};
  // ok() refuses days the month does not have, such as February 30. out is written only after this
  // check, so a caller's earlier value survives a bad date.
  if (!ymd.ok() || y < 1900 || y > 9999) return false;
  out = sys_days{ymd};
  return true;
}

// The calendar day in the machine's own time zone. tm counts years from 1900 and months from 0,
// hence the two corrections.
sys_days localToday() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return sys_days{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                  day{static_cast<unsigned>(tm.tm_mday)}};
}

// ---------------------------------------------------------------------------------------
// Name pools for the made-up systems.

const char* const kWords[] = {
    "Silver",   "Lining",  "Dragon",  "Castle",   "Quantum",  "Harbor",   "Lighthouse", "Pixel",
    "Byte",     "Echo",    "Phoenix", "Twilight", "Galaxy",   "Mountain", "River",      "Crystal",
    "Shadow",   "Thunder", "Nexus",   "Oasis",    "Frontier", "Pioneer",  "Midnight",   "Sunrise",
    "Cyber",    "Data",    "Link",    "Hub",      "Garden",   "Library",  "Tavern",     "Workshop",
    "Cellar",   "Attic",   "Station", "Outpost",  "Haven",    "Junction", "Crossroads", "Forge",
    "Tower",    "Island",  "Valley",  "Prairie",  "Desert",   "Arctic",   "Coastal",    "Northern",
    "Southern", "Eastern", "Western", "Old",      "New",      "Little",   "Big",        "Blue",
    "Red",      "Green",   "Golden",  "Iron"};
// "BBS" fills three of the twelve places, so a quarter of the picked suffixes are that one.
const char* const kSuffixes[] = {"BBS",   "BBS", "BBS",      "Online",     "Board", "Systems",
                                 "Point", "Net", "Exchange", "Connection", "Mail",  "Central"};
const char* const kFirst[] = {"John",   "Mary",   "Peter",  "Susan",  "Michael", "Linda",  "David",
                              "Karen",  "Robert", "Nancy",  "Thomas", "Laura",   "Frank",  "Helga",
                              "Jan",    "Ingrid", "Pierre", "Marie",  "Hans",    "Greta",  "Paolo",
                              "Giulia", "Sven",   "Anna",   "Igor",   "Olga",    "Kenji",  "Yuki",
                              "Carlos", "Lucia",  "Ahmed",  "Fatima", "Bruce",   "Sheila", "Wei",
                              "Mei",    "Raj",    "Priya",  "Tomas",  "Eva"};
// Names carry underscores for spaces. None may hold a comma, since commas separate the fields of
// an entry line.
const char* const kLast[] = {
    "Smith",   "Johnson", "Miller",   "Brown",    "Taylor",  "Wilson",  "Moore",   "Walker",
    "Young",   "King",    "Wright",   "Hill",     "Mueller", "Schmidt", "Fischer", "Weber",
    "Meyer",   "Wagner",  "Jansen",   "de_Vries", "Dupont",  "Martin",  "Rossi",   "Bianchi",
    "Larsen",  "Nilsson", "Ivanov",   "Petrov",   "Tanaka",  "Sato",    "Garcia",  "Lopez",
    "Santos",  "Silva",   "Nkosi",    "Okafor",   "Chen",    "Wang",    "Patel",   "Kumar",
    "Novak",   "Horvat",  "Kowalski", "Nowak",    "Murphy",  "Kelly",   "OBrien",  "Campbell",
    "Stewart", "Scott"};

/// One zone of the made-up network: its name, towns and phone numbering.
struct ZoneInfo {
  // Becomes a field of the zone's entry line, so it has underscores and no comma.
  const char* name;
  // All twelve places must be filled: the pickers draw an index below 12 and use the pointer
  // unchecked.
  const char* towns[12];
  const char* countryCodes[6];  ///< "1" for the North American style 1-AAA-BBB-CCCC
};

// Row z - 1 belongs to zone z. Code that gets a zone number from outside this table clamps it to
// 1..kZoneCount first.
const ZoneInfo kZones[] = {
    {"North_America",
     {"Toronto_ON", "Seattle_WA", "Springfield_MO", "Austin_TX", "Denver_CO", "Boston_MA",
      "Vancouver_BC", "Chicago_IL", "Tulsa_OK", "Portland_OR", "Atlanta_GA", "Phoenix_AZ"},
     {"1", "1", "1", "1", "1", "1"}},
    {"Europe",
     {"Hamburg", "Berlin", "Amsterdam", "Stockholm", "Helsinki", "Milano", "Paris", "Bruxelles",
      "Zuerich", "Oslo", "Wien", "Praha"},
     {"49", "31", "46", "358", "39", "33"}},
    {"Oceania",
     {"Sydney_NSW", "Melbourne_VIC", "Brisbane_QLD", "Perth_WA", "Adelaide_SA", "Hobart_TAS",
      "Auckland", "Wellington", "Christchurch", "Darwin_NT", "Canberra_ACT", "Dunedin"},
     {"61", "61", "61", "64", "64", "61"}},
    {"Latin_America",
     {"Buenos_Aires", "Sao_Paulo", "Santiago", "Montevideo", "Lima", "Bogota", "Caracas", "Quito",
      "Asuncion", "La_Paz", "Rosario", "Curitiba"},
     {"54", "55", "56", "598", "51", "57"}},
    {"Africa",
     {"Johannesburg", "Cape_Town", "Durban", "Pretoria", "Nairobi", "Windhoek", "Gaborone",
      "Harare", "Lusaka", "Port_Elizabeth", "Bloemfontein", "Maputo"},
     {"27", "27", "27", "254", "264", "267"}},
    {"Asia",
     {"Taipei", "Hong_Kong", "Singapore", "Tokyo", "Osaka", "Seoul", "Kuala_Lumpur", "Bangkok",
      "Manila", "Jakarta", "Kaohsiung", "Busan"},
     {"886", "852", "65", "81", "82", "60"}},
};
// Must equal the number of rows in kZones; the weight table in ListMaker::body has this many
// entries too.
constexpr int kZoneCount = 6;

const char* const kRegionWords[] = {"Northwest", "Northeast", "Pacific",   "Atlantic",
                                    "Central",   "Midlands",  "Lakes",     "Plains",
                                    "Coast",     "Highlands", "Southland", "Capital"};
const char* const kModems[] = {"V32b,V42b",         "V34,V42b",      "H16,V32b,V42b",
                               "VFC,V34,V32b,V42b", "ZYX,V32b,V42b", "V32,V42",
                               "HST,V32b,V42b",     "V34,V42b,VFC",  "V90C,V34,V42b"};
// 9600 fills eight of the twelve places, so two picks in three give it.
const char* const kBauds[] = {"9600", "9600", "9600", "9600",  "9600",  "9600",
                              "9600", "9600", "2400", "14400", "33600", "300"};

/// A phone number's first two parts with their dashes, the net's prefix ("1-417-", "49-40-");
/// "" for no real number.
std::string phonePrefixOf(const std::string& phone) {
  // Unpublished numbers and the zone lines' 000- placeholder hold no prefix that a new node of the
  // net could take over.
  if (phone == "-Unpublished-" || phone.rfind("000-", 0) == 0) return "";
  size_t first = phone.find('-');
  size_t second = first == std::string::npos ? first : phone.find('-', first + 1);
  // Cuts just behind the second dash: "1-417-555-0001" has dashes at 1 and 5, which gives
  // "1-417-". A number with fewer than two dashes, or one that begins with a dash, gives "".
  return first == 0 || second == std::string::npos ? "" : phone.substr(0, second + 1);
}

/// The field of an entry line with the given index ("" when there are fewer).
std::string fieldOf(const std::string& line, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    // Each round steps over one comma. In ",7,Node_7,City" index 0 is the empty keyword, index 1
    // is "7" and index 2 is "Node_7".
    start = line.find(',', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  // For the last field find() gives npos; the length is then larger than what is left and substr
  // stops at the end of the line.
  return line.substr(start, line.find(',', start) - start);
}

/// A made-up network's per-net numbering: phone prefix and home town.
struct NetStyle {
  // Counts from 1 and must be a row of kZones plus one, as the methods of ListMaker index that
  // table with zone - 1.
  int zone = 1;
  int net = 0;
  std::string phonePrefix;
  const char* town = "";
};

// Makes entry lines, whole list bodies and changed copies of entries. The methods that choose
// something draw from the shared Rng, so the sequence of calls decides the output as much as the
// seed does.
class ListMaker {
 public:
  /// With `internet`, more nodes carry internet flags, in every form the flags take.
  explicit ListMaker(Rng& rng, bool internet = false) : rng_(rng), internet_(internet) {}

  NetStyle netStyle(int zone, int net) {
    NetStyle s;
    s.zone = zone;
    s.net = net;
    // No range check here: zone must be 1..kZoneCount.
    const ZoneInfo& z = kZones[zone - 1];
    s.town = z.towns[rng_.below(12)];
    std::string cc = z.countryCodes[rng_.below(6)];
    char buf[32];
    // Country code 1 gets a three-digit area code, as in "1-417-"; the others get an area of one
    // or two digits, as in "49-40-". phone() tells the two styles apart by the leading "1-".
    if (cc == "1") {
      std::snprintf(buf, sizeof buf, "1-%03d-", rng_.range(201, 989));
    } else {
      std::snprintf(buf, sizeof buf, "%s-%d-", cc.c_str(), rng_.range(2, 99));
    }
    s.phonePrefix = buf;
    return s;
  }

  // Completes the net's prefix: "1-417-" becomes a number like "1-417-555-0001", while "49-40-" is
  // followed by six or seven digits with no further dash.
  std::string phone(const NetStyle& s) {
    char buf[40];
    if (s.phonePrefix.rfind("1-", 0) == 0) {
      std::snprintf(buf, sizeof buf, "%s%03d-%04d", s.phonePrefix.c_str(), rng_.range(200, 999),
                    rng_.range(0, 9999));
    } else {
      std::snprintf(buf, sizeof buf, "%s%d", s.phonePrefix.c_str(), rng_.range(100000, 9999999));
    }
    return buf;
  }

  std::string systemName() {
    const char* first = rng_.pick(kWords);
    std::string n = first;
    // Comparing pointers is enough because both come from the same pool. It prevents names such as
    // "Echo_Echo"; when the words are the same, the draw for joining them is not made at all.
    if (const char* second = rng_.pick(kWords); second != first && rng_.chance(6000)) {
      n += std::string("_") + second;
    }
    if (rng_.chance(5000)) n += std::string("_") + rng_.pick(kSuffixes);
    return n;
  }

  std::string sysop() { return std::string(rng_.pick(kFirst)) + "_" + rng_.pick(kLast); }

  std::string town(const NetStyle& s) {
    // Four systems in five sit in the net's home town, the others anywhere in the zone. That
    // second pick may hit the home town again.
    return rng_.chance(8000) ? s.town : kZones[s.zone - 1].towns[rng_.below(12)];
  }

  std::string flags(const NetStyle& s, int node) {
    if (internet_) return internetFlags(s, node);
    std::string f = rng_.chance(8500) ? "CM," : "";
    // XA is listed three times, so it turns up in three lines out of five.
    static const char* const mail[] = {"XA", "XA", "XA", "XW", "XX"};
    f += rng_.pick(mail);
    f += ",";
    f += rng_.pick(kModems);
    if (rng_.chance(3000)) {
      char buf[96];
      // The host name is the node's own address: node 12 of net 203 in zone 2 gets
      // f12.n203.z2.example.net.
      std::snprintf(buf, sizeof buf, ",IBN,INA:f%d.n%d.z%d.example.net", node, s.net, s.zone);
      f += buf;
    }
    if (rng_.chance(1500)) f += ",U,ENC";
    return f;
  }

  /// One entry line: keyword (may be empty), number and the usual fields.
  std::string entry(const std::string& keyword, int number, const NetStyle& s) {
    char num[16];
    std::snprintf(num, sizeof num, "%d", number);
    // Fields by index: 0 keyword, 1 number, 2 system name, 3 town, 4 sysop, 5 phone, 6 speed, then
    // the flags from 7 on, which hold commas of their own. changeField and evolve rely on these
    // positions. A plain node has an empty keyword, so its line begins with a comma.
    std::string line = keyword + "," + num + "," + systemName() + "," + town(s) + "," + sysop() +
                       "," + (keyword == "Pvt" ? "-Unpublished-" : phone(s)) + "," +
                       rng_.pick(kBauds) + "," + flags(s, number);
    return line;
  }

  /// A list body of about n entries (comments not counted) for the given issue day.
  Lines body(int n, const std::string& netName, sys_days issue) {
    Lines out;
    out.push_back(";A");
    out.push_back(";A " + netName + " Nodelist: the systems of the " + netName + " network.");
    out.push_back(";A");
    out.push_back(";A All systems, people and numbers in this list are made up for testing.");
    out.push_back(";A");
    out.push_back(";S");
    // The one line of this heading that depends on the issue; evolve replaces it each week and
    // copies the other comments.
    out.push_back(newsLine(issue));
    out.push_back(";S");
    out.push_back(";");

    // One zone for each 250 entries, within 1..6: n = 900 gives three zones, n = 1 still gives
    // one.
    int zones = std::clamp(n / 250, 1, kZoneCount);
    static const int weight[kZoneCount] = {35, 40, 8, 6, 5, 6};
    int weightSum = 0;
    for (int z = 0; z < zones; ++z) weightSum += weight[z];
    int left = n;
    for (int z = 1; z <= zones; ++z) {
      // Shares by weight, rounded down, with the last zone taking the rest so that the total stays
      // n. For n = 900 the weights 35, 40 and 8 sum to 83, giving 379, 433 and the remaining 88.
      int quota = z == zones ? left : std::max(1, n * weight[z - 1] / weightSum);
      quota = std::min(quota, left);
      // A quota counts the zone line itself, so zone() must not be called with nothing left.
      if (quota <= 0) break;
      left -= quota;
      zone(out, z, quota);
    }
    return out;
  }

  /// The comment line that changes with every issue.
  std::string newsLine(sys_days issue) {
    static const char* const news[] = {
        "Please send segment updates to your region coordinator by Wednesday.",
        "The difference file of this issue is available as usual.",
        "Reminder: nodes listed Down for two weeks are removed.",
        "Several nets were renumbered this week; check your routing.",
        "New nodes are welcome; ask your net coordinator for a number."};
    char buf[160];
    // evolve finds this line by its first characters, ";S Day "; change the text here and there
    // together.
    std::snprintf(buf, sizeof buf, ";S Day %03d: %s", dayNumber(issue), rng_.pick(news));
    return buf;
  }

  /// A changed copy of an entry line: status, phone, speed, flags, sysop or name.
  std::string changeEntry(const std::string& line, const NetStyle& ctx) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
      size_t c = line.find(',', start);
      // Splits at every comma and keeps empty fields, so that joining the parts again gives the
      // same line.
      f.push_back(line.substr(start, c == std::string::npos ? std::string::npos : c - start));
      if (c == std::string::npos) break;
      start = c + 1;
    }
    // changeField uses fields up to index 6 and expects flags behind them. A shorter line is only
    // given one more flag.
    if (f.size() < 8) return line + ",U";
    std::string out;
    // A change that picks the value already there tries another field.
    for (int attempt = 0; attempt < 8 && (out.empty() || out == line); ++attempt) {
      changeField(f, ctx);
      out.clear();
      for (size_t i = 0; i < f.size(); ++i) out += (i ? "," : "") + f[i];
    }
    // All eight attempts may have picked what was there already; the added flag then makes the
    // line differ.
    if (out == line) out += ",ENC";
    // Repeated changes could lengthen an entry week by week. The cut may fall in the middle of a
    // flag, which does no harm to the line count or the CRC.
    if (out.size() > kMaxLine) out.resize(kMaxLine);
    return out;
  }

 private:
  void changeField(std::vector<std::string>& f, const NetStyle& ctx) {
    NetStyle s = ctx;
    // The entry keeps its own prefix when it has a real number. For an unpublished or placeholder
    // number the prefix of the surrounding net is used.
    if (std::string p = phonePrefixOf(f[5]); !p.empty()) s.phonePrefix = p;
    // Coordinators change only phone, speed or flags. Their keyword has to stay, because it gives
    // the list its structure.
    bool coordinator = f[0] == "Zone" || f[0] == "Region" || f[0] == "Host" || f[0] == "Hub";
    // A zone line keeps its placeholder phone number.
    unsigned what = f[0] == "Zone" ? 1 + rng_.below(2) : rng_.below(coordinator ? 3 : 6);
    if (what == 0 && f[0] == "Pvt") what = 1;  // an unpublished number stays unpublished
    switch (what) {
      case 0:
        f[5] = phone(s);
        break;
      case 1:
        f[6] = rng_.pick(kBauds);
        break;
      case 2: {
        std::string fl = flags(s, std::atoi(f[1].c_str()));
        // Drops all old flag fields, however many there were, and adds the new ones as a single
        // element; its inner commas make them separate fields once the line is joined.
        f.resize(7);
        f.push_back(fl);
        break;
      }
      case 3:
        f[4] = sysop();
        break;
      case 4:
        f[2] = systemName();
        break;
      default: {
        static const char* const status[] = {"", "", "Pvt", "Down", "Hold"};
        std::string k = rng_.pick(status);
        // Guarantees another status: a plain node that drew "" goes Down, and any other entry that
        // drew its own status becomes plain.
        if (k == f[0]) k = f[0].empty() ? "Down" : "";
        // The phone field follows the status. Turning Pvt hides the number, and leaving Pvt makes
        // a new one, since the old one is not kept anywhere.
        if (k == "Pvt") f[5] = "-Unpublished-";
        if (f[0] == "Pvt" && k != "Pvt") f[5] = phone(s);
        f[0] = k;
        break;
      }
    }
  }

  // Writes a zone line, a few nodes directly below it, then regions with their nets. quota must be
  // at least 1 and covers every entry of the zone, its own line included.
  void zone(Lines& out, int z, int quota) {
    const ZoneInfo& zi = kZones[z - 1];
    // The zone's own nodes belong to a net numbered like the zone.
    NetStyle zs = netStyle(z, z);
    char buf[200];
    out.push_back(";S");
    std::snprintf(buf, sizeof buf, ";S Zone %d: %s", z, zi.name);
    out.push_back(buf);
    out.push_back(";S");
    std::snprintf(buf, sizeof buf, "Zone,%d,%s,%s,%s,000-000-0000,9600,CM,XA", z, zi.name, zs.town,
                  sysop().c_str());
    out.push_back(buf);
    int left = quota - 1;
    for (int i = 1, k = rng_.range(1, 4); i <= k && left > 0; ++i, --left) {
      out.push_back(entry("", i, zs));
    }
    // Grows with the square root of the quota: 3600 entries give 60 / 6 = 10 regions. The limit of
    // 89 keeps region numbers at 148 or less, since zone 6 ends at 60 + 88, below the net numbers
    // that start after 200.
    int regions = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(quota)) / 6), 1, 89);
    int net = 200;
    for (int r = 0; r < regions && left > 0; ++r) {
      // The last region takes whatever is left, so rounding in quota / regions loses no entries.
      int rq = r == regions - 1 ? left : std::min(left, quota / regions);
      left -= rq;
      region(out, z, z * 10 + r, rq, net);
    }
  }

  // net is the last net number used. It is passed by reference so that numbers go on rising from
  // one region of the zone to the next.
  void region(Lines& out, int z, int number, int quota, int& net) {
    NetStyle rs = netStyle(z, number);
    char head[24];
    std::snprintf(head, sizeof head, "Region,%d", number);
    std::string name = std::string(rng_.pick(kRegionWords)) + "_" + std::to_string(number);
    out.push_back(std::string(head) + "," + name + "," + rs.town + "," + sysop() + "," + phone(rs) +
                  ",9600,CM,XA," + rng_.pick(kModems));
    int left = quota - 1;
    for (int i = 1, k = rng_.range(0, 2); i <= k && left > 0; ++i, --left) {
      out.push_back(entry("", i, rs));
    }
    while (left > 0) {
      net += rng_.range(1, 3);
      // The size includes the Host line. Limiting it to what is left makes the last net of a
      // region smaller and keeps the quota exact.
      int size = std::min(left, rng_.range(4, 64));
      left -= size;
      hostNet(out, z, net, size);
    }
  }

  void hostNet(Lines& out, int z, int net, int size) {
    NetStyle ns = netStyle(z, net);
    char head[24];
    std::snprintf(head, sizeof head, "Host,%d", net);
    out.push_back(std::string(head) + "," + ns.town + "_Net," + ns.town + "," + sysop() + "," +
                  phone(ns) + ",9600,CM,XA," + rng_.pick(kModems));
    int node = 0;
    // Starts at 1 because the Host line was the first entry; a size of 1 gives a net without
    // nodes.
    for (int i = 1; i < size; ++i) {
      // Seven numbers in ten follow directly and the others jump by 2 to 6. The gaps are where
      // evolve can later put new nodes.
      node += rng_.chance(7000) ? 1 : rng_.range(2, 6);
      std::string kw;
      // In nets of more than 12 entries, a hub comes first and then at every twentieth entry: i =
      // 1, 21, 41, 61. It counts in the same numbering as the nodes.
      if (i % 20 == 1 && size > 12) {
        kw = "Hub";
      } else if (rng_.chance(400)) {
        kw = "Pvt";
      } else if (rng_.chance(300)) {
        kw = "Down";
      } else if (rng_.chance(150)) {
        kw = "Hold";
      }
      out.push_back(entry(kw, node, ns));
    }
  }

  /// Flags of an internet-era list: most nodes reached by binkp, many by telnet too, with
  /// ports, addresses of the flags' own, IPv4 and IPv6 addresses.
  std::string internetFlags(const NetStyle& s, int node) {
    std::string f = rng_.chance(9000) ? "CM," : "";
    static const char* const mail[] = {"XA", "XX", "XW"};
    f += rng_.pick(mail);
    if (rng_.chance(2500)) f += std::string(",") + rng_.pick(kModems);
    char host[96];
    std::snprintf(host, sizeof host, "f%d.n%d.z%d.example.net", node, s.net, s.zone);
    // One node in four has no internet flags and ends here.
    if (!rng_.chance(7500)) return f + (rng_.chance(1500) ? ",U,ENC" : "");
    // Values 0 to 2 share one form, so half of these nodes get it and the three other forms get a
    // sixth each.
    switch (rng_.below(6)) {
      case 0:
      case 1:
      case 2:
        f += std::string(",INA:") + host + ",IBN";
        break;
      case 3:
        // The port lies in 24555..24563, so it differs from 24554 each time and has to be written
        // out.
        f += std::string(",IBN:") + host + ":" + std::to_string(24554 + rng_.range(1, 9));
        break;
      case 4: {
        char v4[24];
        std::snprintf(v4, sizeof v4, ",INA:192.0.%d.%d,IBN", rng_.range(0, 255),
                      rng_.range(1, 254));
        f += v4;
        break;
      }
      default: {
        char v6[48];
        // Both numbers are hexadecimal: node 26 ends in 1a.
        std::snprintf(v6, sizeof v6, ",IBN:[2001:db8:%x::%x]", rng_.range(1, 65535), node);
        f += v6;
        break;
      }
    }
    // Can follow any of the forms above, so a line may carry two IBN flags.
    if (rng_.chance(2000)) f += ",IBN:24555";
    if (rng_.chance(3500))
      f += rng_.chance(5000) ? ",ITN" : ",ITN:" + std::to_string(rng_.range(2000, 9999));
    if (rng_.chance(1000)) f += ",IFC";
    if (rng_.chance(500)) f += ",INO4";
    if (rng_.chance(1500)) f += ",U,ENC";
    return f;
  }

  // Held by reference: the generator must outlive this object, and evolve draws from the same one
  // between calls to it.
  Rng& rng_;
  bool internet_;
};

// ---------------------------------------------------------------------------------------
// One week's edits, tracked as the difference file's commands.

/// Collects C/D/A commands; runs of one kind are merged, counts are kept within kMaxCount.
class DiffWriter {
 public:
  // Either copies or changes are pending, not both: each method first writes out the other kind.
  // Within one run of changes the deletions come before the additions, so del, add, del, add
  // becomes D2 and A2. The result is the same, because deletions move only through the old list
  // and additions go only to the new one.
  void copy() {
    flushChange();
    ++copies_;
  }
  void del() {
    flushCopy();
    ++dels_;
  }
  void add(const std::string& line) {
    flushCopy();
    // Keeps the address, not the text, so the string must stay in place until the change is
    // flushed.
    adds_.push_back(&line);
  }
  // Call once, at the end: it writes what is pending and moves the text out of the writer.
  std::string finish() {
    flushCopy();
    flushChange();
    return std::move(out_);
  }

 private:
  void command(char c, size_t n) {
    // Just large enough: a letter, up to 20 digits for a 64-bit count, CR LF and the closing zero
    // make 24.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%c%zu\r\n", c, n);
    out_ += buf;
  }
  void flushCopy() {
    // A long run is split: 70000 copies become C32767, C32767 and C4466.
    for (; copies_ > 0; copies_ -= std::min(copies_, kMaxCount)) {
      command('C', std::min(copies_, kMaxCount));
    }
  }
  void flushChange() {
    for (; dels_ > 0; dels_ -= std::min(dels_, kMaxCount)) command('D', std::min(dels_, kMaxCount));
    // Each A command is followed at once by its own lines, so a long addition is cut into several
    // commands with their lines between them.
    for (size_t i = 0; i < adds_.size(); i += kMaxCount) {
      size_t n = std::min(adds_.size() - i, kMaxCount);
      command('A', n);
      for (size_t j = i; j < i + n; ++j) {
        out_ += *adds_[j];
        out_ += "\r\n";
      }
    }
    adds_.clear();
  }

  std::string out_;
  // Old lines to keep that are not yet written as a command.
  size_t copies_ = 0;
  size_t dels_ = 0;
  std::vector<const std::string*> adds_;  ///< point into the new body, which outlives them
};

bool isComment(const std::string& l) { return !l.empty() && l[0] == ';'; }
// Hubs are left out, unlike in changeField: a hub has a number among the nodes of its net, and
// localNumber must return it.
bool isCoordinator(const std::string& l) {
  return l.rfind("Zone,", 0) == 0 || l.rfind("Region,", 0) == 0 || l.rfind("Host,", 0) == 0;
}
/// The number of an entry within its net (coordinators count as 0), -1 for comments.
int localNumber(const std::string& l) {
  if (isComment(l)) return -1;
  if (isCoordinator(l)) return 0;
  // The number stands behind the first comma, with or without a keyword: "Hub,5,..." gives 5 and
  // ",8,..." gives 8.
  size_t c = l.find(',');
  return c == std::string::npos ? -1 : std::atoi(l.c_str() + c + 1);
}

struct Week {
  Lines body;       ///< the new issue's lines after its head line
  std::string ops;  ///< the difference file's commands for those lines
};

/// Makes the next issue's body from the old one by random deletions, changes and additions.
Week evolve(const Lines& old, ListMaker& maker, Rng& rng, sys_days issue) {
  Week w;
  // Room for about one percent of growth, which saves moving the lines; a larger body would still
  // work, as no pointers are taken in this pass.
  w.body.reserve(old.size() + old.size() / 100 + 16);
  // First pass: the new body; each old line's fate is recorded for the second pass, because
  // the diff writer keeps pointers into the body, which must not move any more.
  enum : uint8_t { kCopy, kDelete, kChange };
  std::vector<uint8_t> fate(old.size(), kCopy);
  // How many new lines directly follow the place of old line i, whether that line itself was kept,
  // changed or deleted.
  std::vector<uint32_t> addedAfter(old.size(), 0);
  // Where the walk is: zone, net and the phone prefix of the last entry with a number.
  NetStyle style;
  // Stands in until the walk meets an entry with a real number; a list of the zone line alone has
  // none.
  style.phonePrefix = "1-555-";
  style.town = kZones[0].towns[0];
  for (size_t i = 0; i < old.size(); ++i) {
    const std::string& l = old[i];
    if (!isComment(l)) {
      if (l.rfind("Zone,", 0) == 0) {
        // Skips the five characters of "Zone,". The clamp keeps the number usable as an index into
        // kZones.
        style.zone = std::clamp(std::atoi(l.c_str() + 5), 1, kZoneCount);
        style.net = style.zone;
      } else if (isCoordinator(l)) {
        style.net = std::atoi(fieldOf(l, 1).c_str());
      }
      if (std::string p = phonePrefixOf(fieldOf(l, 5)); !p.empty()) style.phonePrefix = p;
      // Drawn for every entry, even when no line is made from it, so it is part of the fixed
      // sequence of random numbers.
      style.town = kZones[style.zone - 1].towns[rng.below(12)];
    }
    // Must be tested ahead of isComment: this line is a comment too and would otherwise be copied
    // with last week's day number.
    if (l.rfind(";S Day ", 0) == 0) {
      fate[i] = kChange;
      w.body.push_back(maker.newsLine(issue));
    } else if (isComment(l)) {
      w.body.push_back(l);
    } else if (isCoordinator(l)) {
      // One coordinator line in 200 changes. Coordinators are not deleted, as the nodes below them
      // would then fall to the net before.
      if (rng.chance(50)) {
        fate[i] = kChange;
        w.body.push_back(maker.changeEntry(l, style));
      } else {
        w.body.push_back(l);
      }
    } else {
      // One draw decides between three outcomes: 0.3 percent are deleted, 1.2 percent changed and
      // the rest copied.
      uint32_t r = rng.below(10000);
      if (r < 30) {
        fate[i] = kDelete;
      } else if (r < 150) {
        fate[i] = kChange;
        w.body.push_back(maker.changeEntry(l, style));
      } else {
        w.body.push_back(l);
      }
    }
    // New nodes join behind an entry when the numbers leave room before the next one.
    int here = localNumber(l);
    if (here >= 0 && rng.chance(30)) {
      // -1 at the end of the list or before a comment, 0 before a coordinator. In those cases no
      // number follows in this net and the limit below is simply 100 further on.
      int next = i + 1 < old.size() ? localNumber(old[i + 1]) : -1;
      int limit = next > 0 ? next : here + 100;
      int want = rng.range(1, 3);
      // With 8 here and 10 next, only 9 fits even when three are wanted; with 8 and 9 nothing is
      // added. Numbers thus stay in order and are not used twice.
      for (int k = 1; k <= want && here + k < limit; ++k) {
        w.body.push_back(maker.entry("", here + k, style));
        ++addedAfter[i];
      }
    }
  }
  // Second pass: the commands, walking old and new bodies together.
  DiffWriter dw;
  // Position in the new body. It moves on for each line that is copied, changed or added, and
  // stays for a deleted one.
  size_t n = 0;
  for (size_t i = 0; i < old.size(); ++i) {
    if (fate[i] == kCopy) {
      dw.copy();
      ++n;
    } else {
      dw.del();
      // The format has no command for a change, so it is a deletion followed by an addition.
      if (fate[i] == kChange) dw.add(w.body[n++]);
    }
    for (uint32_t k = 0; k < addedAfter[i]; ++k) dw.add(w.body[n++]);
  }
  w.ops = dw.finish();
  return w;
}

std::string listBytes(const std::string& head, const Lines& body) {
  // Three more bytes: CR LF after the head line and the closing Ctrl-Z.
  size_t size = head.size() + 3;
  for (const auto& l : body) size += l.size() + 2;
  std::string s;
  s.reserve(size);
  s += head;
  s += "\r\n";
  for (const auto& l : body) {
    s += l;
    s += "\r\n";
  }
  s += kEof;
  return s;
}

// ---------------------------------------------------------------------------------------
// The series.

struct SeriesOptions {
  // The newest issue falls on this day or is the last one before it.
  sys_days date{};
  int weekday = 5;
  // Number of difference files; the series has one list more than that, the starting one.
  int weeks = 1;
  int nodes = 2000;
  double sizeMb = 0;  ///< > 0: aim at this list size instead of a node count
  // The same options with the same seed must give the same bytes; the self test checks this.
  uint64_t seed = 1;
  std::string listBase = "NODELIST";
  std::string diffBase = "NODEDIFF";
  std::string netName = "FidoNet";
  // Also writes, below expect/, the list that each difference file must lead to.
  bool expect = true;
  bool expectLast = false;  ///< only the newest issue's expected list
  bool internet = false;    ///< more and more varied internet flags
};

/// Entries needed for a body of about the given size: measured on a sample.
int nodesForSize(const SeriesOptions& o) {
  // A generator of its own, so the sample takes no numbers from the one makeSeries uses.
  Rng rng(o.seed);
  ListMaker maker(rng, o.internet);
  const int sample = 5000;
  Lines body = maker.body(sample, o.netName, o.date);
  size_t bytes = 0;
  for (const auto& l : body) bytes += l.size() + 2;
  // The comment lines are spread over the entries as well, so the result is close but not exact.
  double perNode = static_cast<double>(bytes) / sample;
  double n = o.sizeMb * 1048576.0 / perNode;
  // Limited while still a double, because converting a value outside the range of int is
  // undefined.
  return static_cast<int>(std::clamp(n, 1.0, 2.0e8));
}

/// The issue days: index 0 the oldest (its list is written), weeks more after it.
std::vector<sys_days> issueDays(const SeriesOptions& o) {
  // Days to go back to the wanted weekday. For Tuesday (2) and Friday (5): (2 - 5 + 7) % 7 = 4, so
  // December 22, 2026 leads to December 18. The added 7 avoids a negative remainder.
  int back = (static_cast<int>(weekday{o.date}.c_encoding()) - o.weekday + 7) % 7;
  sys_days latest = o.date - days{back};
  std::vector<sys_days> v;
  for (int i = o.weeks; i >= 0; --i) v.push_back(latest - days{7 * i});
  return v;
}

// Each file goes to the sink as soon as it is made: the oldest list, then for each later issue its
// difference file and, if wanted, its expected list. Only the current and the next body are in
// memory at a time.
void makeSeries(const SeriesOptions& o, const FileSink& sink) {
  int nodes = o.sizeMb > 0 ? nodesForSize(o) : o.nodes;
  std::vector<sys_days> issues = issueDays(o);
  Rng rng(o.seed);
  ListMaker maker(rng, o.internet);
  Lines body = maker.body(nodes, o.netName, issues[0]);
  std::string head = headLine(o.netName, issues[0], bodyCrc(body));
  sink(o.listBase + dayExt(issues[0]), listBytes(head, body));
  for (size_t i = 1; i < issues.size(); ++i) {
    Week w = evolve(body, maker, rng, issues[i]);
    std::string newHead = headLine(o.netName, issues[i], bodyCrc(w.body));
    // The old head line says which list the file belongs to. D1 and A1 exchange it for the new
    // one, so the commands in w.ops begin at the first body line.
    std::string diff = head + "\r\nD1\r\nA1\r\n" + newHead + "\r\n" + w.ops;
    sink(o.diffBase + dayExt(issues[i]), diff);
    if (o.expect && (!o.expectLast || i + 1 == issues.size())) {
      sink("expect/" + o.listBase + dayExt(issues[i]), listBytes(newHead, w.body));
    }
    // The new issue becomes the old one of the next round, which makes the files a chain to be
    // applied in order.
    body = std::move(w.body);
    head = std::move(newHead);
  }
}

// ---------------------------------------------------------------------------------------
// Line-by-line applier and list check: the reference the updater is compared with.

/// Lines of a text: LF or CR LF ends, stops at the first Ctrl-Z.
Lines splitLines(const std::string& data) {
  Lines out;
  size_t end = data.find(kEof);
  if (end == std::string::npos) end = data.size();
  size_t i = 0;
  while (i < end) {
    size_t nl = data.find('\n', i);
    // A line without its own end, or one broken off by the Ctrl-Z, stops there. A final line end
    // adds no empty line.
    if (nl == std::string::npos || nl > end) nl = end;
    size_t e = nl;
    // The test e > i keeps an empty line from looking at a character of the line before.
    if (e > i && data[e - 1] == '\r') --e;
    out.emplace_back(data, i, e - i);
    i = nl + 1;
  }
  return out;
}

/// Checks a list's head-line CRC; "" when it matches, else why not.
std::string checkLines(const Lines& lines) {
  if (lines.empty()) return "empty list";
  const std::string& head = lines[0];
  if (head.size() < 5) return "illegal head line";
  // The CRC field is the last five characters, whatever stands in front of them.
  std::string field = head.substr(head.size() - 5);
  if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "illegal head line";
  }
  Lines body(lines.begin() + 1, lines.end());
  // Uses the bitwise form and not crcFeed, so a mistake in the table shows up as a mismatch.
  unsigned crc = bitwiseCrc(body);
  unsigned want = static_cast<unsigned>(std::stoul(field));
  if (crc != want) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "CRC %05u, head line says %05u", crc, want);
    return buf;
  }
  return "";
}

/// Applies a difference file to a list; "" on success, else why it failed.
std::string applyDiff(const Lines& list, const Lines& diff, Lines& out) {
  out.clear();
  if (diff.empty()) return "empty difference file";
  // The first line of a difference file repeats the head line of its list in full, CRC included;
  // anything else means it was made for another issue.
  if (list.empty() || list[0] != diff[0]) return "head line mismatch";
  size_t src = 0;
  for (size_t i = 1; i < diff.size();) {
    // After the increment, i is this command's line number counted from 1, which is what the error
    // message below prints.
    const std::string& cmd = diff[i++];
    if (isComment(cmd)) continue;
    char kind = cmd.empty() ? 0 : cmd[0];
    // Finds where the digits end: "C12" has nothing else, so the end is 3 and n is 12; "C12x" ends
    // at 3 of 4 characters and is refused; "C" alone gives n = 0 and is refused too.
    size_t digits = cmd.size() > 1 ? cmd.find_first_not_of("0123456789", 1) : 1;
    if (digits == std::string::npos) digits = cmd.size();
    size_t n = digits > 1 ? std::strtoul(cmd.c_str() + 1, nullptr, 10) : 0;
    if ((kind != 'A' && kind != 'C' && kind != 'D') || digits != cmd.size() || n < 1) {
      return "invalid line " + std::to_string(i);
    }
    if (kind == 'A') {
      if (i + n > diff.size())
        return "premature end of difference file at line " + std::to_string(diff.size() + 1);
      out.insert(out.end(), diff.begin() + static_cast<long>(i),
                 diff.begin() + static_cast<long>(i + n));
      // Jumps over the added lines, so text among them that looks like a command or a comment is
      // not read as one.
      i += n;
    } else {
      if (src + n > list.size())
        return "premature end of list at line " + std::to_string(list.size() + 1);
      if (kind == 'C') {
        out.insert(out.end(), list.begin() + static_cast<long>(src),
                   list.begin() + static_cast<long>(src + n));
      }
      // Both C and D use up old lines; D just leaves them out of the result.
      src += n;
    }
  }
  return "";
}

std::string readAll(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  // Tells only whether the file could be opened. An empty file is a success with "" as its
  // content.
  ok = f.is_open();
  if (ok) ss << f.rdbuf();
  return ss.str();
}

bool writeAll(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing writes what is still buffered. The state is tested afterwards so that a disk filling
  // up at that moment counts as a failure.
  f.close();
  return static_cast<bool>(f);
}

// ---------------------------------------------------------------------------------------
// Self test: several small series, applied in memory and compared byte for byte.

int selfTest() {
  // date is any day, not necessarily an issue day; issueDays goes back from it to the weekday
  // given.
  struct Case {
    const char* date;
    int weekday;
    int weeks;
    int nodes;
  };
  const Case cases[] = {
      {"2026-12-18", 5, 3, 400},    // plain Fridays
      {"2025-01-06", 5, 4, 900},    // across the end of a leap year
      {"2028-03-02", 2, 3, 300},    // Tuesdays over 29 February
      {"2026-07-01", 6, 2, 1},      // a list of the zone line alone
      {"2026-05-05", 0, 15, 2500},  // a long chain
  };
  int failures = 0;
  for (const Case& c : cases) {
    SeriesOptions o;
    parseDate(c.date, o.date);
    o.weekday = c.weekday;
    o.weeks = c.weeks;
    o.nodes = c.nodes;
    o.seed = 7;
    std::vector<std::pair<std::string, std::string>> files;
    makeSeries(o,
               [&files](const std::string& n, const std::string& b) { files.emplace_back(n, b); });
    std::vector<std::pair<std::string, std::string>> again;
    makeSeries(o,
               [&again](const std::string& n, const std::string& b) { again.emplace_back(n, b); });
    // Reports and counts but does not stop, so one run shows all the failures.
    auto fail = [&](const std::string& what) {
      std::fprintf(stderr, "selftest %s: %s\n", c.date, what.c_str());
      ++failures;
    };
    if (files != again) fail("not deterministic");
    // Order: list, then per issue its diff and expected list.
    if (files.size() != 1 + 2 * static_cast<size_t>(c.weeks)) {
      fail("unexpected file count");
      continue;
    }
    std::string list = files[0].second;
    for (int k = 0; k < c.weeks; ++k) {
      // Week 0 has its difference file at 1 and its list at 2, week 1 at 3 and 4.
      const auto& [diffName, diff] = files[1 + 2 * k];
      const auto& [expName, expected] = files[2 + 2 * k];
      if (list.empty() || list.back() != kEof) fail("list without end-of-file byte");
      if (diff.empty() || diff.back() != '\n' || diff.find(kEof) != std::string::npos) {
        fail(diffName + " does not end in CR LF");
      }
      Lines oldLines = splitLines(list);
      if (std::string e = checkLines(oldLines); !e.empty()) fail("old list: " + e);
      Lines diffLines = splitLines(diff);
      if (diffLines.size() < 4 || diffLines[1] != "D1" || diffLines[2] != "A1") {
        fail(diffName + " does not replace the head line first");
      }
      for (const auto& l : diffLines) {
        if (l.size() >= 256) fail(diffName + " has a line of 256 characters or more");
      }
      Lines out;
      if (std::string e = applyDiff(oldLines, diffLines, out); !e.empty())
        fail(diffName + ": " + e);
      if (std::string e = checkLines(out); !e.empty()) fail(expName + ": " + e);
      // Puts the list together again from the applied lines and compares bytes, which covers the
      // line ends and the Ctrl-Z as well. The tests for an empty result keep a failed application
      // from reading a missing head line.
      if (listBytes(out.empty() ? "" : out[0],
                    Lines(out.begin() + (out.empty() ? 0 : 1), out.end())) != expected) {
        fail(diffName + " applied differs from " + expName);
      }
      // Goes on from the expected list and not from the applied one, so an error in one week does
      // not repeat in all that follow.
      list = expected;
    }
  }
  SeriesOptions big;
  parseDate("2026-12-18", big.date);
  big.sizeMb = 2;
  big.expect = false;
  size_t listSize = 0;
  makeSeries(big, [&listSize](const std::string& n, const std::string& b) {
    if (n.rfind("NODELIST", 0) == 0) listSize = b.size();
  });
  // Two megabytes are 2097152 bytes; the bounds allow for the estimate in nodesForSize.
  if (listSize < 1800000 || listSize > 2400000) {
    std::fprintf(stderr, "selftest: --size-mb 2 gave %zu bytes\n", listSize);
    ++failures;
  }
  std::printf(failures ? "selftest: %d failures\n" : "selftest: ok\n", failures);
  return failures ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Command line.

void usage() {
  std::fputs(
      "usage:\n"
      "  listgen series --dir DIR [--date YYYY-MM-DD] [--weekday 0..6] [--weeks K]\n"
      "                 [--nodes N | --size-mb M] [--seed S] [--list-base NAME]\n"
      "                 [--diff-base NAME] [--net-name NAME] [--no-expect] [--expect-last]\n"
      "                 [--internet]\n"
      "  listgen apply LIST DIFF OUT   apply a difference file line by line\n"
      "  listgen check LIST            verify a list's head-line CRC\n"
      "  listgen selftest              generate, apply and verify small series in memory\n",
      stderr);
}

// For mistakes on the command line: exit code 2, while work that fails gives 1.
int bad(const std::string& what) {
  std::fprintf(stderr, "listgen: %s\n", what.c_str());
  usage();
  return 2;
}

bool parseInt(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  // Refuses an empty text, anything behind the number, overflow and values outside lo..hi. out is
  // then left alone.
  if (errno || end == s || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

int series(int argc, char** argv) {
  SeriesOptions o;
  std::string dir;
  bool haveDate = false, haveNodes = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it. The options without a
    // value are tested first, so that they do not swallow the argument behind them.
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (a == "--no-expect") {
      o.expect = false;
    } else if (a == "--expect-last") {
      o.expectLast = true;
    } else if (a == "--internet") {
      o.internet = true;
    } else if (!value(v)) {
      return bad("unknown option or missing value: " + a);
    } else if (a == "--dir") {
      dir = v;
    } else if (a == "--date") {
      if (!parseDate(v, o.date)) return bad(std::string("bad date: ") + v);
      haveDate = true;
    } else if (a == "--weekday") {
      if (!parseInt(v, 0, 6, n)) return bad("--weekday must be 0..6");
      o.weekday = static_cast<int>(n);
    } else if (a == "--weeks") {
      // At most 52 weeks, so the oldest and newest issue are 364 days apart at most. Two dates
      // with the same day number are at least 365 days apart, so no two files get the same
      // extension.
      if (!parseInt(v, 0, 52, n)) return bad("--weeks must be 0..52");
      o.weeks = static_cast<int>(n);
    } else if (a == "--nodes") {
      // At the upper limit the product in ListMaker::body is 50000000 * 40 = 2000000000, which
      // still fits an int.
      if (!parseInt(v, 1, 50000000, n)) return bad("--nodes must be 1..50000000");
      o.nodes = static_cast<int>(n);
      haveNodes = true;
    } else if (a == "--size-mb") {
      char* end = nullptr;
      o.sizeMb = std::strtod(v, &end);
      // Written as !(x > 0) so that "nan", which strtod accepts, is refused as well; "inf" fails
      // the upper limit.
      if (end == v || *end || !(o.sizeMb > 0) || o.sizeMb > 4096) {
        return bad("--size-mb must be a number above 0");
      }
    } else if (a == "--seed") {
      char* end = nullptr;
      o.seed = std::strtoull(v, &end, 10);
      if (end == v || *end) return bad("--seed must be a number");
    } else if (a == "--list-base") {
      o.listBase = v;
    } else if (a == "--diff-base") {
      o.diffBase = v;
    } else if (a == "--net-name") {
      o.netName = v;
    } else {
      return bad("unknown option: " + a);
    }
  }
  if (dir.empty()) return bad("--dir is required");
  if (haveNodes && o.sizeMb > 0) return bad("--nodes and --size-mb exclude each other");
  // The base names become part of a path below --dir; a slash would lead into another folder.
  if (o.listBase.empty() || o.diffBase.empty() || o.listBase.find('/') != std::string::npos ||
      o.diffBase.find('/') != std::string::npos) {
    return bad("bad base name");
  }
  if (!haveDate) o.date = localToday();
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Without later issues there are no expected lists, and no folder for them is made.
  if (o.expect && o.weeks > 0) fs::create_directories(dir + "/expect", ec);
  if (ec) {
    std::fprintf(stderr, "listgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = true;
  makeSeries(o, [&](const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    // After the first failed write the others are skipped, so only one message appears, though the
    // series is still computed to its end.
    if (ok && !writeAll(path, bytes)) {
      std::fprintf(stderr, "listgen: cannot write %s\n", path.c_str());
      ok = false;
    }
  });
  return ok ? 0 : 1;
}

int apply(int argc, char** argv) {
  if (argc != 5) return bad("apply needs LIST DIFF OUT");
  bool ok1 = false, ok2 = false;
  std::string list = readAll(argv[2], ok1);
  std::string diff = readAll(argv[3], ok2);
  if (!ok1 || !ok2) {
    std::fprintf(stderr, "listgen: cannot read %s\n", ok1 ? argv[3] : argv[2]);
    return 1;
  }
  Lines out;
  // Nothing is written until the difference file has been applied and the CRC has matched, so a
  // failure up to then leaves OUT untouched.
  if (std::string e = applyDiff(splitLines(list), splitLines(diff), out); !e.empty()) {
    std::fprintf(stderr, "listgen: %s: %s\n", argv[3], e.c_str());
    return 1;
  }
  // Also refuses an empty result, which the use of out[0] below depends on.
  if (std::string e = checkLines(out); !e.empty()) {
    std::fprintf(stderr, "listgen: result of %s: %s\n", argv[3], e.c_str());
    return 1;
  }
  // OUT gets CR LF line ends and a Ctrl-Z even if LIST had neither.
  if (!writeAll(argv[4], listBytes(out[0], Lines(out.begin() + 1, out.end())))) {
    std::fprintf(stderr, "listgen: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}

int check(int argc, char** argv) {
  if (argc != 3) return bad("check needs LIST");
  bool ok = false;
  std::string list = readAll(argv[2], ok);
  if (!ok) {
    std::fprintf(stderr, "listgen: cannot read %s\n", argv[2]);
    return 1;
  }
  if (std::string e = checkLines(splitLines(list)); !e.empty()) {
    // The verdict goes to standard output, whether good or bad; only a file that cannot be read is
    // reported on the error stream. Both bad cases exit with 1.
    std::printf("%s: %s\n", argv[2], e.c_str());
    return 1;
  }
  std::printf("%s: ok\n", argv[2]);
  return 0;
}

}  // namespace

// Exit codes: 0 for success or requested help, 1 when the work or a check fails, 2 for wrong
// usage.
int main(int argc, char** argv) {
  if (argc < 2) return bad("no command");
  std::string cmd = argv[1];
  if (cmd == "series") return series(argc, argv);
  if (cmd == "apply") return apply(argc, argv);
  if (cmd == "check") return check(argc, argv);
  if (cmd == "selftest") return selfTest();
  if (cmd == "--help" || cmd == "-h") {
    usage();
    return 0;
  }
  return bad("unknown command: " + cmd);
}
