#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/console.h"

extern char** environ;

namespace vostrand {

namespace {

/// Takes a non-blocking advisory lock; a lock held by another process makes the open fail,
/// as a denied share would.
int lockedOpen(const std::string& path, int flags, int lockKind) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, lockKind | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int Env::openRead(const std::string& path) { return lockedOpen(path, O_RDONLY, LOCK_SH); }

int Env::openWrite(const std::string& path) {
  int fd = lockedOpen(path, O_RDWR | O_CREAT | O_NOFOLLOW, LOCK_EX);
  // Truncate only once the lock is held, so a reader's file is never cut under it.
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Env::createExclusive(const std::string& path) {
  return lockedOpen(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_EX);
}

namespace {

/// Moves all n bytes with `step` (read or write), going on after short transfers and
/// interruptions; the count moved, or -1 when an error came before any byte.
template <typename Step>
long transferAll(Step step, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = step(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

}  // namespace

long Env::read(int fd, void* buf, size_t n) {
  return transferAll(
      [&](size_t done) { return ::read(fd, static_cast<char*>(buf) + done, n - done); }, n);
}

long Env::write(int fd, const void* buf, size_t n) {
  return transferAll(
      [&](size_t done) { return ::write(fd, static_cast<const char*>(buf) + done, n - done); }, n);
}

long long Env::seek(int fd, long long offset, int whence) {
  return static_cast<long long>(::lseek(fd, static_cast<off_t>(offset), whence));
}

long long Env::length(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

int Env::sync(int fd) { return ::fsync(fd) == 0 ? 0 : -1; }

int Env::close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

int Env::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int Env::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : -1; }

long long Env::fileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool Env::isWritable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

int Env::makeWritable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return ::chmod(path.c_str(), st.st_mode | S_IWUSR) == 0 ? 0 : -1;
}

std::vector<std::string> Env::listDir(const std::string& dir) {
  std::vector<std::string> names;
  std::string d = dir.empty() ? "." : dir;
  DIR* h = ::opendir(d.c_str());
  if (!h) return names;
  while (struct dirent* e = ::readdir(h)) {
    if (e->d_name[0] == '.') continue;  // hidden, and . and ..
    std::string full = d + "/" + e->d_name;
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(e->d_name);
  }
  ::closedir(h);
  return names;
}

std::string Env::currentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

int Env::changeDir(const std::string& dir) { return ::chdir(dir.c_str()) == 0 ? 0 : -1; }

int Env::lockFolder(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR || pendingSignal()) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

int Env::spawn(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child starts with default signal dispositions and an ordinary mask.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  int status = 0;
  bool stopped = false;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
    // The run is being ended by a signal: the child must not go on writing files.
    if (pendingSignal() && !stopped) {
      ::kill(pid, SIGTERM);
      stopped = true;
    }
  }
  return status;
}

std::time_t Env::now() { return std::time(nullptr); }

Date Env::today() {
  std::time_t t = now();
  struct tm tm {};
  ::localtime_r(&t, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void* Env::allocate(size_t n) { return std::malloc(n); }

void Env::release(void* p) { std::free(p); }

int Env::startWriteback(int fd, long long offset, long long length) {
#if defined(__linux__)
  if (::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                        SYNC_FILE_RANGE_WRITE) == 0)
    return 0;
  // Only a failure of the storage itself counts; the others mean it cannot be done here.
  return errno == EIO || errno == ENOSPC ? -1 : 0;
#else
  (void)fd;
  (void)offset;
  (void)length;
  return 0;
#endif
}

namespace {
Env defaultEnv;
Env* current = &defaultEnv;
}  // namespace

Env& env() { return *current; }

Env* setEnv(Env* e) {
  Env* prev = current;
  current = e ? e : &defaultEnv;
  return prev;
}

}  // namespace vostrand
