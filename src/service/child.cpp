#include "service/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/output.h"
#include "service/files.h"

namespace vostrand {

namespace {

volatile sig_atomic_t noted = 0;
int recordFd = -1;
volatile pid_t running = -1;
bool runningIsGroup = false;

void passOn(int sig) {
  noted = sig;
  const pid_t pid = running;
  if (pid > 0) ::kill(runningIsGroup ? -pid : pid, sig);
}

int statusOf(int wait) {
  if (WIFEXITED(wait)) return WEXITSTATUS(wait);
  if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
  return -1;
}

/// Reads the pipes to their end (input written to `in` meanwhile), then waits for the child;
/// after `timeoutSeconds` the child's group is killed.
void collect(pid_t pid, int out, int rec, int in, const std::string& input, int timeoutSeconds,
             ChildResult& r) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  size_t fed = 0;
  if (in >= 0 && input.empty()) ::close(in), in = -1;
  bool killed = false;
  char buf[65536];
  while (out >= 0 || rec >= 0) {
    struct pollfd fds[3];
    int n = 0;
    int outAt = -1, recAt = -1, inAt = -1;
    if (out >= 0) outAt = n, fds[n++] = {out, POLLIN, 0};
    if (rec >= 0) recAt = n, fds[n++] = {rec, POLLIN, 0};
    if (in >= 0) inAt = n, fds[n++] = {in, POLLOUT, 0};
    int wait = -1;
    if (timeoutSeconds > 0 && !killed) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(-pid, SIGKILL);
        killed = true;
        r.failure = formatText("it was stopped after %d seconds", timeoutSeconds);
      } else {
        wait = static_cast<int>(left);
      }
    }
    if (::poll(fds, static_cast<nfds_t>(n), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (i == inAt) {
        const ssize_t w = ::write(in, input.data() + fed, input.size() - fed);
        if (w > 0) fed += static_cast<size_t>(w);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0 || fed == input.size()) ::close(in), in = -1;
        continue;
      }
      const int fd = fds[i].fd;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(fd);
        if (i == outAt) out = -1;
        if (i == recAt) rec = -1;
        continue;
      }
      (i == outAt ? r.output : r.record).append(buf, static_cast<size_t>(got));
    }
  }
  if (in >= 0) ::close(in);
  int wait = 0;
  while (::waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
  }
  running = -1;
  r.status = statusOf(wait);
}

/// Makes the pipes `a` and `b` and forks, once what stdio holds is written out. The
/// child's id (0 in the child), or -1 with the reason in the result and no pipe left open.
pid_t forkWithPipes(int a[2], int b[2], const char* starting, ChildResult& r) {
  if (::pipe2(a, O_CLOEXEC) != 0) {
    r.failure = causeText("cannot make a pipe", errno);
    return -1;
  }
  if (::pipe2(b, O_CLOEXEC) != 0) {
    r.failure = causeText("cannot make a pipe", errno);
    ::close(a[0]), ::close(a[1]);
    return -1;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    r.failure = causeText(starting, errno);
    for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
  }
  return pid;
}

}  // namespace

ChildResult runInChild(const std::string& dir,
                       const std::function<int(std::string& record)>& body) {
  ChildResult r;
  int out[2], rec[2];
  const pid_t parent = ::getpid();
  const pid_t pid = forkWithPipes(out, rec, "cannot start a process for the update", r);
  if (pid < 0) return r;
  if (pid == 0) {
    // The update never outlives the service that waits for it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) _exit(1);
    recordFd = rec[1];
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    const int nul = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nul >= 0) ::dup2(nul, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[1]);
    ::close(rec[0]);
    ::close(out[0]);
    if (nul > 0) ::close(nul);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      std::printf("nodelist-update: cannot enter the list folder %s: %s\n", dir.c_str(),
                  std::strerror(errno));
      std::fflush(stdout);
      _exit(126);
    }
    std::string record;
    const int code = body(record);
    std::fflush(nullptr);
    writeAll(rec[1], record.data(), record.size());
    _exit(code);
  }
  // The child stays in the service's process group: it may use the terminal for progress
  // and keys, and a key or signal of the terminal reaches it and its unpackers as before.
  running = pid;
  runningIsGroup = false;
  ::close(out[1]);
  ::close(rec[1]);
  r.started = true;
  collect(pid, out[0], rec[0], -1, "", 0, r);
  return r;
}

ChildResult runShell(const std::string& command, const std::string& name,
                     const std::vector<std::string>& args, const std::string& dir,
                     const Variables& variables, const std::string& input, int timeoutSeconds) {
  ChildResult r;
  int out[2], in[2];
  const pid_t pid = forkWithPipes(out, in, "cannot start sh", r);
  if (pid < 0) return r;
  if (pid == 0) {
    // A group of its own, so that a time-out ends whatever the command started.
    ::setpgid(0, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      std::fprintf(stderr, "cannot enter %s: %s\n", dir.c_str(), std::strerror(errno));
      _exit(126);
    }
    for (const auto& [k, v] : variables) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<const char*> argv{"sh", "-c", command.c_str(), name.c_str()};
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv("/bin/sh", const_cast<char* const*>(argv.data()));
    std::fprintf(stderr, "cannot start /bin/sh: %s\n", std::strerror(errno));
    _exit(127);
  }
  ::setpgid(pid, pid);
  running = pid;
  runningIsGroup = true;
  ::close(out[1]);
  ::close(in[0]);
  r.started = true;
  collect(pid, out[0], -1, in[1], input, timeoutSeconds, r);
  return r;
}

void recordNow(const std::string& text) {
  if (recordFd >= 0) writeAll(recordFd, text.data(), text.size());
}

void forwardSignals() {
  struct sigaction sa {};
  sa.sa_handler = passOn;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
  // A reader that went away (a closed log pipe) is a failed write, not the end; so is a
  // file that reached its size limit (a full disk, as far as the writer can tell).
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int forwardedSignal() { return noted; }

}  // namespace vostrand
