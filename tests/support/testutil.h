// Helpers shared by the tests: temporary folders, files, running the built programs, and
// lists with a correct head-line CRC.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/run_exit.h"

namespace vostrand::test {

/// A fresh folder that becomes the current folder for the test's lifetime and is removed
/// afterwards (the previous current folder is restored).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

/// The text holds `needle`.
inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

void writeFile(const std::string& path, const std::string& data);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
/// Sorted names of the entries of a folder (hidden ones included).
std::vector<std::string> listFolder(const std::string& dir);
/// Runs a command with sh; a fatal failure of the test when it does not end with 0.
void shell(const std::string& cmd);

/// What a program run gave.
struct RunResult {
  int exitCode = -1;  ///< exit code, or 128 + signal
  /// The exit code as one of the program's codes.
  ExitCode code() const { return static_cast<ExitCode>(exitCode); }
  std::string out;
  std::string err;
  bool timedOut = false;  ///< killed for running longer than RunOptions::timeoutSeconds
};

/// A run held still at one call by the preload library of tests/support/hold.cpp, until the
/// test releases it: "create:.NODELIST." holds it as it creates its new list, "write:",
/// "rename:", "unlink:" and "spawn:" at those calls, each of a path holding the text after
/// the colon; `occurrence` holds the n-th such call. "record:" holds nothing. Either way the
/// programs the run starts are noted (spawned()).
class Hold {
 public:
  explicit Hold(const std::string& at, int occurrence = 1);
  /// Releases a run still held, and removes the hold's folder.
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  /// The variables that hold a run, LD_PRELOAD among them (with `preload` ahead).
  std::map<std::string, std::string> variables(const std::string& preload = "") const;
  /// Waits until the run is held: its process id. -1 when `over` says the run ended first,
  /// or after a minute.
  pid_t waitHeld(const std::function<bool()>& over = {}) const;
  /// Waits until a signal reached the held run; false when `over` says the run ended first,
  /// or after a minute.
  bool waitSignalled(const std::function<bool()>& over = {}) const;
  /// Lets the run go on.
  void release() const;
  /// The process ids of the programs the run started (each the leader of its own group).
  std::vector<pid_t> spawned() const;

 private:
  std::string at_;
  int occurrence_;
  std::string dir_;
};

/// The started run has ended (it is not reaped here).
inline bool runEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

/// No process of the group led by `leader` is left, the leader included: nothing the run
/// started outlives it.
bool groupGone(pid_t leader);

/// Held by a test that changes the machine itself (its users, its packages, its mail queue),
/// or reads what such a test changes: these tests of every suite on the machine run one
/// after the other, so that one's useradd never meets another's dpkg at the user database's
/// lock, nor a copy of the system's units a package being removed.
class MachineLock {
 public:
  MachineLock();
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  int fd_;
};

/// Options of a program run.
struct RunOptions {
  std::string cwd;                         ///< "" = current folder
  std::string fakeDate;                    ///< "YYYY-MM-DD": runs under faketime
  std::map<std::string, std::string> env;  ///< added or replaced variables
  std::vector<std::string> unsetEnv;       ///< removed variables
  int maxOpenFiles = 0;                    ///< > 0: the child's open-file limit
  long maxFileSize = 0;                    ///< > 0: the child's file-size limit in bytes
  int timeoutSeconds = 0;                  ///< > 0: SIGKILL after this long (a hang)
  const Hold* hold = nullptr;              ///< holds the run at a call
  int umask = -1;                          ///< >= 0: the child's umask
  bool errorsInOut = false;                ///< the error stream goes where the output goes
};

/// The preload library of faketime.
std::string fakeTimeLibrary();
/// The variables that fake today's date ("YYYY-MM-DD") in a program: faketime's library
/// preloaded, the clock set to noon of that day.
std::map<std::string, std::string> fakeTimeVariables(const std::string& date);
/// Options that fake today's date ("YYYY-MM-DD").
RunOptions onDate(const std::string& date);

/// Runs a program with arguments, without a terminal on standard input.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& opt = {});

/// A program started and not yet waited for; its output is collected by finishProgram.
struct StartedProgram {
  pid_t pid = -1;
  int outFd = -1;  ///< -1 once the test has closed it
  int errFd = -1;
  int timeoutSeconds = 0;
  std::string early;  ///< standard output read before finishProgram
};

/// Starts a program as runProgram does (its own session, no terminal) and returns at once.
StartedProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& opt = {});
/// Reads a started program's output to its end and waits for it (killed after its timeout).
RunResult finishProgram(StartedProgram& p);
/// Reads a started program's standard output until it holds `text` (kept in p.early); false
/// when the output ended first or after a minute.
bool readOutputUntil(StartedProgram& p, const std::string& text);

/// The programs under test carry the sanitizers (they are built like the tests).
constexpr bool builtWithSanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

/// The built programs.
std::string vostrandBin();
std::string vostrandDosBin();
std::string listgenBin();
std::string nodelistUpdateBin();
/// A path below the source folder.
std::string sourcePath(const std::string& rel);
/// A path below the real publications of tests/data/realdata, as files the tests may read
/// (the packed ones unpacked).
std::string realData(const std::string& rel);

/// CRC-16/XMODEM of the lines after the head line, each counted with CR LF.
unsigned listCrc(const std::vector<std::string>& bodyLines);
/// A list file's bytes: the head line (text + five-digit CRC of the body), the body lines,
/// all with CR LF, and a Ctrl-Z at the end when eof is set.
std::string makeList(const std::string& headWithoutCrc, const std::vector<std::string>& body,
                     bool eof = true);
/// A difference file that turns list `from` into list `to` (both as makeList gives them):
/// the old head line, D1, A1 with the new head line, then copy, delete and add commands
/// around the one changed middle part. Lines end CR LF; no end-of-file byte.
std::string makeDiff(const std::string& from, const std::string& to);
/// The lines of a list or difference file, whatever their line ends, up to a Ctrl-Z.
std::vector<std::string> linesOf(const std::string& data);

/// A stored (-lh0-) LZH archive holding one member, made byte by byte.
std::string lzhArchive(const std::string& name, const std::string& data);
/// A stored ZIP archive of the members (name, bytes) in order, made byte by byte: names of
/// any length, as no file system holds them.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& members);

/// The head line text of a St. Louis list for a date, without the CRC digits.
/// Example: ";A FidoNet Nodelist for Friday, December 18, 2026 -- Day number 352 : "
std::string headFor(int year, int month, int day, const std::string& net = "FidoNet");

/// What f prints on standard output, flushed before it is taken.
std::string printedBy(const std::function<void()>& f);

/// Sets or unsets an environment variable for a test's lifetime and puts it back afterwards.
class ScopedVar {
 public:
  explicit ScopedVar(const char* name);
  ScopedVar(const char* name, std::optional<std::string> value);
  ~ScopedVar();
  ScopedVar(const ScopedVar&) = delete;
  ScopedVar& operator=(const ScopedVar&) = delete;
  /// Sets the variable, or unsets it for nullopt (or a null pointer).
  void set(const std::optional<std::string>& value);
  void set(const char* value) { set(value ? std::optional<std::string>(value) : std::nullopt); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vostrand::test
