// Puts back after every test what a test may change in the process and a later test or a
// child process would inherit: signal dispositions and mask, the Env, the profile, the DOS
// machine, a noted signal, the terminal's settings, the environment, the current folder and
// the umask. The tests of one binary then pass in any order, in one process or one each.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_machine.h"
#include "platform/env.h"
#include "platform/profile.h"

extern char** environ;

namespace vostrand::test {
namespace {

class ProcessState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, nullptr, &dispositions_[s]);
    ::sigprocmask(SIG_SETMASK, nullptr, &mask_);
    env_ = &env();
    profile_ = &profile();
    variables_.clear();
    for (char** v = environ; *v; ++v) variables_.emplace_back(*v);
    std::error_code ec;
    folder_ = std::filesystem::current_path(ec);
    umask_ = ::umask(0);
    ::umask(umask_);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    keysEnd();
    clearPendingSignal();
    dosMachineReset();
    setEnv(env_);
    setProfile(*profile_);
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dispositions_[s], nullptr);
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
    restoreVariables();
    std::error_code ec;
    std::filesystem::current_path(folder_, ec);
    ::umask(umask_);
  }

  void restoreVariables() {
    std::vector<std::string> now;
    for (char** v = environ; *v; ++v) now.emplace_back(*v);
    if (now == variables_) return;
    ::clearenv();
    for (const auto& v : variables_) {
      const size_t eq = v.find('=');
      ::setenv(v.substr(0, eq).c_str(), eq == std::string::npos ? "" : v.c_str() + eq + 1, 1);
    }
  }

  struct sigaction dispositions_[NSIG];
  sigset_t mask_;
  Env* env_ = nullptr;
  const Profile* profile_ = nullptr;
  std::vector<std::string> variables_;
  std::filesystem::path folder_;
  mode_t umask_ = 022;
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessState);
  return true;
}();

}  // namespace
}  // namespace vostrand::test
