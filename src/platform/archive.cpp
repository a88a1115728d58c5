#include "platform/archive.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_swap.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"

namespace vostrand {

namespace {

/// Status when the command processor cannot be started (OS/2 build) or memory is short.
constexpr int kStatusNoStart = -1;
/// DOS build: system error codes of a failed start (the status is 0x300 + the code).
constexpr int kDosFileNotFound = 2;
constexpr int kDosAccessDenied = 5;
constexpr int kDosNoMemory = 8;
constexpr int kDosBadFormat = 11;

/// The system error of a start that failed with this host's error.
int dosStartError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kDosFileNotFound;
    case EACCES:
    case EPERM:
      return kDosAccessDenied;
    case ENOEXEC:
      return kDosBadFormat;
    default:
      return kDosNoMemory;
  }
}

/// An existing ordinary file; for a program that is started, also executable.
bool isProgramFile(const std::string& path) {
  if (env().fileSize(path) < 0) return false;
  // The host layer has no execute test; the access check is the one direct call here.
  return ::access(path.c_str(), X_OK) == 0;
}

/// `dir` made absolute against the current folder ("" is the current folder itself).
std::string absoluteDir(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  std::string cwd = env().currentDir();
  if (dir.empty()) return cwd;
  return cwd + "/" + dir;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
  return dir + "/" + name;
}

/// The current folder, then every PATH entry in order; the first executable file's
/// absolute path.
std::string findProgram(const std::string& name) {
  std::string here = joinPath(env().currentDir(), name);
  if (isProgramFile(here)) return here;
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string list = path;
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = joinPath(absoluteDir(dir), name);
    if (isProgramFile(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

/// The command processor's exit status in the OS/2 build's terms: the exit code, or
/// 128 + the signal that killed it.
int os2Status(int wait) {
  if (WIFEXITED(wait)) return WEXITSTATUS(wait);
  if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
  return kStatusNoStart;
}

/// The words of a swap-out that did not let the command run.
const char* swapFailure(int status) {
  switch (status) {
    case kDosSwapNoSpace:
      return "no swap space for the program's memory";
    case kDosSwapChainDamaged:
      return "the memory chain is damaged";
    case kDosSwapWriteFailed:
      return "the swap space could not be written";
    default:
      return nullptr;
  }
}

/// A command that did not run: the profile's status for it and why.
CommandResult notStarted(int dosError, std::string cause) {
  CommandResult r;
  r.status = profile().dosCommands ? dosChildStatus(DosChild{0, dosError}) : kStatusNoStart;
  r.cause = std::move(cause);
  return r;
}

}  // namespace

std::string searchProgram(const std::string& name) { return findProgram(name); }

Recognition recognizeArchive(int fd) {
  const auto& rows = profile().archivers;
  for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
    const ArchiverEntry& e = rows[static_cast<size_t>(r)];
    if (env().seek(fd, e.sigOffset, e.sigOffset >= 0 ? SEEK_SET : SEEK_END) < 0) continue;
    unsigned char got[4];
    if (env().read(fd, got, e.sigLength) != e.sigLength) continue;
    if (std::memcmp(got, e.signature, e.sigLength) != 0) continue;
    std::string found = searchProgram(e.unpackerName);
    if (found.empty()) {
      say("Can't find %s in path\n", e.unpackerName);
      Recognition none;
      none.signatureMatched = true;
      return none;
    }
    return Recognition{r, found, true};
  }
  return {};
}

Recognition recognizeArchive(const std::string& path) {
  int fd = env().openRead(resolveName(path));
  if (fd < 0) return {};
  Recognition r = recognizeArchive(fd);
  env().close(fd);
  return r;
}

CommandResult runCommand(const std::string& commandLine, const SpawnOptions& options) {
  const Profile& p = profile();
  std::string shell;
  const char* comspec = std::getenv("COMSPEC");
  if (comspec && !*comspec) return notStarted(kDosFileNotFound, "COMSPEC is empty");
  if (comspec) {
    shell = comspec;
  } else if (p.searchShell) {
    shell = findProgram(p.defaultShell);
    if (shell.empty()) {
      const std::string missing = p.defaultShell;
      return notStarted(kDosFileNotFound,
                        "COMSPEC is not set, and " + missing + " is neither here nor along PATH");
    }
  } else {
    shell = p.defaultShell;
  }
  // The command may run in another folder: a processor named relative to this one is
  // found here all the same.
  if (shell[0] != '/') shell = joinPath(absoluteDir(""), shell);

  // The argument text is held in the program's own heap, as every buffer is.
  char* text = static_cast<char*>(env().allocate(commandLine.size() + 1));
  if (!text) {
    CommandResult r;
    r.status = kStatusNoStart;
    r.cause = "no memory for the command line";
    return r;
  }
  std::memcpy(text, commandLine.c_str(), commandLine.size() + 1);
  std::vector<std::string> args{"-c", text};
  env().release(text);

  // Messages printed so far must reach the screen before anything the child prints.
  flushOutput();
  SpawnResult r;
  CommandResult result;
  if (p.dosCommands) {
    // The program's memory is swapped out while it runs; dosSwapRun also brings back the
    // current folder the child may change.
    result.status = dosSwapRun([&] {
      r = env().spawn(shell, args, options);
      if (r.waitStatus == -1) return DosChild{0, dosStartError(r.error)};
      return DosChild{r.waitStatus, 0};
    });
    if (const char* swap = swapFailure(result.status)) result.cause = swap;
  } else {
    r = env().spawn(shell, args, options);
    result.status = r.waitStatus == -1 ? kStatusNoStart : os2Status(r.waitStatus);
  }
  result.errors = r.errors;
  result.stop = r.stop;
  if (r.waitStatus != -1 && WIFSIGNALED(r.waitStatus)) result.signal = WTERMSIG(r.waitStatus);
  if (r.waitStatus == -1 && r.error != 0) {
    result.cause = (comspec ? "can't start " : "COMSPEC is not set, and can't start ") + shell +
                   ": " + std::strerror(r.error);
  }
  return result;
}

int deleteFile(const std::string& path) {
  int deleted = -1;
  for (const std::string& name : caseVariants(path)) {
    if (profile().deleteClearsReadOnly) {
      env().makeWritable(name);
    } else if (!env().isWritable(name)) {
      continue;
    }
    if (env().remove(name) == 0) deleted = 0;
  }
  return deleted;
}

int removeFile(const std::string& path) {
  int error = 0;
  for (const std::string& name : caseVariants(path))
    if (env().remove(name) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

}  // namespace vostrand
