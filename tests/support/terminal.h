// A real terminal for the tests where the console matters: a tmux pane on a private socket.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/names.h"
#include "support/testutil.h"

namespace vostrand::test {

inline bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

/// A shell command that runs a built program with today's date faked as `date`, held by
/// `hold` when one is given.
inline std::string fakedRun(const std::string& program, const std::string& date,
                            const std::vector<std::string>& args, const Hold* hold = nullptr) {
  std::string cmd = "env ASAN_OPTIONS=verify_asan_link_order=0";
  std::map<std::string, std::string> vars = fakeTimeVariables(date);
  if (hold)
    for (const auto& [k, v] : hold->variables(fakeTimeLibrary())) vars[k] = v;
  for (const auto& [k, v] : vars) cmd += " " + k + "=" + shellQuote(v);
  cmd += " " + shellQuote(program);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  return cmd;
}

/// A detached tmux session on a private socket, removed with the object.
class Terminal {
 public:
  /// Starts `script` under bash in a pane of a fixed size.
  Terminal(const std::string& folder, const std::string& script) : socket_(folder + "/tmux.sock") {
    ok_ = tmux("-f /dev/null new-session -d -x 100 -y 25 " +
               shellQuote("exec bash --norc --noprofile -c " + shellQuote(script))) == 0;
  }
  ~Terminal() { tmux("kill-server >/dev/null 2>&1"); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool ok() const { return ok_; }

  std::string capture() {
    std::string text;
    FILE* f =
        ::popen(("tmux -S " + shellQuote(socket_) + " capture-pane -p 2>/dev/null").c_str(), "r");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    ::pclose(f);
    return text;
  }
  void sendKey(const std::string& key) { tmux("send-keys " + key); }

  /// Types a key that the terminal passes on as input, and waits until it is there for a
  /// program to read (the terminal is then set for keys); false when it did not arrive.
  bool typeAhead(const std::string& key) {
    const int before = typedAhead();
    sendKey(key);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (typedAhead() <= before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  /// The local modes (c_lflag) the pane's terminal is set to now, or ~0u when they cannot be
  /// read.
  unsigned localModes() {
    unsigned modes = ~0u;
    withPaneTty([&](int fd) {
      struct termios t;
      if (::tcgetattr(fd, &t) == 0) modes = static_cast<unsigned>(t.c_lflag);
    });
    return modes;
  }

 private:
  /// Bytes typed into the pane that no program has read yet (the terminal's input queue),
  /// or -1 when it cannot be asked.
  int typedAhead() {
    int n = -1;
    withPaneTty([&](int fd) {
      if (::ioctl(fd, TIOCINQ, &n) != 0) n = -1;
    });
    return n;
  }

  /// Calls f with a handle of the pane's terminal device (not made a controlling terminal).
  template <typename F>
  void withPaneTty(F f) {
    FILE* p =
        ::popen(("tmux -S " + shellQuote(socket_) + " display -p '#{pane_tty}'").c_str(), "r");
    if (!p) return;
    char name[256] = "";
    const bool got = std::fgets(name, sizeof name, p) != nullptr;
    ::pclose(p);
    if (!got) return;
    name[std::strcspn(name, "\n")] = '\0';
    int fd = ::open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    f(fd);
    ::close(fd);
  }

  int tmux(const std::string& args) {
    return std::system(("tmux -S " + shellQuote(socket_) + " " + args).c_str());
  }
  std::string socket_;
  bool ok_ = false;
};

/// Waits for a file to exist.
inline bool waitForFile(const std::string& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fileExists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vostrand::test
