/*
 * Runs programs in child processes under controlled conditions, collects what they print and how
 * they end, and builds the lists, difference files and archives that tests feed them. startProgram
 * forks and returns the pipes and process id in a StartedProgram; readOutputUntil may then read
 * part of the output into its `early` text, and finishProgram comes last, reading the rest and
 * reaping the process. Hold talks to its preload library through files in a folder: `held`
 * appears, the test acts, and `go` lets the program continue. TempDir, Hold and ScopedVar undo in
 * their destructors what they set up.
 */
#include "support/testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace vostrand::test {

// The current folder belongs to the whole process, so the old one is noted before anything changes
// and the destructor can go back to it. mkdtemp replaces the X's in `tmpl` in place, which is why
// the name is taken from it afterwards.
TempDir::TempDir() {
  previous_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "vostrand-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
  fs::current_path(path_);
}

// Leaves the folder before removing it. Errors go to `ec`, since an exception leaving a destructor
// would end the test process.
TempDir::~TempDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Restore write permission on anything a test made read-only so removal succeeds.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An entry is changed before the iterator moves on, and moving on is what opens a subfolder,
    // so one that a test closed to reading can still be entered.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("writeFile " + path);
}

// A file that cannot be opened reads as empty, so a caller cannot tell it from an empty one.
// Hold::spawned relies on this while no program has been started yet.
std::string readFile(const std::string& path) {
  // Read in one piece at the file's size: tests read lists of many megabytes.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  // The file was opened at its end, so the position is its size; a failed tellg gives -1, which
  // becomes 0. The later resize cuts the text to what was really read.
  std::string data(static_cast<size_t>(std::max<std::streamoff>(f.tellg(), 0)), '\0');
  f.seekg(0);
  f.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(std::max<std::streamsize>(f.gcount(), 0)));
  return data;
}

// Looks at the name itself and does not follow links, so a symbolic link whose target is missing
// still counts as existing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Sorted because a folder is read in no defined order. Subfolders are named but not entered, and a
// folder that cannot be opened throws.
std::vector<std::string> listFolder(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fatal assertion returns only from the function it stands in: the failure is recorded, but the
// calling test goes on with its next line.
void shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string fakeTimeLibrary() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/faketime/libfaketime.so.1"})
    if (::access(p, R_OK) == 0) return p;
  // A bare name leaves the search to the dynamic loader.
  return "libfaketime.so.1";
}

// With "@" the faked clock starts at noon and runs on, where a plain date would stand still:
// "2024-05-01" becomes "@2024-05-01 12:00:00". The last variable keeps programs started by the
// faked one on the same running clock instead of starting again at noon.
std::map<std::string, std::string> fakeTimeVariables(const std::string& date) {
  return {{"LD_PRELOAD", fakeTimeLibrary()},
          {"FAKETIME", "@" + date + " 12:00:00"},
          {"FAKETIME_DONT_RESET", "1"}};
}

namespace {

/// Waits until `done` is true: false when `over` turns true first, or after a minute.
bool waitUntil(const std::function<bool()>& done, const std::function<bool()>& over = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    // `done` is asked once more because it may have come true after the loop's test: a program can
    // write its file and exit between the two questions, and that still counts as success.
    if ((over && over()) || std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

// Only makes the folder; nothing is held until a program is started with variables(). `at` has the
// form "kind:text", and an occurrence of 1 means the first matching call.
Hold::Hold(const std::string& at, int occurrence) : at_(at), occurrence_(occurrence) {
  std::string tmpl = (fs::temp_directory_path() / "vostrand-hold-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
}

// Ends a hold that is still going on, as the library stops waiting when it sees `go` or finds its
// folder gone.
Hold::~Hold() {
  release();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// LD_PRELOAD is a single variable, so another library that must be loaded too is passed in and put
// first, with a colon between them. Set these after any other LD_PRELOAD, or the hold library is
// lost.
std::map<std::string, std::string> Hold::variables(const std::string& preload) const {
  return {{"LD_PRELOAD", preload.empty() ? HOLD_LIBRARY : preload + ":" + HOLD_LIBRARY},
          {"VOSTRAND_HOLD", at_},
          {"VOSTRAND_HOLD_DIR", dir_},
          {"VOSTRAND_HOLD_COUNT", std::to_string(occurrence_)}};
}

// Returns the held program's id, or -1 when `over` came first or a minute passed. The library
// renames `held` into place once it is written, so a file that exists already has the whole number
// in it.
pid_t Hold::waitHeld(const std::function<bool()>& over) const {
  if (!waitUntil([&] { return fileExists(dir_ + "/held"); }, over)) return -1;
  return static_cast<pid_t>(std::stol(readFile(dir_ + "/held")));
}

// The mark stays once made, so this tells that a signal arrived during the hold, not how many did.
bool Hold::waitSignalled(const std::function<bool()>& over) const {
  return waitUntil([&] { return fileExists(dir_ + "/signalled"); }, over);
}

// May be called repeatedly, and the destructor calls it again.
void Hold::release() const {
  if (!fileExists(dir_ + "/go")) writeFile(dir_ + "/go", "");
}

// The library replaces the file with the full list at each start, so a reader meets whole lines
// only.
std::vector<pid_t> Hold::spawned() const {
  std::vector<pid_t> pids;
  for (const auto& line : linesOf(readFile(dir_ + "/spawned")))
    if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(line)));
  return pids;
}

// Signal 0 delivers nothing and only asks whether the target exists; a refusal for lack of
// permission means that it does. The leader is asked for separately because a fresh child has no
// group of its own until it calls setsid. A process that ended but was not reaped still counts as
// present.
bool groupGone(pid_t leader) {
  return ::kill(-leader, 0) != 0 && errno == ESRCH && ::kill(leader, 0) != 0 && errno == ESRCH;
}

// Waits until no other process holds the lock. The lock belongs to this opening of the file, so a
// second MachineLock in the same process would wait for the first one. O_CLOEXEC keeps programs
// started meanwhile from holding the lock after this object is gone.
MachineLock::MachineLock()
    : fd_(::open("/run/lock/vostrand-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (fd_ < 0) fd_ = ::open("/tmp/vostrand-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A signal may interrupt the wait, which then has to start again.
  while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

MachineLock::~MachineLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

/// Removes what libfaketime keeps in /dev/shm for the faked processes whose first one had
/// the id `pid`. A first process that ends by _exit (as sh does) or by a signal leaves it
/// behind, and a later process given the same id then cannot start faked ("shm_open
/// failed: File exists"). Async-signal-safe: it also runs between fork and exec.
void removeFakeTimeState(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/dev/shm/faketime_shm_%d", static_cast<int>(pid));
  ::unlink(name);
  std::snprintf(name, sizeof name, "/dev/shm/sem.faketime_sem_%d", static_cast<int>(pid));
  ::unlink(name);
}

}  // namespace

RunOptions onDate(const std::string& date) {
  RunOptions o;
  o.fakeDate = date;
  return o;
}

// Starts the program and returns at once. The child sets its variables in a fixed order, later
// ones winning: faked date, hold, `env`, then `unsetEnv`. Its setsid makes it leader of a new
// session and group, which is what lets finishProgram kill it together with the programs it
// started.
StartedProgram startProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& opt) {
  std::vector<std::string> argv;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());

  // Pipes rather than files: a file-size limit of the child must not cut what it prints.
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) throw std::runtime_error("pipe");
  int outFd = outPipe[1], errFd = errPipe[1];

  pid_t pid = ::fork();
  if (pid == 0) {
    // The folder changes before exec, so a relative program path containing a slash is looked up
    // from the new folder. Status 126 marks a folder that could not be entered.
    if (!opt.cwd.empty() && ::chdir(opt.cwd.c_str()) != 0) _exit(126);
    // faketime preloads its library ahead of the sanitizer runtime, whatever else the
    // caller asked of the sanitizer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS",
             ((asan && *asan ? std::string(asan) + ":" : std::string("detect_leaks=1:")) +
              "verify_asan_link_order=0")
                 .c_str(),
             1);
    // Today's date is faked by preloading libfaketime directly: its wrapper program needs
    // file handles of its own, which a test of the open-file limit cannot spare.
    if (!opt.fakeDate.empty())
      for (const auto& [k, v] : fakeTimeVariables(opt.fakeDate)) ::setenv(k.c_str(), v.c_str(), 1);
    // This replaces the LD_PRELOAD set for the faked date, so the faketime library is named again
    // in the hold's value.
    if (opt.hold)
      for (const auto& [k, v] : opt.hold->variables(opt.fakeDate.empty() ? "" : fakeTimeLibrary()))
        ::setenv(k.c_str(), v.c_str(), 1);
    // A PATH given here also decides which program execvp finds below.
    for (const auto& [k, v] : opt.env) ::setenv(k.c_str(), v.c_str(), 1);
    for (const auto& k : opt.unsetEnv) ::unsetenv(k.c_str());
    // A negative value keeps the umask of the test process.
    if (opt.umask >= 0) ::umask(static_cast<mode_t>(opt.umask));
    // Zero leaves the limit alone. Soft and hard limits are set alike, so an unprivileged program
    // cannot raise its own again.
    if (opt.maxOpenFiles > 0) {
      struct rlimit rl {
        static_cast<rlim_t>(opt.maxOpenFiles), static_cast<rlim_t>(opt.maxOpenFiles)
      };
      ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Writing past this limit raises SIGXFSZ, which ends a program that does not handle it, since
    // the dispositions are reset below; on Linux finishProgram then reports 128 + 25 = 153.
    if (opt.maxFileSize > 0) {
      struct rlimit rl {
        static_cast<rlim_t>(opt.maxFileSize), static_cast<rlim_t>(opt.maxFileSize)
      };
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    // Input is at its end from the start, so a program that reads it does not wait. With
    // errorsInOut both streams share one pipe, which keeps their order, and the result's `err`
    // stays empty.
    int nul = ::open("/dev/null", O_RDONLY);
    ::dup2(nul, 0);
    ::dup2(outFd, 1);
    ::dup2(opt.errorsInOut ? outFd : errFd, 2);
    ::close(nul);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    // Nothing else of the test process's: a test of the open-file limit counts on it.
    ::closefrom(3);
    // No controlling terminal: progress texts written to /dev/tty go nowhere.
    ::setsid();
    // Default dispositions and an empty mask, whatever the test process has: an ignored
    // signal would stay ignored in the program.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // What a dead process of this id left would stop the faked program from starting.
    removeFakeTimeState(::getpid());
    ::execvp(cargv[0], cargv.data());
    // _exit skips the exit handlers and buffers copied from the test process by fork; a normal
    // exit could print buffered text twice or delete the shared RealDataCopy folder. 127 means
    // that the program could not be started.
    _exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The write ends had to be closed in this process first: a pipe reaches its end only when no
  // copy of its write end is left open.
  StartedProgram p;
  p.pid = pid;
  p.outFd = outPipe[0];
  p.errFd = errPipe[0];
  p.timeoutSeconds = opt.timeoutSeconds;
  return p;
}

// Reads both pipes to their end before waiting for the process, because a program blocked on a
// full pipe would never exit. A background program that inherited a pipe keeps the reading going
// after its parent has ended. Call it once for each program: it closes the pipes and reaps the
// process.
RunResult finishProgram(StartedProgram& p) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(p.timeoutSeconds);
  RunResult r;
  // What readOutputUntil took from the pipe comes first, so `out` is the complete output.
  r.out = p.early;
  struct pollfd fds[2] = {{p.outFd, POLLIN, 0}, {p.errFd, POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open = (p.outFd >= 0) + (p.errFd >= 0);
  while (open > 0) {
    int wait = -1;
    if (p.timeoutSeconds > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 && !r.timedOut) {
        ::kill(-p.pid, SIGKILL);  // its whole session: an unpacker it started too
        r.timedOut = true;
      }
      // The count is cut to whole milliseconds, so one is added to avoid waking just short of the
      // deadline: 1.9 ms left counts as 1 and waits 2. After the kill the wait has no limit and
      // lasts until the pipes end.
      wait = r.timedOut ? -1 : static_cast<int>(left.count()) + 1;
    }
    int n = ::poll(fds, 2, wait);
    if (n < 0) {
      // The time left is worked out anew on each round, so interruptions do not extend the limit.
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // When the last writer is gone poll may report only POLLHUP; the read then returns 0 and the
      // pipe is closed below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        ::close(fds[i].fd);
        // poll passes over negative handles, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(p.pid, &status, 0);
  removeFakeTimeState(p.pid);
  // Death by a signal is reported as a shell does it: SIGKILL, which a timeout sends, gives 128 +
  // 9 = 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Once reaped, the id may be given to an unrelated process, so it is not kept.
  p.pid = -1;
  return r;
}

// Reads standard output until `text` has appeared; false at the end of the output or after a
// minute. The search covers everything read so far, so a text split between two reads is found,
// and one seen by an earlier call matches at once. Standard error is not read here, so a program
// that fills that pipe stalls until finishProgram.
bool readOutputUntil(StartedProgram& p, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (p.early.find(text) == std::string::npos) {
    if (p.outFd < 0 || std::chrono::steady_clock::now() > deadline) return false;
    struct pollfd fd = {p.outFd, POLLIN, 0};
    // Short waits let the deadline be checked even when the program prints nothing.
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t got = ::read(p.outFd, buf, sizeof buf);
    if (got <= 0) return false;
    p.early.append(buf, static_cast<size_t>(got));
  }
  return true;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& opt) {
  StartedProgram p = startProgram(program, args, opt);
  return finishProgram(p);
}

std::string vostrandBin() { return VOSTRAND_BIN; }
std::string vostrandDosBin() { return VOSTRAND_DOS_BIN; }
std::string listgenBin() { return LISTGEN_BIN; }
std::string nodelistUpdateBin() { return NODELIST_UPDATE_BIN; }

std::string sourcePath(const std::string& rel) {
  return std::string(VOSTRAND_SOURCE_DIR) + "/" + rel;
}

namespace {

/// The real publications as the tests read them: a copy of tests/data/realdata with its
/// gzip-packed files unpacked (name without ".gz"), made on first use and removed when the
/// process ends.
class RealDataCopy {
 public:
  RealDataCopy() {
    std::string tmpl = (fs::temp_directory_path() / "vostrand-realdata-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
    const fs::path from = sourcePath("tests/data/realdata");
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      // A folder is visited before its contents, so the parent of each file already exists in the
      // copy.
      fs::path to = path_ / fs::relative(e.path(), from);
      if (e.is_directory()) {
        fs::create_directories(to);
      } else if (e.path().extension() == ".gz") {
        // The system's gzip, whatever PATH the test that asks first has set.
        RunOptions o;
        o.env["PATH"] = "/usr/bin:/bin";
        RunResult r = runProgram("gzip", {"-dc", e.path().string()}, o);
        if (r.exitCode != 0) throw std::runtime_error("gzip -dc " + e.path().string());
        // Only the last extension goes: "NODELIST.352.gz" becomes "NODELIST.352".
        writeFile(to.replace_extension().string(), r.out);
      } else {
        fs::copy_file(e.path(), to);
      }
    }
  }
  ~RealDataCopy() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

// The copy is made by the first call and shared by the whole process, so a test that changes a
// file here changes it for the tests after it.
std::string realData(const std::string& rel) {
  static const RealDataCopy copy;
  return (copy.path() / rel).string();
}

// CRC-16 with polynomial 0x1021, high bit first, starting from 0. Lines are given without their
// ends, and CR LF is counted for each; the head line and the closing 0x1A are not part of it. An
// empty body gives 0.
unsigned listCrc(const std::vector<std::string>& bodyLines) {
  unsigned crc = 0;
  auto feed = [&crc](unsigned char b) {
    crc ^= static_cast<unsigned>(b) << 8;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  };
  for (const auto& l : bodyLines) {
    for (unsigned char c : l) feed(c);
    feed('\r');
    feed('\n');
  }
  return crc;
}

// The CRC is padded to five digits, so 42 is written "00042"; the largest value, 65535, just fits.
std::string makeList(const std::string& headWithoutCrc, const std::vector<std::string>& body,
                     bool eof) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", listCrc(body));
  std::string s = headWithoutCrc + digits + "\r\n";
  for (const auto& l : body) s += l + "\r\n";
  if (eof) s += '\x1a';
  return s;
}

// Stops at the first 0x1A and drops the CR before each LF. A last line without LF still counts,
// while a final LF adds no empty line: "A\r\nB" and "A\r\nB\r\n" both give A and B.
std::vector<std::string> linesOf(const std::string& data) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : data) {
    if (c == '\x1a') break;
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// Describes the change as one block between the lines that both bodies share at the start and at
// the end. Body a, b, c becoming a, x, c gives C1, D1, A1, x, C1 after the commands for the head
// line. Both texts need at least a head line.
std::string makeDiff(const std::string& from, const std::string& to) {
  std::vector<std::string> a = linesOf(from), b = linesOf(to);
  size_t pre = 0;
  while (pre + 1 < a.size() && pre + 1 < b.size() && a[pre + 1] == b[pre + 1]) ++pre;
  size_t suf = 0;
  // A line already counted at the start must not count again at the end. For body a, a becoming a,
  // `pre` is 1 and `suf` stays 0, giving C1 and D1; without this bound `addB` would drop below
  // zero and wrap round.
  while (suf + pre + 1 < a.size() && suf + pre + 1 < b.size() &&
         a[a.size() - 1 - suf] == b[b.size() - 1 - suf])
    ++suf;
  std::string d = a[0] + "\r\nD1\r\nA1\r\n" + b[0] + "\r\n";
  if (pre) d += "C" + std::to_string(pre) + "\r\n";
  size_t delA = a.size() - 1 - pre - suf, addB = b.size() - 1 - pre - suf;
  if (delA) d += "D" + std::to_string(delA) + "\r\n";
  if (addB) {
    d += "A" + std::to_string(addB) + "\r\n";
    for (size_t i = 0; i < addB; ++i) d += b[1 + pre + i] + "\r\n";
  }
  if (suf) d += "C" + std::to_string(suf) + "\r\n";
  return d;
}

namespace {

// The low-bit-first CRC-16 that LZH uses, not interchangeable with the one in listCrc.
uint16_t lzhCrc(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Appends the lowest `bytes` bytes, at most four, lowest first: 0x031E in two bytes is 1E 03.
void putLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

/// A stored (-lh0-) LZH archive with one member, level-0 header with its checksum.
std::string lzhArchive(const std::string& name, const std::string& data) {
  // `h` leaves out the header's first two bytes, its size and checksum, because both are computed
  // from the rest. The size is 22 plus the name's length and must fit one byte, so a name can have
  // at most 233 characters. The zero after the data marks the archive's end.
  std::string h = "-lh0-";
  putLe(h, static_cast<uint32_t>(data.size()), 4);  // packed size
  putLe(h, static_cast<uint32_t>(data.size()), 4);  // original size
  putLe(h, 0x58A95000, 4);                          // DOS date and time
  h += '\x20';                                      // archive attribute
  h += '\x00';                                      // header level 0
  h += static_cast<char>(name.size());
  h += name;
  putLe(h, lzhCrc(data), 2);
  unsigned sum = 0;
  for (unsigned char b : h) sum += b;
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>(sum & 0xFF) + h + data +
         '\0';
}

namespace {

// The CRC-32 of ZIP, low bit first and inverted at both ends; empty data gives 0.
uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace

// Builds the local entries and the central directory side by side, then joins them with the end
// record. Members are stored unpacked, so both size fields are equal. An empty list gives just the
// end record.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string local, central;
  for (const auto& [name, data] : members) {
    // Taken before this member is appended, so it points at its local header. A first member "a"
    // with 3 bytes fills 30 + 1 + 3 bytes, which puts the second at 34.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    // The fields both headers share, from the version needed to the name's length.
    std::string common;
    putLe(common, 10, 2);  // version needed
    putLe(common, 0, 2);   // flags
    putLe(common, 0, 2);   // stored
    putLe(common, 0x58A95000, 4);
    putLe(common, crc32(data), 4);
    putLe(common, static_cast<uint32_t>(data.size()), 4);
    putLe(common, static_cast<uint32_t>(data.size()), 4);
    putLe(common, static_cast<uint32_t>(name.size()), 2);
    putLe(common, 0, 2);  // extra field
    local += std::string("PK\x03\x04", 4) + common + name + data;
    central += std::string("PK\x01\x02", 4);
    putLe(central, 0x031E, 2);  // made by: Unix
    central += common;
    putLe(central, 0, 2);           // comment
    putLe(central, 0, 2);           // disk
    putLe(central, 0, 2);           // internal attributes
    // The upper half is the Unix mode, 0x81A4 or octal 100644; unpackers read it so because the
    // "made by" field names Unix.
    putLe(central, 0x81A40000, 4);  // external: an ordinary file, 0644
    putLe(central, offset, 4);
    central += name;
  }
  std::string end = std::string("PK\x05\x06", 4);
  putLe(end, 0, 4);  // disks
  putLe(end, static_cast<uint32_t>(members.size()), 2);
  putLe(end, static_cast<uint32_t>(members.size()), 2);
  putLe(end, static_cast<uint32_t>(central.size()), 4);
  // The central directory starts right after the local entries, so their total size is its offset.
  putLe(end, static_cast<uint32_t>(local.size()), 4);
  putLe(end, 0, 2);  // comment
  return local + central + end;
}

// Gives the head line up to where the CRC goes, ready for makeList. 2024, 3, 1 gives "Friday,
// March 1, 2024 -- Day number 061", as 31 + 29 + 1 = 61. The month must be 1 to 12, since it
// indexes the table directly.
std::string headFor(int year, int month, int day, const std::string& net) {
  using namespace std::chrono;
  static const char* const days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"",        "January",  "February", "March",  "April",
                                       "May",     "June",     "July",     "August", "September",
                                       "October", "November", "December"};
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  weekday wd{sys_days{ymd}};
  int doy = (sys_days{ymd} - sys_days{std::chrono::year{year} / January / 1}).count() + 1;
  char buf[160];
  std::snprintf(buf, sizeof buf,
                ";A %s Nodelist for %s, %s %d, %d -- Day number %03d : ", net.c_str(),
                days[wd.c_encoding()], months[month], day, year, doy);
  return buf;
}

// googletest allows one capture of standard output at a time, so `f` must not call this function
// or start a capture itself.
std::string printedBy(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Remembers whether the variable was set at all, so the destructor can tell an empty value from an
// absent one. The name is kept as a pointer and must outlive the object.
ScopedVar::ScopedVar(const char* name) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
}

// The other constructor runs first, so the old value is saved before the new one replaces it.
ScopedVar::ScopedVar(const char* name, std::optional<std::string> value) : ScopedVar(name) {
  set(value);
}

ScopedVar::~ScopedVar() { set(old_); }

// No value removes the variable, while an empty string sets it to empty.
void ScopedVar::set(const std::optional<std::string>& value) {
  if (value)
    ::setenv(name_, value->c_str(), 1);
  else
    ::unsetenv(name_);
}

}  // namespace vostrand::test
