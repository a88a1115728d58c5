/*
 * Host calls can be made to fail on demand while the rest go through to the real Env. An override
 * that can fail first asks hit(), which counts the call and checks it against the configured
 * faults; it then either reports a failure or forwards to the base class. Handle calls carry no
 * path, so the opening calls record one per descriptor for later matching, and close() forgets it.
 * The write limit is a second source of failure, consulted only when no fault has already failed
 * the write.
 */
#include "platform/fault_env.h"

#include <cerrno>

namespace vostrand {

// The table is indexed by the enum's value, so its order must follow FaultOp. A kind added with
// kFaultOps raised but no name here would give a null pointer.
const char* faultOpName(FaultOp op) {
  static constexpr const char* kNames[kFaultOps] = {"open",   "read",      "write",  "sync",
                                                    "rename", "close",     "remove", "spawn",
                                                    "list",   "writeback", "folder"};
  return kNames[static_cast<size_t>(op)];
}

void FaultEnv::failCall(FaultOp op, int nth, const std::string& pathPart, int times) {
  // The range is stored inclusive: nth 3 with times 2 gives last 4, so calls 3 and 4 fail.
  faults_.push_back(Fault{op, pathPart, nth, times < 0 ? -1 : nth + times - 1});
}

void FaultEnv::limitWrites(long long bytes, const std::string& pathPart) {
  limited_ = true;
  room_ = bytes;
  limitPath_ = pathPart;
}

void FaultEnv::fixToday(Date d) {
  fixedDate_ = true;
  date_ = d;
}

bool FaultEnv::hit(FaultOp op, const std::string& path) {
  // Counted before any path is compared, so calls() covers every path, while a fault's `seen`
  // covers only the calls it matches.
  ++calls_[static_cast<size_t>(op)];
  bool fail = false;
  // The loop goes on after a match so that overlapping faults each keep their own count. However
  // many of them fire, the call adds one to injected_.
  for (Fault& f : faults_) {
    if (f.op != op || path.find(f.pathPart) == std::string::npos) continue;
    ++f.seen;
    if (f.seen >= f.first && (f.last < 0 || f.seen <= f.last)) fail = true;
  }
  if (fail) ++injected_;
  return fail;
}

int FaultEnv::opened(int fd, const std::string& path) {
  // A failed open records nothing. Assignment replaces an old entry when the host hands out the
  // same descriptor number again.
  if (fd >= 0) paths_[fd] = path;
  return fd;
}

std::string FaultEnv::pathOf(int fd) const {
  auto it = paths_.find(fd);
  // An unknown handle has the empty path, which only a fault or limit with an empty pathPart
  // matches.
  return it == paths_.end() ? std::string() : it->second;
}

int FaultEnv::openRead(const std::string& path) {
  if (hit(FaultOp::kOpen, path)) return errno = EACCES, -1;
  return opened(Env::openRead(path), path);
}

int FaultEnv::openWrite(const std::string& path) {
  if (hit(FaultOp::kOpen, path)) return errno = EACCES, -1;
  return opened(Env::openWrite(path), path);
}

int FaultEnv::createExclusive(const std::string& path, unsigned mode) {
  if (hit(FaultOp::kOpen, path)) return errno = EACCES, -1;
  return opened(Env::createExclusive(path, mode), path);
}

long FaultEnv::read(int fd, void* buf, size_t n) {
  if (hit(FaultOp::kRead, pathOf(fd))) return errno = EIO, -1;
  return Env::read(fd, buf, n);
}

long FaultEnv::write(int fd, const void* buf, size_t n) {
  const std::string path = pathOf(fd);
  if (hit(FaultOp::kWrite, path)) return errno = ENOSPC, -1;
  if (limited_ && path.find(limitPath_) != std::string::npos) {
    if (room_ <= 0) {
      ++injected_;
      return errno = ENOSPC, -1;
    }
    // With room for 10 bytes, a write of 25 is cut to 10 and returns that short count; the next
    // one finds no room and gets ENOSPC.
    if (static_cast<long long>(n) > room_) {
      ++injected_;
      n = static_cast<size_t>(room_);
    }
    long w = Env::write(fd, buf, n);
    // Only bytes that really went out use up room, so a failed host write leaves the limit
    // unchanged.
    if (w > 0) room_ -= w;
    return w;
  }
  return Env::write(fd, buf, n);
}

int FaultEnv::sync(int fd) {
  if (hit(FaultOp::kSync, pathOf(fd))) return errno = EIO, -1;
  return Env::sync(fd);
}

int FaultEnv::syncFolder(const std::string& dir) {
  if (hit(FaultOp::kSync, (dir.empty() ? "." : dir) + "/")) return errno = EIO, -1;
  return Env::syncFolder(dir);
}

std::string FaultEnv::makePrivateFolder(const std::string& prefix) {
  if (hit(FaultOp::kMakeFolder, prefix)) return errno = EACCES, std::string();
  return Env::makePrivateFolder(prefix);
}

int FaultEnv::close(int fd) {
  const std::string path = pathOf(fd);
  // The path is copied before this, since hit() still needs it. Dropping the entry keeps a reused
  // descriptor from being matched under the old name.
  paths_.erase(fd);
  bool fail = hit(FaultOp::kClose, path);
  int r = Env::close(fd);
  // errno is set after the real close, which could otherwise overwrite it.
  if (fail) return errno = EIO, -1;
  return r;
}

int FaultEnv::rename(const std::string& from, const std::string& to) {
  if (hit(FaultOp::kRename, from)) return errno = EIO, -1;
  return Env::rename(from, to);
}

int FaultEnv::remove(const std::string& path) {
  if (hit(FaultOp::kRemove, path)) return errno = EACCES, -1;
  return Env::remove(path);
}

SpawnResult FaultEnv::spawn(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& options) {
  if (hit(FaultOp::kSpawn, program)) {
    SpawnResult none;
    // waitStatus keeps its default of -1, which marks the program as not started.
    none.error = EAGAIN;
    return none;
  }
  return Env::spawn(program, args, options);
}

int FaultEnv::listDir(const std::string& dir, std::vector<std::string>& names) {
  if (hit(FaultOp::kList, dir)) {
    names.clear();
    return listError;
  }
  return Env::listDir(dir, names);
}

Date FaultEnv::today() { return fixedDate_ ? date_ : Env::today(); }

int FaultEnv::startWriteback(int fd, long long offset, long long length) {
  if (hit(FaultOp::kWriteback, pathOf(fd))) return errno = EIO, -1;
  return Env::startWriteback(fd, offset, length);
}

}  // namespace vostrand
