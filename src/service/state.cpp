/*
 * Keeps what one network's update must remember between runs, as small files and folders under a
 * state root. A successful open() sets the folder that the other methods build their paths on;
 * without it they do nothing or return an empty result. During an update the current lists are set
 * aside before the program runs, the replaced one is then moved to a lasting place, and the rest
 * is dropped. Mails can be stored in an outbox and read back later.
 */
#include "service/state.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "run/plan.h"
#include "service/files.h"
#include "service/record.h"

namespace vostrand {

namespace {

/// Makes a folder only its owner may write, unless it is there.
bool makeFolder(const std::string& path, std::string& reason) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st;
  // Using lstat means that a symbolic link to a folder is not accepted as one.
  if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // The path exists but is no folder, so the reason should say that and not merely that it exists.
  if (errno == EEXIST) errno = ENOTDIR;
  reason = causeText("cannot make " + path, errno);
  return false;
}

// Sorting gives replacedList() and savedMails() an order that does not depend on the file system.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  env().listAll(dir, names);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Mixes each byte in by xor and then multiplies, so the order of the bytes matters. The unsigned
// product wraps at 64 bits, and the result is always 16 hex digits, with leading zeros where
// needed.
std::string digestOf(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return formatText("%016llx", static_cast<unsigned long long>(h));
}

// The variable may hold several folders separated by colons; the first is taken, so "/a:/b" gives
// "/a". An unset or empty variable leads to the fixed default.
std::string stateRoot() {
  const char* s = std::getenv("STATE_DIRECTORY");
  if (s && *s) {
    std::string first = s;
    return first.substr(0, first.find(':'));
  }
  return "/var/lib/vostrand";
}

// The folder is stored only after every check has passed, so a failed open leaves the object
// without one, even if an earlier open succeeded. The root comes first because mkdir makes one
// level at a time.
bool NetworkState::open(const std::string& name, std::string& reason) {
  dir_.clear();
  const std::string root = stateRoot();
  const std::string dir = root + "/" + name;
  if (!makeFolder(root, reason) || !makeFolder(dir, reason)) return false;
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    reason = causeText("cannot write " + dir, errno);
    return false;
  }
  dir_ = dir;
  return true;
}

LastRun NetworkState::last() const {
  LastRun r;
  std::string text;
  if (!usable() || !readWhole(dir_ + "/last", text)) return r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The first '=' ends the key. Values may contain more of them, since escapeText leaves '=' as
    // it is: "reason=a=b" gives "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string k = line.substr(0, eq), v = unescapeText(line.substr(eq + 1));
    if (k == "outcome") r.outcome = v;
    if (k == "reason") r.reason = v;
    if (k == "list") r.list = v;
    if (k == "closing") r.closing = v;
    if (k == "digest") r.digest = v;
    if (k == "time") r.time = std::atoll(v.c_str());
    if (k == "since") r.since = std::atoll(v.c_str());
    if (k == "mailed") r.mailed = std::atoll(v.c_str());
  }
  return r;
}

// Texts are escaped so that a line break in one cannot start a new key for last(). The digest goes
// in as it is, because digestOf() gives only hex digits.
bool NetworkState::save(const LastRun& r, std::string& reason) const {
  if (!usable()) return false;
  std::string text =
      "outcome=" + escapeText(r.outcome) + "\nreason=" + escapeText(r.reason) +
      "\nlist=" + escapeText(r.list) + "\nclosing=" + escapeText(r.closing) +
      "\ndigest=" + r.digest +
      formatText("\ntime=%lld\nsince=%lld\nmailed=%lld\n", r.time, r.since, r.mailed);
  return writeWhole(dir_ + "/last", text, 0644, reason);
}

bool NetworkState::saveReport(const std::string& text) const {
  std::string reason;
  return usable() && writeWhole(dir_ + "/report", text, 0644, reason);
}

std::string NetworkState::report() const {
  std::string text;
  if (usable()) readWhole(dir_ + "/report", text);
  return text;
}

std::string NetworkState::compilePending() const {
  std::string text;
  if (!usable() || !readWhole(dir_ + "/compile-pending", text)) return "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // A marker file without a name still counts as pending; "-" keeps the result from being empty,
  // which callers read as nothing pending.
  return text.empty() ? "-" : text;
}

// updateNetwork() sets this before it starts the compile command and clears it after success, so a
// failed or interrupted compile is tried again by a later run.
void NetworkState::setCompilePending(const std::string& list) const {
  std::string reason;
  if (usable()) writeWhole(dir_ + "/compile-pending", list + "\n", 0644, reason);
}

void NetworkState::clearCompilePending() const {
  if (usable()) ::unlink((dir_ + "/compile-pending").c_str());
}

void NetworkState::keepLists(const std::string& folder, const std::string& listBase) const {
  if (!usable()) return;
  // An update stopped by a signal returns before its own dropKept(), so lists of that run may
  // still be here.
  dropKept();
  const std::string kept = dir_ + "/kept";
  std::string reason;
  if (!makeFolder(kept, reason)) return;
  std::vector<std::string> names;
  env().listDir(folder, names);
  for (const auto& n : names) {
    // Keeps names made of the base, in any letter case, and a four-character day extension: for
    // base "nodelist", "nodelist.345" has 8 + 4 characters.
    if (n.size() != listBase.size() + 4 || dayExtension(n, listBase) == 0 ||
        ::strncasecmp(n.c_str(), listBase.c_str(), listBase.size()) != 0)
      continue;
    const std::string from = folder + "/" + n, to = kept + "/" + n;
    // A link shares the list's bytes; the program never rewrites a list in place.
    if (::link(from.c_str(), to.c_str()) != 0) copyFile(from, to, 0644, reason);
  }
}

// Needs the files set aside by keepLists(), so it must run before dropKept(). If the old list was
// not kept, the previously noted one stays.
void NetworkState::noteReplaced(const std::string& before, const std::string& after) const {
  if (!usable() || before.empty()) return;
  const std::string kept = dir_ + "/kept/" + before;
  struct stat st;
  if (::lstat(kept.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::string dir = dir_ + "/replaced";
  // The new folder is built completely beside the old one, so a failure up to the move of the list
  // leaves the earlier "replaced" folder untouched.
  env().removeTree(dir + ".new");
  std::string reason;
  if (!makeFolder(dir + ".new", reason)) return;
  if (::rename(kept.c_str(), (dir + ".new/" + before).c_str()) != 0) return;
  writeWhole(dir + ".new/.replaced-by", after + "\n", 0644, reason);
  // The old folder has to go first, as rename cannot replace a folder that has files in it.
  env().removeTree(dir);
  ::rename((dir + ".new").c_str(), dir.c_str());
}

void NetworkState::dropKept() const {
  if (usable()) env().removeTree(dir_ + "/kept");
}

std::string NetworkState::replacedList(std::string& replacedBy) const {
  replacedBy.clear();
  if (!usable()) return "";
  const std::string dir = dir_ + "/replaced";
  std::string by;
  if (readWhole(dir + "/.replaced-by", by)) {
    while (!by.empty() && by.back() == '\n') by.pop_back();
    replacedBy = by;
  }
  // The note ".replaced-by" lies in the same folder, so names with a leading dot are passed over
  // and the first other file is the list.
  for (const auto& n : entries(dir))
    if (n[0] != '.') return dir + "/" + n;
  return "";
}

void NetworkState::forgetReplaced() const {
  if (usable()) env().removeTree(dir_ + "/replaced");
}

bool NetworkState::saveMail(const std::string& subject, const std::string& body,
                            std::string& reason) const {
  if (!usable()) {
    reason = "there is no state folder";
    return false;
  }
  const std::string outbox = dir_ + "/outbox";
  if (!makeFolder(outbox, reason)) return false;
  // Seconds and process id form the name, which keeps mails of different processes apart and, by
  // sorting, puts earlier seconds first.
  const std::string name =
      formatText("%s/%lld.%ld", outbox.c_str(), static_cast<long long>(env().now()),
                 static_cast<long>(::getpid()));
  // The subject must be a single line, because savedMails() takes everything after the first line
  // break as the body. Mode 0600 lets only the owner read the mail.
  return writeWhole(name, "Subject: " + subject + "\n" + body, 0600, reason);
}

std::vector<SavedMail> NetworkState::savedMails() const {
  std::vector<SavedMail> out;
  if (!usable()) return out;
  const std::string outbox = dir_ + "/outbox";
  for (const auto& n : entries(outbox)) {
    if (n[0] == '.') continue;
    SavedMail m;
    m.path = outbox + "/" + n;
    std::string text;
    if (!readWhole(m.path, text)) continue;
    const size_t nl = text.find('\n');
    const std::string first = text.substr(0, nl);
    // Files that do not begin with the subject mark are skipped and stay in the outbox. The mark
    // is 9 characters long, hence the cut below.
    if (first.rfind("Subject: ", 0) != 0) continue;
    m.subject = first.substr(9);
    m.body = nl == std::string::npos ? "" : text.substr(nl + 1);
    out.push_back(m);
  }
  return out;
}

}  // namespace vostrand
