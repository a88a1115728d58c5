// The host system as the program sees it: files, folders, processes, clock and memory.
//
// Every system call the program makes goes through the one process-wide Env, so that
// tests can replace it or wrap it (FaultEnv makes one chosen operation fail).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vostrand {

/// A calendar date as the local clock gives it.
struct Date {
  int year = 0;
  int month = 0;  ///< 1..12
  int day = 0;    ///< 1..31
};

/// Host operations. Failing calls return -1 (or false / empty) and print nothing.
class Env {
 public:
  virtual ~Env() = default;

  /// Opens an existing file read-only with a shared advisory lock (other writers denied).
  virtual int openRead(const std::string& path);
  /// Creates or truncates a file read-write with an exclusive advisory lock; never follows
  /// a symbolic link.
  virtual int openWrite(const std::string& path);
  /// Creates a new file that must not exist yet (O_EXCL, no symbolic link), exclusively locked.
  virtual int createExclusive(const std::string& path);
  virtual long read(int fd, void* buf, size_t n);
  virtual long write(int fd, const void* buf, size_t n);
  /// Seeks from the start (whence SEEK_SET) or the end (SEEK_END); returns the new offset.
  virtual long long seek(int fd, long long offset, int whence);
  virtual long long length(int fd);
  virtual int sync(int fd);
  virtual int close(int fd);

  virtual int rename(const std::string& from, const std::string& to);
  virtual int remove(const std::string& path);
  /// Length of an ordinary file, or -1 when it does not exist or cannot be read.
  virtual long long fileSize(const std::string& path);
  virtual bool isWritable(const std::string& path);
  virtual int makeWritable(const std::string& path);
  /// Names of the ordinary, non-hidden files in a folder ("" is the current folder),
  /// in the order the file system returns them.
  virtual std::vector<std::string> listDir(const std::string& dir);
  virtual std::string currentDir();
  virtual int changeDir(const std::string& dir);

  /// Waits for an exclusive advisory lock on a folder ("" is the current folder), so that
  /// runs in one folder follow each other. Returns a handle that holds it, or -1.
  virtual int lockFolder(const std::string& dir);

  /// Runs a program with arguments and the process's environment; returns the raw
  /// wait status, or -1 when it could not be started.
  virtual int spawn(const std::string& program, const std::vector<std::string>& args);

  virtual std::time_t now();
  virtual Date today();

  virtual void* allocate(size_t n);
  virtual void release(void* p);

  /// Starts writing the given stretch of a file out to stable storage without waiting for
  /// it, so that a later sync has less left to wait for. 0 when started, or when the host
  /// cannot do it (the sync then does all the work); -1 when the storage reports an error.
  virtual int startWriteback(int fd, long long offset, long long length);
};

/// The process-wide Env; the base Env (the host's own calls) until a test sets another one.
Env& env();
/// Replaces the process-wide Env (nullptr restores the default). Returns the previous one.
Env* setEnv(Env* e);

}  // namespace vostrand
