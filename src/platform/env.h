// The host system as the program sees it: files, folders, processes, clock and memory.
//
// Every system call the program makes goes through the one process-wide Env, so that
// tests can replace it or wrap it (FaultEnv makes one chosen operation fail).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace vostrand {

/// A calendar date as the local clock gives it.
struct Date {
  int year = 0;
  int month = 0;  ///< 1..12
  int day = 0;    ///< 1..31
};

/// What a name in a folder stands for, without following a link.
enum class FileKind { kMissing, kRegular, kLink, kFolder, kFifo, kOther };

/// The kind as the words of a message: "a folder", "a symbolic link", ...
const char* kindText(FileKind kind);

/// How a program is started. It always runs contained: in a session and process group of
/// its own without a controlling terminal, standard input and output on /dev/null, its
/// error stream kept, default signal dispositions, no handle of this process but those.
/// Whatever the way its wait ends, every process of its group is killed and reaped.
struct SpawnOptions {
  std::string dir;                         ///< the folder it runs in; "" for the current folder
  std::vector<std::string> dropVariables;  ///< taken out of the environment it gets
  long long maxFileBytes = 0;              ///< > 0: no file it writes grows beyond this
  long long maxFolderBytes = 0;            ///< > 0: stopped once `dir` holds more than this
  int maxSeconds = 0;                      ///< > 0: stopped after this long
};

/// Why a started program was stopped before it ended by itself.
enum class StopReason {
  kNone,
  kTimeLimit,  ///< it ran longer than maxSeconds
  kSizeLimit,  ///< it wrote more than a size limit (a file or the folder)
  kRunEnds,    ///< this run is ending: a signal was noted
};

/// What starting a program gave.
struct SpawnResult {
  int waitStatus = -1;  ///< the raw wait status; -1 when it did not start
  int error = 0;        ///< when it did not start: why (an errno value)
  std::string errors;   ///< the first bytes of its error stream
  StopReason stop = StopReason::kNone;
};

/// Host operations. Failing calls return -1 (or false / empty) and print nothing.
class Env {
 public:
  virtual ~Env() = default;

  /// Opens an existing ordinary file read-only with a shared advisory lock (other writers
  /// denied); never follows a symbolic link.
  virtual int openRead(const std::string& path);
  /// Creates or truncates a file read-write with an exclusive advisory lock; never follows
  /// a symbolic link.
  virtual int openWrite(const std::string& path);
  /// Creates a new file that must not exist yet (O_EXCL, no symbolic link), exclusively
  /// locked, with `mode` (less the umask).
  virtual int createExclusive(const std::string& path, unsigned mode);
  /// Reads n bytes, going on after short transfers; fewer only at the end of the file. A
  /// failure is -1 even after some bytes came: they cannot be told from the file's end.
  virtual long read(int fd, void* buf, size_t n);
  virtual long write(int fd, const void* buf, size_t n);
  /// Seeks from the start (whence SEEK_SET) or the end (SEEK_END); returns the new offset.
  virtual long long seek(int fd, long long offset, int whence);
  virtual long long length(int fd);
  virtual int sync(int fd);
  virtual int close(int fd);

  virtual int rename(const std::string& from, const std::string& to);
  /// Deletes a name (a link itself, never its target).
  virtual int remove(const std::string& path);
  /// Length of an ordinary file, or -1 when it does not exist or cannot be read.
  virtual long long fileSize(const std::string& path);
  /// What the name stands for, the link itself for a symbolic link.
  virtual FileKind kindOf(const std::string& path);
  virtual bool isWritable(const std::string& path);
  /// Gives an ordinary file (never a link's target) the owner's write permission.
  virtual int makeWritable(const std::string& path);
  /// Sets the permissions of an ordinary file to `mode` less the umask; nothing for a link
  /// or anything else. For files in a folder only this program writes to.
  virtual int setFileMode(const std::string& path, unsigned mode);
  /// Names of the ordinary, non-hidden files in a folder ("" is the current folder), in the
  /// order the file system returns them; symbolic links are not listed. 0, or the errno
  /// value when the folder cannot be read.
  virtual int listDir(const std::string& dir, std::vector<std::string>& names);
  /// Every name in a folder, hidden ones and links included (not . and ..); 0 or an errno.
  virtual int listAll(const std::string& dir, std::vector<std::string>& names);
  /// Makes a new folder only the owner can enter, named `prefix` + six unique characters;
  /// its path, or "" when it cannot be made.
  virtual std::string makePrivateFolder(const std::string& prefix);
  /// Deletes a folder and everything in it, following no link; 0 when it is gone, else an
  /// errno value (-1 when it is no folder).
  virtual int removeTree(const std::string& path);
  /// Brings a folder's entries ("" is the current folder) to stable storage: a rename in it
  /// survives a power cut.
  virtual int syncFolder(const std::string& dir);
  virtual std::string currentDir();
  virtual int changeDir(const std::string& dir);

  /// Waits for an exclusive advisory lock on a folder ("" is the current folder), so that
  /// runs in one folder follow each other. Returns a handle that holds it, or -1: with
  /// errno EWOULDBLOCK when `patienceMs` (>= 0) ran out first, EINTR for a noted signal.
  virtual int lockFolder(const std::string& dir, int patienceMs = -1);

  /// Runs a program contained (see SpawnOptions) with arguments and the process's
  /// environment, and waits for it.
  virtual SpawnResult spawn(const std::string& program, const std::vector<std::string>& args,
                            const SpawnOptions& options);

  virtual std::time_t now();
  virtual Date today();

  virtual void* allocate(size_t n);
  virtual void release(void* p);

  /// Starts writing the given stretch of a file out to stable storage without waiting for
  /// it, so that a later sync has less left to wait for. 0 when started, or when the host
  /// cannot do it (the sync then does all the work); -1 when the storage reports an error.
  virtual int startWriteback(int fd, long long offset, long long length);
};

/// Moves n bytes in steps: step(done) transfers from offset done on and gives its count, 0
/// at the end, or -1 with errno (EINTR: try again). The count moved; -1 when an error came
/// before any byte, or at all with partialFails.
long transferAll(const std::function<long(size_t)>& step, size_t n, bool partialFails);

/// Milliseconds of a clock that only goes forward, for waits and limits (never for dates).
long long monotonicMs();

/// The process-wide Env; the base Env (the host's own calls) until a test sets another one.
Env& env();
/// Replaces the process-wide Env (nullptr restores the default). Returns the previous one.
Env* setEnv(Env* e);

}  // namespace vostrand
