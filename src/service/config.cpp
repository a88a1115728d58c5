/*
 * Turns a network's KEY=value text into a NetworkConfig and a list of errors. loadConfig checks
 * the owner and mode of the file and of its folder, reads through the descriptor it checked, and
 * passes the text to parseConfig. That collects the well-formed settings with their line numbers,
 * then checks the last one of each key, then the rules that span keys. A bad line or value adds to
 * the errors and the parse goes on, so one run can report several. Fields may already be set when
 * an error is recorded, so look at the errors before using the settings.
 */
#include "service/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/names.h"
#include "platform/output.h"
#include "service/files.h"

namespace vostrand {

// The quotes keep a subject with blanks in one argument. The shell fills in $sysop from the
// environment that commandVariables sets up.
const char* const kDefaultMail = "mail -s \"$1\" \"$sysop\"";

namespace {

/// The largest zone or net number -o takes: both builds hold them in 16 signed bits.
constexpr long kMaxNetNumber = 32767;
/// The -m range of the program, in KB.
constexpr long kMinBufferKB = 128;
constexpr long kMaxBufferKB = 8192;
/// At most this many -o pairs.
constexpr int kMaxCutPairs = 16;

// Counting the carriage return as a blank lets files with CRLF line ends read like those with
// plain newlines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isBlank(s[a])) ++a;
  while (b > a && isBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

/// A whole decimal number in [low, high] spelt by all of text.
bool wholeNumber(const std::string& text, long low, long high, long& out) {
  // Nine digits at most, 999999999, fit a long of 32 bits, so std::stol cannot throw for overflow;
  // nor does it see an empty text.
  if (text.empty() || text.size() > 9) return false;
  // std::stol alone would take a sign, leading blanks or trailing letters, as in "+5" or "5x".
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stol(text);
  // `out` is written even when the number is out of range, so its value counts only on true.
  return out >= low && out <= high;
}

/// A base name the program takes: 1 to 8 characters, none of them a separator or blank.
bool goodBase(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  // The casts make bytes from 0x80 up compare as 128 to 255, above '~', whether char is signed or
  // not. Refusing the dot rules out extensions and "..".
  for (char c : s)
    if (c == '/' || c == '\\' || c == '.' || static_cast<unsigned char>(c) <= ' ' ||
        static_cast<unsigned char>(c) > '~')
      return false;
  return true;
}

// Levenshtein distance kept in a single row: before round i, row[j] is the cost of turning the
// first i-1 characters of a into the first j of b. "inbund" to "inbound" costs 1, the inserted o.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten: the next column needs this value of the previous round as
      // its diagonal.
      size_t above = row[j];
      // The cheapest of dropping a character of a, inserting one of b, or replacing one, which is
      // free when the two are equal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

/// Checks the option words; each error names the word.
void checkOptions(NetworkConfig& c, const std::string& where, std::vector<std::string>& errors) {
  auto error = [&](const std::string& text) { errors.push_back(where + ": options: " + text); };
  int pairs = 0;
  // The index also moves inside the loop, when -m or -o takes the following word as its value.
  for (size_t i = 0; i < c.options.size(); ++i) {
    const std::string& w = c.options[i];
    if (w.size() < 2 || w[0] != '-') {
      error("'" + w + "' is no option (LIST/DIFF belongs in names)");
      continue;
    }
    // Letters may share a word: "-kl" is -k and -l. In "-ko2:50" the o takes all that follows it
    // as its value.
    for (size_t k = 1; k < w.size(); ++k) {
      const char l = w[k];
      if (l == 'a' || l == 'f' || l == 'k' || l == 'l' || l == 's') {
        if (l == 'a') c.killNothing = true;
        if (l == 'k') c.killPacked = true;
        continue;
      }
      if (l == 'm' || l == 'o') {
        std::string value = w.substr(k + 1);
        // "-o1:100" carries its value; "-o" followed by "2:50" takes the next word, and the
        // increment keeps that word from being judged as an option. With no word left the value
        // stays empty and fails the number check.
        if (value.empty() && i + 1 < c.options.size()) value = c.options[++i];
        long n = 0;
        if (l == 'm') {
          // Noted even when the value is bad; parseConfig uses it to refuse -m for vostrand-dos.
          c.memoryOption = true;
          if (!wholeNumber(value, kMinBufferKB, kMaxBufferKB, n))
            error(formatText("-m%s is not a whole number of KB from %ld to %ld", value.c_str(),
                             kMinBufferKB, kMaxBufferKB));
        } else {
          const size_t colon = value.find(':');
          long zone = 0, net = 0;
          // The test for a missing colon must come first, since the substr calls rely on its
          // position. Only well-formed pairs reach the count, so the 17th good one is the first
          // refused.
          if (colon == std::string::npos ||
              !wholeNumber(value.substr(0, colon), 1, kMaxNetNumber, zone) ||
              !wholeNumber(value.substr(colon + 1), 1, kMaxNetNumber, net))
            error(formatText("-o%s is not ZONE:NET, two whole numbers from 1 to %ld", value.c_str(),
                             kMaxNetNumber));
          else if (++pairs > kMaxCutPairs)
            error(formatText("more than %d -o values", kMaxCutPairs));
          c.cutList = true;
        }
        // The value used up the rest of the word, so no letters are left to read.
        break;
      }
      if (l == 'c')
        error("-c only checks a list; nodelist-update checks lists itself");
      else if (l == 'i')
        error("-i is set by inbound");
      else
        error(formatText("-%c is not one of -a -f -k -l -s -m… -o…", l));
      // Reading stops at the first bad letter, so a word gives one such error at most.
      break;
    }
  }
}

/// Splits a value of options= into words at blanks.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (isBlank(c)) {
      // Blanks in a row leave `cur` empty and so make no empty words. Quotes mean nothing here, as
      // parseConfig has already taken the outer pair off.
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

/// A folder key's value: absolute and an existing folder.
void checkFolder(const std::string& key, const std::string& value, const std::string& where,
                 std::vector<std::string>& errors) {
  // An empty value is refused too, so the caller skips this check for an empty inbound.
  if (value.empty() || value[0] != '/') {
    errors.push_back(where + ": " + key + "=" + value + " is not an absolute folder");
    return;
  }
  struct stat st;
  // stat follows links, so a link that leads to a folder is accepted.
  if (::stat(value.c_str(), &st) != 0)
    errors.push_back(where + ": " + key + "=" + value + ": " + std::strerror(errno));
  else if (!S_ISDIR(st.st_mode))
    errors.push_back(where + ": " + key + "=" + value + " is not a folder");
}

/// Whether the file or folder behind `st` may be trusted with commands run for the service:
/// owned by root or the user running it, and writable by nobody else.
std::string untrusted(const struct stat& st, const std::string& what, const std::string& path) {
  // Returns the objection as text, or "" when there is none.
  const uid_t me = ::geteuid();
  if (st.st_uid != 0 && st.st_uid != me)
    return formatText("%s %s belongs to user %u, neither root nor the user running the service",
                      what.c_str(), path.c_str(), static_cast<unsigned>(st.st_uid));
  // Mode 0664 is reported as writable by the group, 0666 by others, as that bit picks the word. A
  // folder of mode 1777 is refused as well: the sticky bit makes no difference here.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return formatText("%s %s can be written by %s (mode %04o); only its owner may write it",
                      what.c_str(), path.c_str(), (st.st_mode & S_IWOTH) ? "others" : "its group",
                      static_cast<unsigned>(st.st_mode & 07777));
  return "";
}

}  // namespace

// A key added here also needs a branch in parseConfig, or it would be accepted and ignored. The
// order settles ties in nearestKey.
const std::vector<std::string>& configKeys() {
  static const std::vector<std::string> keys = {"folder",      "inbound",  "names",      "options",
                                                "program",     "compile",  "mail",       "sysop",
                                                "stale_weeks", "fulllist", "remind_days"};
  return keys;
}

std::string nearestKey(const std::string& key) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const auto& k : configKeys()) {
    // A key cut short or run on ("remind", "folders") is one slip, however long the rest.
    const bool prefix = k.rfind(key, 0) == 0 || key.rfind(k, 0) == 0;
    // "remind" lacks five characters of "remind_days" but counts as 1, so a shorter key cannot win
    // on length alone.
    const size_t d = prefix ? 1 : editDistance(key, k);
    // The strict comparison keeps the earlier key on a tie, and starting from SIZE_MAX makes the
    // first key always a candidate.
    if (d < bestDistance) bestDistance = d, best = k;
  }
  return best;
}

ConfigResult parseConfig(const std::string& text, const std::string& file) {
  ConfigResult result;
  NetworkConfig& c = result.config;
  std::vector<std::string>& errors = result.errors;
  std::vector<std::pair<std::string, std::string>> values;  // key, value; the last one counts
  // Runs parallel to `values`: the same index gives the line a setting came from.
  std::vector<int> lineOf;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    // Counted before comments and empty lines are skipped, so the number matches what an editor
    // shows.
    ++number;
    const std::string where = formatText("%s line %d", file.c_str(), number);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    // Without an equals sign this is the whole line, which keyOk then refuses. The key is not
    // trimmed again, so a blank before the sign is refused too.
    const std::string key = line.substr(0, eq);
    bool keyOk = eq != std::string::npos && !key.empty();
    for (char ch : key)
      if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
            ch == '_'))
        keyOk = false;
    if (!keyOk) {
      errors.push_back(where + ": not a KEY=value line: " + line);
      continue;
    }
    const auto& keys = configKeys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      errors.push_back(where + ": unknown key " + key + "; the nearest known key is " +
                       nearestKey(key));
      continue;
    }
    std::string raw = line.substr(eq + 1), value;
    if (!raw.empty() && (raw[0] == '\'' || raw[0] == '"')) {
      // The value ends at the next quote of the same kind; there is no escape, but the other kind
      // may stand inside.
      const size_t close = raw.find(raw[0], 1);
      if (close == std::string::npos) {
        errors.push_back(where + ": " + key + "= has no closing " + std::string(1, raw[0]));
        continue;
      }
      value = raw.substr(1, close - 1);
      raw = trimmed(raw.substr(close + 1));
    } else {
      // An unquoted value ends at its first blank, so a # inside a word belongs to the value and
      // one after a blank starts a comment.
      size_t blank = 0;
      while (blank < raw.size() && !isBlank(raw[blank])) ++blank;
      value = raw.substr(0, blank);
      raw = trimmed(raw.substr(blank));
    }
    // For options=-k -l the value is "-k" and "-l" is left over, which is an error rather than a
    // silent loss. A blank right after the equals sign ends the same way, with an empty value.
    if (!raw.empty() && raw[0] != '#') {
      errors.push_back(where + ": " + key + "= holds a blank; quote the whole value");
      continue;
    }
    values.emplace_back(key, value);
    lineOf.push_back(number);
  }

  // The last setting of each key counts; each is checked once, at its line.
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& [key, value] = values[i];
    bool later = false;
    for (size_t j = i + 1; j < values.size(); ++j) later = later || values[j].first == key;
    // A value overridden further down is not checked, so a bad one there gives no error.
    if (later) continue;
    const std::string where = formatText("%s line %d", file.c_str(), lineOf[i]);
    long n = 0;
    if (key == "folder") {
      c.folder = value;
      checkFolder(key, value, where, errors);
    } else if (key == "inbound") {
      c.inbound = value;
      // Empty means no inbound, and arrivalFolder then falls back to the list folder.
      if (!value.empty()) checkFolder(key, value, where, errors);
    } else if (key == "names") {
      const size_t slash = value.find('/');
      if (value.empty()) continue;
      // The split is at the first slash; in "A/B/C" the second half is "B/C", which goodBase
      // refuses for its slash.
      if (slash == std::string::npos || !goodBase(value.substr(0, slash)) ||
          !goodBase(value.substr(slash + 1))) {
        errors.push_back(where + ": names=" + value +
                         " is not LIST/DIFF, two names of 1 to 8 characters");
        continue;
      }
      c.listBase = value.substr(0, slash);
      c.diffBase = value.substr(slash + 1);
      upperCase(c.listBase);
      upperCase(c.diffBase);
      c.namesGiven = true;
    } else if (key == "options") {
      c.options = words(value);
      // A -m found here is judged after the loop, because program= may stand before or after
      // options=.
      checkOptions(c, where, errors);
    } else if (key == "program") {
      if (value == "vostrand" || value == "vostrand-dos") {
        c.program = value;
        c.dosProgram = value == "vostrand-dos";
      } else if (!value.empty()) {
        errors.push_back(where + ": program=" + value + " is neither vostrand nor vostrand-dos");
      }
    } else if (key == "compile") {
      c.compile = value;
    } else if (key == "mail") {
      c.mail = value;
    } else if (key == "sysop") {
      if (!value.empty()) c.sysop = value;
    } else if (key == "stale_weeks") {
      // Zero is allowed, but an empty value is an error here, unlike for names, program and sysop,
      // where it keeps the default.
      if (!wholeNumber(value, 0, 52, n))
        errors.push_back(where + ": stale_weeks=" + value + " is no number of weeks from 0 to 52");
      else
        c.staleWeeks = static_cast<int>(n);
    } else if (key == "remind_days") {
      if (!wholeNumber(value, 0, 365, n))
        errors.push_back(where + ": remind_days=" + value + " is no number of days from 0 to 365");
      else
        c.remindDays = static_cast<int>(n);
    } else if (key == "fulllist") {
      if (value == "yes" || value == "no")
        c.fullList = value == "yes";
      else
        errors.push_back(where + ": fulllist=" + value + " is neither yes nor no");
    }
  }
  // The 16-bit build sizes its buffers itself and takes -m for a usage error.
  if (c.dosProgram && c.memoryOption)
    errors.push_back(file + ": options: -m is not an option of vostrand-dos");
  // Reported only when nothing else went wrong: a folder line refused above, say for a misspelt
  // key, would otherwise be reported twice.
  if (c.folder.empty() && errors.empty()) errors.push_back(file + ": folder is not set");
  return result;
}

ConfigResult loadConfig(const std::string& path) {
  ConfigResult bad;
  // O_NOFOLLOW refuses a link as the last part of the path. O_NONBLOCK keeps the open from waiting
  // on a pipe without a writer, which the check for an ordinary file then turns away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    bad.errors.push_back(formatText("cannot read %s: %s", path.c_str(), std::strerror(errno)));
    return bad;
  }
  struct stat st;
  std::string why;
  // Asking the descriptor, not the path, means the file checked is the file read, even if the name
  // is given to another meanwhile.
  if (::fstat(fd, &st) != 0)
    why = formatText("cannot read %s: %s", path.c_str(), std::strerror(errno));
  else if (!S_ISREG(st.st_mode))
    why = path + " is not an ordinary file";
  else
    why = untrusted(st, "the configuration file", path);
  if (why.empty()) {
    // The folder counts as well, since whoever can write it can put another file under this name.
    // A path without a folder part means the current one.
    std::string dir = dirPart(path);
    if (dir.empty()) dir = ".";
    struct stat ds;
    if (::stat(dir.c_str(), &ds) != 0)
      why = formatText("cannot read the folder %s: %s", dir.c_str(), std::strerror(errno));
    else
      why = untrusted(ds, "its folder", dir);
  }
  std::string text;
  if (why.empty() && !readAll(fd, text))
    why = formatText("cannot read %s: %s", path.c_str(), std::strerror(errno));
  ::close(fd);
  // On failure no text is parsed, and the result holds this one error beside default settings.
  if (!why.empty()) {
    bad.errors.push_back(why);
    return bad;
  }
  return parseConfig(text, path);
}

}  // namespace vostrand
