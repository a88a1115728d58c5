#include "platform/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/console.h"

extern char** environ;

namespace vostrand {

namespace {

/// How much of a child's error stream is kept.
constexpr size_t kKeptErrors = 4096;
/// A stopped group gets SIGTERM, and SIGKILL when it has not ended this long after.
constexpr long long kGraceMs = 2000;
/// How often the folder of a child with a folder limit is measured.
constexpr long long kWatchMs = 50;
/// How often the child is looked at when the host gives no handle to wait on.
constexpr long long kTickMs = 20;
/// Folders below the measured one that are entered.
constexpr int kWatchDepth = 16;

/// An anonymous file for a child's error stream: in memory where the host has that, else a
/// temporary file deleted at once.
int anonymousFile() {
  int fd = ::memfd_create("child-errors", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  FILE* f = std::tmpfile();
  if (!f) return -1;
  fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
  std::fclose(f);
  return fd;
}

std::string readBack(int fd) {
  std::string s(kKeptErrors, '\0');
  long n = ::pread(fd, s.data(), s.size(), 0);
  s.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return s;
}

/// The process's environment without the named variables.
std::vector<std::string> environmentWithout(const std::vector<std::string>& drop) {
  std::vector<std::string> out;
  for (char** v = environ; *v; ++v) {
    const char* eq = std::strchr(*v, '=');
    const size_t n = eq ? static_cast<size_t>(eq - *v) : std::strlen(*v);
    const bool dropped = std::any_of(drop.begin(), drop.end(), [&](const std::string& d) {
      return d.size() == n && std::strncmp(d.c_str(), *v, n) == 0;
    });
    if (!dropped) out.emplace_back(*v);
  }
  return out;
}

/// Adds what the entries below the open folder `dirFd` take to `use` (the handle is
/// closed); stops once the bytes are above `stopAbove`.
void measure(int dirFd, int depth, long long stopAbove, FolderUse& use) {
  DIR* h = ::fdopendir(dirFd);
  if (!h) {
    ::close(dirFd);
    return;
  }
  while (struct dirent* e = ::readdir(h)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(h), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    use.bytes += static_cast<long long>(st.st_blocks) * 512;
    if (S_ISREG(st.st_mode)) use.largest = std::max<long long>(use.largest, st.st_size);
    if (use.bytes > stopAbove) break;
    if (S_ISDIR(st.st_mode) && depth < kWatchDepth) {
      int sub = ::openat(::dirfd(h), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) measure(sub, depth + 1, stopAbove, use);
      if (use.bytes > stopAbove) break;
    }
  }
  ::closedir(h);
}

/// A handle that turns readable when the process ends, or -1 where the host has none.
int processHandle(pid_t pid) {
#if defined(SYS_pidfd_open)
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

/// The child has ended (it is not reaped here).
bool ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;
  return info.si_pid == pid;
}

/// Waits up to `ms` for the child's handle, with the noted signals open: a signal, or the
/// child's end, ends the wait early.
void waitAwhile(int handle, long long ms, const sigset_t& open) {
  struct timespec ts {
    static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000
  };
  struct pollfd p {
    handle, POLLIN, 0
  };
  ::ppoll(handle >= 0 ? &p : nullptr, handle >= 0 ? 1 : 0, &ts, &open);
}

/// Waits for the child, the leader of its own process group, to end; stops the group at a
/// limit or when a signal is noted. The reason it was stopped for.
StopReason supervise(pid_t pid, const SpawnOptions& o) {
  sigset_t noted, before;
  sigemptyset(&noted);
  for (int s : kNotedSignals) sigaddset(&noted, s);
  ::sigprocmask(SIG_BLOCK, &noted, &before);
  const int handle = processHandle(pid);
  const long long start = monotonicMs();
  const long long deadline = o.maxSeconds > 0 ? start + o.maxSeconds * 1000LL : -1;
  StopReason stop = StopReason::kNone;
  long long killAt = 0;
  bool killed = false;
  while (!ended(pid)) {
    const long long now = monotonicMs();
    if (stop == StopReason::kNone) {
      if (pendingSignal())
        stop = StopReason::kRunEnds;
      else if (deadline >= 0 && now >= deadline)
        stop = StopReason::kTimeLimit;
      else if (o.maxFolderBytes > 0 && folderUse(o.dir, o.maxFolderBytes).bytes > o.maxFolderBytes)
        stop = StopReason::kSizeLimit;
      if (stop != StopReason::kNone) {
        ::kill(-pid, SIGTERM);
        killAt = now + kGraceMs;
      }
    } else if (!killed && now >= killAt) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    long long wait = handle >= 0 ? 1000 : kTickMs;
    if (o.maxFolderBytes > 0) wait = std::min(wait, kWatchMs);
    if (stop == StopReason::kNone && deadline >= 0) wait = std::min(wait, deadline - now);
    if (stop != StopReason::kNone && !killed) wait = std::min(wait, killAt - now);
    waitAwhile(handle, std::max(wait, 1LL), before);
  }
  if (handle >= 0) ::close(handle);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return stop;
}

/// Kills whatever is left of the child's group and reaps every process of it: the leader,
/// and the others, which come to this process as their reaper. The leader's wait status;
/// `fileSizeHit` is set when one of them was ended by the file-size limit.
int reapGroup(pid_t pid, bool& fileSizeHit) {
  ::kill(-pid, SIGKILL);
  int leader = -1;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(-pid, &st, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;  // no process of the group is left
    }
    if (WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) fileSizeHit = true;
    if (r == pid) leader = st;
  }
  return leader;
}

}  // namespace

FolderUse folderUse(const std::string& dir, long long stopAbove) {
  FolderUse use;
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) measure(fd, 0, stopAbove, use);
  return use;
}

SpawnResult spawnContained(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables = environmentWithout(options.dropVariables);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  // Default signal dispositions and an ordinary mask, in a new session: no controlling
  // terminal, so no prompt can wait on one, and one process group to stop.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  // Its standard handles are opened in place (each closed first, so no further handle is
  // needed under a low open-file limit); every other handle is closed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
  posix_spawn_file_actions_addclose(&actions, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclose(&actions, 1);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int errorsFd = anonymousFile();
  if (errorsFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
  } else {
    posix_spawn_file_actions_addclose(&actions, 2);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The file-size limit is inherited from this process's own, lowered for the moment of the
  // start; and this process becomes the reaper of the orphans of the child's group.
  struct rlimit fileLimit;
  const bool limitFiles = options.maxFileBytes > 0 && ::getrlimit(RLIMIT_FSIZE, &fileLimit) == 0;
  if (limitFiles) {
    struct rlimit lowered = fileLimit;
    lowered.rlim_cur =
        std::min<rlim_t>(fileLimit.rlim_cur, static_cast<rlim_t>(options.maxFileBytes));
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  int wasReaper = 0;
  ::prctl(PR_GET_CHILD_SUBREAPER, &wasReaper);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  SpawnResult result;
  pid_t pid;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  if (limitFiles) ::setrlimit(RLIMIT_FSIZE, &fileLimit);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.error = rc;
  } else {
    result.stop = supervise(pid, options);
    bool fileSizeHit = false;
    result.waitStatus = reapGroup(pid, fileSizeHit);
    if (result.waitStatus == -1) result.error = ECHILD;
    // A file that reached the file-size limit was cut there (its writer was ended by the
    // limit, or told of it), whether or not the command processor passed that on; and a
    // folder over its limit is over it, however quickly it was filled.
    if (result.stop == StopReason::kNone &&
        (options.maxFileBytes > 0 || options.maxFolderBytes > 0)) {
      const FolderUse use = folderUse(options.dir, LLONG_MAX);
      if (fileSizeHit || (options.maxFileBytes > 0 && use.largest >= options.maxFileBytes) ||
          (options.maxFolderBytes > 0 && use.bytes > options.maxFolderBytes))
        result.stop = StopReason::kSizeLimit;
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, wasReaper);
  if (errorsFd >= 0) {
    if (result.waitStatus != -1) result.errors = readBack(errorsFd);
    ::close(errorsFd);
  }
  return result;
}

}  // namespace vostrand
