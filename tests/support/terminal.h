// A real terminal for the tests where the console matters: a tmux pane on a private socket.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/names.h"
#include "support/testutil.h"

namespace vostrand::test {

inline bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

/// A shell command that runs a built program with today's date faked as `date`.
inline std::string fakedRun(const std::string& program, const std::string& date,
                            const std::vector<std::string>& args) {
  std::string cmd =
      "env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + shellQuote(fakeTimeLibrary()) +
      " FAKETIME=" + shellQuote("@" + date + " 12:00:00") + " FAKETIME_DONT_RESET=1 " +
      shellQuote(program);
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

 private:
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
