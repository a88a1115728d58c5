/*
 * Reads, writes and copies whole files on plain descriptors. writeAll and readAll carry on after
 * short transfers and interrupted calls, and the path functions build on them. writeWhole replaces
 * a file by renaming a synced temporary one, while copyFile writes straight into its target.
 */
#include "service/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/names.h"
#include "platform/output.h"

namespace vostrand {

bool writeAll(int fd, const char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, data + done, n - done);
    // A signal arrived before any byte was written, so the same piece is tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of zero bytes sets no errno, and callers build their reason from it.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool readAll(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool writeWhole(const std::string& path, const std::string& data, unsigned mode,
                std::string& reason) {
  // The temporary file shares the target's folder because rename cannot cross file systems. Its
  // name is fixed, so two writers of one path must not run at once.
  const std::string temp = dirPart(path) + "." + basePart(path) + ".new";
  ::unlink(temp.c_str());
  // O_EXCL demands a new file, hence the unlink before it, which clears what an interrupted run
  // left.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    reason = causeText("cannot write " + temp, errno);
    return false;
  }
  bool ok = writeAll(fd, data.data(), data.size());
  if (!ok) reason = causeText("cannot write " + temp, errno);
  // Synced before the rename, so that the final name does not come to stand for data not yet on
  // disk.
  if (ok && ::fsync(fd) != 0) reason = causeText("cannot sync " + temp, errno), ok = false;
  if (::close(fd) != 0 && ok) reason = causeText("cannot write " + temp, errno), ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
    reason = causeText("cannot rename " + temp, errno), ok = false;
  // Until the rename succeeds the old file is untouched, so a failure costs only the temporary
  // one.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool readWhole(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A read that fails midway returns false with the first part still in `out`.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, out);
  ::close(fd);
  return ok;
}

bool copyFile(const std::string& from, const std::string& to, unsigned mode, std::string& reason) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    reason = causeText("cannot open " + from, errno);
    return false;
  }
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = from + " is no ordinary file";
    ::close(in);
    return false;
  }
  // An existing target is emptied at once and keeps its own mode; `mode` applies to a newly
  // created file.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode));
  if (out < 0) {
    reason = causeText("cannot create " + to, errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) reason = causeText("cannot read " + from, errno), ok = false;
    if (n <= 0) break;
    if (!writeAll(out, buf, static_cast<size_t>(n)))
      reason = causeText("cannot write " + to, errno), ok = false;
  }
  if (ok && ::fsync(out) != 0) reason = causeText("cannot sync " + to, errno), ok = false;
  if (::close(out) != 0 && ok) reason = causeText("cannot write " + to, errno), ok = false;
  ::close(in);
  // A partial copy is removed, and with it a target that existed before.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

}  // namespace vostrand
