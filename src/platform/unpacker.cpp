#include "platform/unpacker.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/child.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"

namespace vostrand {

namespace {

constexpr char kFolderPrefix[] = ".vostrand-unpack.";
/// The characters mkdtemp puts behind the prefix.
constexpr size_t kUniqueChars = 6;
constexpr size_t kCopyChunk = 64 * 1024;

/// "dir/" for a folder, "" for the current folder.
std::string prefixOf(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

/// The member name as one shell word that the row's unpacker takes as a name.
std::string memberArgument(MemberRule rule, const std::string& member) {
  if (rule != MemberRule::kEscaped) return shellQuote(member);
  std::string escaped;
  for (size_t i = 0; i < member.size(); ++i) {
    const char c = member[i];
    if ((i == 0 && c == '-') || std::strchr("\\*?[]", c)) escaped += '\\';
    escaped += c;
  }
  return shellQuote(escaped);
}

/// The private folder of one unpack; it goes with everything in it.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& folder)
      : path_(env().makePrivateFolder(prefixOf(folder) + kFolderPrefix)), error_(errno) {}
  ~PrivateFolder() {
    if (!path_.empty()) env().removeTree(path_);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool made() const { return !path_.empty(); }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  /// The entries whose name equals `name` ignoring letter case, of any kind; `error` gets
  /// the errno value when the folder cannot be read, else 0.
  std::vector<std::string> matching(const std::string& name, int& error) const {
    std::vector<std::string> all, out;
    error = env().listAll(path_, all);
    for (const auto& n : all)
      if (::strcasecmp(n.c_str(), name.c_str()) == 0) out.push_back(path_ + "/" + n);
    return out;
  }

 private:
  std::string path_;
  int error_;
};

/// How copying the archive went.
struct Copy {
  bool tooLarge = false;  ///< it holds more than the size limit
  std::string why;        ///< otherwise, when it failed: why
  bool done() const { return !tooLarge && why.empty(); }
};

/// Copies the archive from its handle to `path`, a new file only the owner may read.
Copy copyArchive(int fd, const std::string& path, long long maxBytes) {
  Copy c;
  // Smaller than the limit, so that a file of the limit's length is always the unpacker's.
  if (env().length(fd) >= maxBytes) {
    c.tooLarge = true;
    return c;
  }
  if (env().seek(fd, 0, SEEK_SET) != 0) {
    c.why = causeText("can't read the archive", errno);
    return c;
  }
  const int out = env().createExclusive(path, 0600);
  if (out < 0) {
    c.why = causeText("can't create " + path, errno);
    return c;
  }
  std::vector<char> chunk(kCopyChunk);
  long long copied = 0;
  for (;;) {
    const long got = env().read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      c.why = causeText("can't read the archive", errno);
      break;
    }
    if (got == 0) break;
    copied += got;
    // It may have grown since its length was taken.
    if (copied >= maxBytes) {
      c.tooLarge = true;
      break;
    }
    errno = 0;
    if (env().write(out, chunk.data(), static_cast<size_t>(got)) != got) {
      c.why = causeText("can't write " + path, errno != 0 ? errno : ENOSPC);
      break;
    }
  }
  if (env().close(out) != 0 && c.done()) c.why = causeText("can't write " + path, errno);
  return c;
}

/// Why what matched the member is not the member.
std::string notTheMember(const std::vector<std::string>& found) {
  if (found.empty()) return "";
  if (found.size() > 1) return "it is there in " + std::to_string(found.size()) + " letter cases";
  return "it is " + std::string(kindText(env().kindOf(found[0]))) + ", not a file";
}

}  // namespace

UnpackLimits unpackLimits() {
  UnpackLimits limits;
  if (const char* text = std::getenv("VOSTRAND_UNPACK_SECONDS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1 && n <= 3600) limits.maxSeconds = static_cast<int>(n);
  }
  return limits;
}

const std::vector<std::string>& unpackerOptionVariables() {
  static const std::vector<std::string> names = {"UNZIP",      "UNZIPOPT", "UNZIP_OPTS", "ZIPINFO",
                                                 "ZIPINFOOPT", "ZIP",      "ZIPOPT",     "ARJ_SW",
                                                 "ARJ32_SW",   "ARCOPT",   "LHA",        "LHAOPTS"};
  return names;
}

UnpackResult unpackMember(const UnpackRequest& q) {
  UnpackResult result;
  const ArchiverEntry& entry = profile().archivers[static_cast<size_t>(q.archive.row)];
  PrivateFolder folder(q.folder);
  if (!folder.made()) {
    const std::string where = q.folder.empty() ? env().currentDir() : q.folder;
    result.cause = causeText("can't make a folder in " + where, folder.error());
    return result;
  }
  // The copy never takes the member's name, in any letter case.
  std::string copyName = basePart(q.archiveName);
  if (::strcasecmp(copyName.c_str(), q.member.c_str()) == 0) copyName = "packed-" + copyName;
  const Copy copy = copyArchive(q.archiveFd, folder.path() + "/" + copyName, q.limits.maxBytes);
  if (!copy.done()) {
    if (copy.tooLarge) result.command.stop = StopReason::kSizeLimit;
    result.cause = copy.why;
    return result;
  }

  // Every name is quoted, so that names with blanks or shell characters stay plain text.
  const std::string command = shellQuote(q.archive.unpackerPath) + entry.unpackerSwitches +
                              (entry.memberRule == MemberRule::kEndOfOptions ? " -- " : " ") +
                              shellQuote(copyName[0] == '-' ? "./" + copyName : copyName) + " " +
                              memberArgument(entry.memberRule, q.member);
  SpawnOptions options;
  options.dir = folder.path();
  options.dropVariables = unpackerOptionVariables();
  options.maxFileBytes = q.limits.maxBytes;
  // The copy is in the folder too: only what the unpacker adds counts.
  options.maxFolderBytes = folderUse(folder.path(), LLONG_MAX).bytes + q.limits.maxBytes;
  options.maxSeconds = q.limits.maxSeconds;
  if (q.starting) q.starting();
  result.command = runCommand(command, options);

  // The unpacker may have written the member in another letter case; exactly one ordinary
  // file of that name is the member.
  int listError = 0;
  const std::vector<std::string> found = folder.matching(q.member, listError);
  const bool one = found.size() == 1 && env().kindOf(found[0]) == FileKind::kRegular;
  const CommandResult& done = result.command;
  const bool warnedOnly = entry.warningStatus != 0 && done.status == entry.warningStatus &&
                          done.stop == StopReason::kNone && one;
  // A limit reached fails the unpack whatever the status says.
  if (done.stop != StopReason::kNone || (done.status != 0 && !warnedOnly)) {
    result.status = UnpackStatus::kFailed;
    result.memberSeen = !found.empty();
    return result;
  }
  if (!one) {
    result.status = UnpackStatus::kNoMember;
    result.cause = listError != 0 ? causeText("can't read folder " + folder.path(), listError)
                                  : notTheMember(found);
    return result;
  }
  // Into the folder with ordinary permissions, replacing nothing but an ordinary file.
  const std::string target = prefixOf(q.folder) + (q.target.empty() ? q.member : q.target);
  result.status = UnpackStatus::kNotPlaced;
  const FileKind there = env().kindOf(target);
  if (there != FileKind::kMissing && there != FileKind::kRegular) {
    result.cause = target + " is " + kindText(there);
    return result;
  }
  if (env().setFileMode(found[0], 0644) != 0) {
    result.cause = causeText("can't set the mode of the member", errno);
    return result;
  }
  if (env().rename(found[0], target) != 0) {
    result.cause = causeText("can't move the member to " + target, errno);
    return result;
  }
  result.status = UnpackStatus::kUnpacked;
  result.memberPath = target;
  return result;
}

std::vector<std::string> removeLeftoverUnpackFolders(const std::string& folder) {
  std::vector<std::string> names, failed;
  env().listAll(folder, names);
  const size_t prefix = std::strlen(kFolderPrefix);
  for (const auto& n : names) {
    if (n.size() != prefix + kUniqueChars || n.compare(0, prefix, kFolderPrefix) != 0) continue;
    const std::string path = prefixOf(folder) + n;
    if (env().kindOf(path) != FileKind::kFolder) continue;  // a link or a file: not ours
    const int error = env().removeTree(path);
    if (error != 0) failed.push_back(causeText(path, error > 0 ? error : EIO));
  }
  return failed;
}

}  // namespace vostrand
