// An Env that makes chosen host calls fail, for tests of every way out of a run.
//
// Faults are set up as "fail the Nth call of kind K, optionally only among calls on paths
// that contain X", or as a disk that holds only so many more bytes. Every call is counted,
// so a test can first run once cleanly to learn how many calls of a kind a run makes, then
// fail each of them in turn.
#pragma once

#include <array>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"

namespace vostrand {

/// The kinds of call that can be made to fail.
enum class FaultOp {
  kOpen,        ///< openRead, openWrite, createExclusive
  kRead,        ///< read
  kWrite,       ///< write: a failed write writes nothing (a full disk)
  kSync,        ///< sync (fsync), syncFolder (the path: the folder and a '/', "./" for "")
  kRename,      ///< rename; the path is the source
  kClose,       ///< close: the handle is closed all the same
  kRemove,      ///< remove: nothing is deleted
  kSpawn,       ///< spawn: the program does not start; the path is the program
  kList,        ///< listDir: the folder cannot be read (listError); the path is the folder
  kWriteback,   ///< startWriteback: the storage reports an error
  kMakeFolder,  ///< makePrivateFolder: no folder is made (no permission)
};
constexpr int kFaultOps = 11;

/// Name of a kind, for messages ("open", "read", ...).
const char* faultOpName(FaultOp op);

class FaultEnv : public Env {
 public:
  /// Calls number `nth` to `nth + times - 1` (counted from 1) of `op` among the calls on
  /// paths that contain `pathPart` ("" matches every path) fail; times < 0: every call from
  /// `nth` on. Handle calls (read, write, sync, close) take the path their handle was
  /// opened with.
  void failCall(FaultOp op, int nth, const std::string& pathPart = "", int times = 1);
  /// A disk with room for `bytes` more bytes in files whose path contains `pathPart`: the
  /// write that reaches the limit writes what still fits, later writes write nothing.
  void limitWrites(long long bytes, const std::string& pathPart = "");
  /// today() gives this date from now on.
  void fixToday(Date d);
  /// The errno value a listing made to fail gives (no permission unless set).
  int listError = EACCES;

  /// Calls of a kind made so far.
  int calls(FaultOp op) const { return calls_[static_cast<size_t>(op)]; }
  /// Calls made to fail so far (write-limit shortfalls included).
  int injected() const { return injected_; }

  int openRead(const std::string& path) override;
  int openWrite(const std::string& path) override;
  int createExclusive(const std::string& path, unsigned mode) override;
  long read(int fd, void* buf, size_t n) override;
  long write(int fd, const void* buf, size_t n) override;
  int sync(int fd) override;
  int syncFolder(const std::string& dir) override;
  std::string makePrivateFolder(const std::string& prefix) override;
  int close(int fd) override;
  int rename(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  SpawnResult spawn(const std::string& program, const std::vector<std::string>& args,
                    const SpawnOptions& options) override;
  int listDir(const std::string& dir, std::vector<std::string>& names) override;
  Date today() override;
  int startWriteback(int fd, long long offset, long long length) override;

 private:
  struct Fault {
    FaultOp op;
    std::string pathPart;
    int first;
    int last;  ///< -1: no end
    int seen = 0;
  };

  /// Counts a call and tells whether it is to fail.
  bool hit(FaultOp op, const std::string& path);
  int opened(int fd, const std::string& path);
  std::string pathOf(int fd) const;

  std::vector<Fault> faults_;
  std::array<int, kFaultOps> calls_{};
  std::map<int, std::string> paths_;
  int injected_ = 0;
  bool limited_ = false;
  long long room_ = 0;
  std::string limitPath_;
  bool fixedDate_ = false;
  Date date_;
};

}  // namespace vostrand
