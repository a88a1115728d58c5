// A preload library that holds a program still at one chosen call, so that a test can act
// (send a signal, type a key, swap a file) at a moment it controls instead of racing a run.
//
// VOSTRAND_HOLD names the call and a text its path must hold: "create:.NODELIST." (a file
// created), "write:.NODELIST." (a write to a file), "rename:NODELIST.352" (the name renamed
// to), "unlink:NODEDIFF" (a name deleted), "spawn:" (a program started). VOSTRAND_HOLD_DIR
// is a folder of the test's; VOSTRAND_HOLD_COUNT, when set, holds the n-th such call instead
// of the first. At that call the library writes its process id to HOLD_DIR/held and waits
// until HOLD_DIR/go exists, the folder is gone or five minutes have passed; a signal that
// arrives meanwhile is handled by the program as usual and noted in HOLD_DIR/signalled.
// Then the call goes on. Every program the held one starts is noted in HOLD_DIR/spawned,
// one process id a line, so that a test can look for what is left of it by id. The library reads
// its variables once and removes them from the environment, so the programs the held one starts run
// free.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char call[16];
char pattern[256];
char dir[4096];
bool armed = false;
/// The longest a hold lasts (a test's own time limit is five minutes).
constexpr long kMostSeconds = 300;
long countdown = 1;
/// The process ids of the programs started so far, one a line.
char spawned[4096];

__attribute__((constructor)) void readSettings() {
  const char* what = std::getenv("VOSTRAND_HOLD");
  const char* where = std::getenv("VOSTRAND_HOLD_DIR");
  if (what && where) {
    const char* colon = std::strchr(what, ':');
    size_t n = colon ? static_cast<size_t>(colon - what) : std::strlen(what);
    if (n < sizeof call && std::strlen(where) < sizeof dir - 16) {
      std::memcpy(call, what, n);
      call[n] = '\0';
      std::snprintf(pattern, sizeof pattern, "%s", colon ? colon + 1 : "");
      std::snprintf(dir, sizeof dir, "%s", where);
      armed = true;
    }
    if (const char* n = std::getenv("VOSTRAND_HOLD_COUNT")) countdown = std::atol(n);
  }
  ::unsetenv("VOSTRAND_HOLD");
  ::unsetenv("VOSTRAND_HOLD_DIR");
  ::unsetenv("VOSTRAND_HOLD_COUNT");
}

/// Makes a file in the hold folder by a raw system call, which no wrapper here sees.
void mark(const char* name, const char* text) {
  char path[sizeof dir + 32];
  std::snprintf(path, sizeof path, "%s/%s", dir, name);
  char temp[sizeof path + 8];
  std::snprintf(temp, sizeof temp, "%s.part", path);
  int fd =
      static_cast<int>(::syscall(SYS_openat, AT_FDCWD, temp, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  if (fd < 0) return;
  ::syscall(SYS_write, fd, text, std::strlen(text));
  ::close(fd);
  ::syscall(SYS_renameat, AT_FDCWD, temp, AT_FDCWD, path);
}

/// Holds the first call of the chosen kind whose path holds the pattern.
void maybeHold(const char* kind, const char* path) {
  if (!armed || std::strcmp(kind, call) != 0 || !path || !std::strstr(path, pattern)) return;
  if (--countdown > 0) return;
  armed = false;
  const int saved = errno;
  // From before the hold is told until it ends, signals wait outside the moments of ppoll,
  // so that every one sent once the test knows of the hold interrupts it and is noted.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  char pid[32];
  std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(::getpid()));
  mark("held", pid);
  char go[sizeof dir + 8];
  std::snprintf(go, sizeof go, "%s/go", dir);
  // The hold ends when the test says go, when its folder is gone (the test ended without
  // saying so), or after five minutes: a held program never outlives its test for long.
  struct stat st;
  struct timespec now, until;
  ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &until);
  until.tv_sec += kMostSeconds;
  while (::syscall(SYS_newfstatat, AT_FDCWD, go, &st, 0) != 0 &&
         ::syscall(SYS_newfstatat, AT_FDCWD, dir, &st, 0) == 0) {
    struct timespec pause {
      0, 2000000
    };
    if (::ppoll(nullptr, 0, &pause, &before) != 0 && errno == EINTR) mark("signalled", "");
    ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
    if (now.tv_sec > until.tv_sec) break;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

int openWith(const char* path, int flags, mode_t mode) {
  if (flags & O_CREAT) maybeHold("create", path);
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int openatWith(int fd, const char* path, int flags, mode_t mode) {
  if (flags & O_CREAT) maybeHold("create", path);
  static auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(fd, path, flags, mode);
}

mode_t modeArg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  return openWith(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  return openWith(path, flags, mode);
}

int __open_2(const char* path, int flags) { return openWith(path, flags, 0); }
int __open64_2(const char* path, int flags) { return openWith(path, flags, 0); }

int openat(int fd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  return openatWith(fd, path, flags, mode);
}

int openat64(int fd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  return openatWith(fd, path, flags, mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (armed && std::strcmp(call, "write") == 0) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = ::readlink(link, path, sizeof path - 1);
    if (len > 0) {
      path[len] = '\0';
      maybeHold("write", path);
    }
  }
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buf, n);
}

int rename(const char* from, const char* to) {
  maybeHold("rename", to);
  static auto real = next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int unlink(const char* path) {
  maybeHold("unlink", path);
  static auto real = next<int (*)(const char*)>("unlink");
  return real(path);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  maybeHold("spawn", path);
  static auto real =
      next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                   char* const[], char* const[])>("posix_spawn");
  const int rc = real(pid, path, actions, attr, argv, envp);
  if (rc == 0 && dir[0] != '\0') {
    const size_t used = std::strlen(spawned);
    std::snprintf(spawned + used, sizeof spawned - used, "%ld\n", static_cast<long>(*pid));
    mark("spawned", spawned);
  }
  return rc;
}

}  // extern "C"
