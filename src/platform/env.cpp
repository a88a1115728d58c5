#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/child.h"
#include "platform/console.h"

namespace vostrand {

namespace {

/// Takes a non-blocking advisory lock; a lock held by another process makes the open fail,
/// as a denied share would.
int lockedOpen(const std::string& path, int flags, int lockKind, unsigned mode = 0666) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = EINVAL;
  else if (::flock(fd, lockKind | LOCK_NB) != 0)
    error = errno;
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int Env::openRead(const std::string& path) {
  return lockedOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, LOCK_SH);
}

int Env::openWrite(const std::string& path) {
  int fd = lockedOpen(path, O_RDWR | O_CREAT | O_NOFOLLOW, LOCK_EX);
  // Truncate only once the lock is held, so a reader's file is never cut under it.
  if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int Env::createExclusive(const std::string& path, unsigned mode) {
  return lockedOpen(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, LOCK_EX, mode);
}

namespace {}  // namespace

long transferAll(const std::function<long(size_t)>& step, size_t n, bool partialFails) {
  size_t done = 0;
  while (done < n) {
    long r = step(done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 && !partialFails ? static_cast<long>(done) : -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

long Env::read(int fd, void* buf, size_t n) {
  return transferAll(
      [&](size_t done) { return ::read(fd, static_cast<char*>(buf) + done, n - done); }, n, true);
}

long Env::write(int fd, const void* buf, size_t n) {
  // A write that stops short is a short write to the caller: the disk is full.
  return transferAll(
      [&](size_t done) { return ::write(fd, static_cast<const char*>(buf) + done, n - done); }, n,
      false);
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

FileKind Env::kindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISLNK(st.st_mode)) return FileKind::kLink;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  if (S_ISFIFO(st.st_mode)) return FileKind::kFifo;
  return FileKind::kOther;
}

const char* kindText(FileKind kind) {
  switch (kind) {
    case FileKind::kMissing:
      return "missing";
    case FileKind::kRegular:
      return "a file";
    case FileKind::kLink:
      return "a symbolic link";
    case FileKind::kFolder:
      return "a folder";
    case FileKind::kFifo:
      return "a FIFO";
    case FileKind::kOther:
      break;
  }
  return "a device or socket";
}

bool Env::isWritable(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
}

namespace {

/// Opens an ordinary file without following a link or waiting on a FIFO, to change its
/// permissions through the handle; -1 for anything else.
int openForMode(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

int Env::makeWritable(const std::string& path) {
  struct stat st;
  int fd = openForMode(path, st);
  if (fd < 0) return -1;
  int r = ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
  ::close(fd);
  return r == 0 ? 0 : -1;
}

int Env::setFileMode(const std::string& path, unsigned mode) {
  // By name, so that a file its maker left unreadable can be given its mode too; the name
  // is known to be no link.
  if (kindOf(path) != FileKind::kRegular) return -1;
  return ::chmod(path.c_str(), static_cast<mode_t>(mode) & ~currentUmask()) == 0 ? 0 : -1;
}

namespace {

/// The entries of a folder that `keep` accepts (given the folder's handle and the entry);
/// 0 or the errno value of the failure.
template <typename Keep>
int readFolder(const std::string& dir, std::vector<std::string>& names, Keep keep) {
  names.clear();
  DIR* h = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!h) return errno;
  errno = 0;
  while (struct dirent* e = ::readdir(h)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
        keep(::dirfd(h), e->d_name))
      names.emplace_back(e->d_name);
    errno = 0;
  }
  int err = errno;
  ::closedir(h);
  return err;
}

}  // namespace

int Env::listDir(const std::string& dir, std::vector<std::string>& names) {
  return readFolder(dir, names, [](int fd, const char* name) {
    if (name[0] == '.') return false;  // hidden
    struct stat st;
    return ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  });
}

int Env::listAll(const std::string& dir, std::vector<std::string>& names) {
  return readFolder(dir, names, [](int, const char*) { return true; });
}

std::string Env::makePrivateFolder(const std::string& prefix) {
  std::string t = prefix + "XXXXXX";
  return ::mkdtemp(t.data()) ? t : std::string();
}

namespace {

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP)
    ::rmdir(path);
  else
    ::unlink(path);
  return 0;  // go on with the rest whatever one entry gave
}

int openUp(const char* path, const struct stat* st, int type, struct FTW*) {
  // A folder that its maker left closed to its owner is opened again so it can be emptied.
  if (type == FTW_D || type == FTW_DNR) ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}

}  // namespace

int Env::removeTree(const std::string& path) {
  if (kindOf(path) != FileKind::kFolder) return -1;
  ::nftw(path.c_str(), openUp, 16, FTW_PHYS);
  ::nftw(path.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
  if (kindOf(path) == FileKind::kMissing) return 0;
  // What is left says why: the folder's own removal gives the reason.
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int Env::syncFolder(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return r == 0 ? 0 : -1;
}

std::string Env::currentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

int Env::changeDir(const std::string& dir) { return ::chdir(dir.c_str()) == 0 ? 0 : -1; }

long long monotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

/// Sleeps up to `ms` milliseconds; a signal ends the sleep early.
void pause(long long ms) {
  struct timespec ts {
    static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000
  };
  ::nanosleep(&ts, nullptr);
}

}  // namespace

int Env::lockFolder(const std::string& dir, int patienceMs) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  auto fail = [fd](int error) {
    ::close(fd);
    errno = error;
    return -1;
  };
  const long long giveUp = monotonicMs() + patienceMs;
  for (;;) {
    if (::flock(fd, patienceMs < 0 ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return fd;
    if (pendingSignal()) return fail(EINTR);
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(errno);
    const long long left = giveUp - monotonicMs();
    if (left <= 0) return fail(EWOULDBLOCK);
    pause(std::min<long long>(left, 20));
  }
}

SpawnResult Env::spawn(const std::string& program, const std::vector<std::string>& args,
                       const SpawnOptions& options) {
  return spawnContained(program, args, options);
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
