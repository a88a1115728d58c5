// What the fuzz targets share: the entry point, property checks, an in-memory host for
// file contents, and silencing of the program's messages.
//
// Each target is built as a libFuzzer program (VOSTRAND_FUZZ) and, with
// VOSTRAND_FUZZ_REPLAY defined, into the test suite, which runs it over its seed corpus.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

#ifdef VOSTRAND_FUZZ_REPLAY
#define VOSTRAND_FUZZ_TARGET(name) int name##FuzzOne(const uint8_t* data, size_t size)
#else
#define VOSTRAND_FUZZ_TARGET(name) \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

namespace vostrand::fuzz {

/// A broken property: the fuzzer aborts (and keeps the input); the replay throws it.
struct PropertyBroken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
  std::string text = std::string(file) + ":" + std::to_string(line) + ": " + what;
#ifdef VOSTRAND_FUZZ_REPLAY
  throw PropertyBroken(text);
#else
  std::fprintf(stderr, "property broken: %s\n", text.c_str());
  std::abort();
#endif
}

#define FUZZ_CHECK(cond)                                              \
  do {                                                                \
    if (!(cond)) ::vostrand::fuzz::broken(#cond, __FILE__, __LINE__); \
  } while (0)

/// Standard output and the error stream go to /dev/null for the scope's lifetime. The
/// fuzzer keeps its own output (and the sanitizers' reports) on a copy of the error stream.
class Silence {
 public:
  Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    out_ = ::dup(1);
    err_ = ::dup(2);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ~Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out_, 1);
    ::dup2(err_, 2);
    ::close(out_);
    ::close(err_);
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  int out_, err_;
};

/// Files held in memory under their names; handles of other files go to the real host.
/// Can refuse allocations above a size and fail the nth read of a memory file.
class MemEnv : public Env {
 public:
  std::map<std::string, std::string> files;
  size_t allocLimit = SIZE_MAX;  ///< allocations above this size fail
  int failRead = 0;              ///< > 0: this read of a memory file (counted from 1) fails
  bool durable = true;           ///< false: sync returns at once (a fuzzer's thousands of
                                 ///< runs per second cannot wait for the disk)
  int readsMade = 0;
  std::vector<std::pair<long long, size_t>> reads;  ///< offset and size of every read

  int openRead(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return Env::openRead(path);
    int fd = next_++;
    open_[fd] = Handle{&it->second, 0};
    return fd;
  }
  long read(int fd, void* buf, size_t n) override {
    auto it = open_.find(fd);
    if (it == open_.end()) return Env::read(fd, buf, n);
    Handle& h = it->second;
    reads.emplace_back(static_cast<long long>(h.pos), n);
    if (++readsMade == failRead) return -1;
    size_t left = h.pos < h.data->size() ? h.data->size() - h.pos : 0;
    size_t k = n < left ? n : left;
    if (k) std::copy(h.data->data() + h.pos, h.data->data() + h.pos + k, static_cast<char*>(buf));
    h.pos += k;
    return static_cast<long>(k);
  }
  long long seek(int fd, long long offset, int whence) override {
    auto it = open_.find(fd);
    if (it == open_.end()) return Env::seek(fd, offset, whence);
    long long to =
        whence == SEEK_END ? static_cast<long long>(it->second.data->size()) + offset : offset;
    if (to < 0) return -1;
    it->second.pos = static_cast<size_t>(to);
    return to;
  }
  long long length(int fd) override {
    auto it = open_.find(fd);
    return it == open_.end() ? Env::length(fd) : static_cast<long long>(it->second.data->size());
  }
  int close(int fd) override {
    if (open_.erase(fd)) return 0;
    return Env::close(fd);
  }
  int sync(int fd) override { return durable ? Env::sync(fd) : 0; }
  long long fileSize(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? Env::fileSize(path) : static_cast<long long>(it->second.size());
  }
  void* allocate(size_t n) override { return n > allocLimit ? nullptr : Env::allocate(n); }

  /// Handles of memory files still open.
  size_t openCount() const { return open_.size(); }

 private:
  struct Handle {
    std::string* data;
    size_t pos;
  };
  std::map<int, Handle> open_;
  int next_ = 1 << 20;  // far above the handles of real files
};

/// A temporary folder made on first use and removed with its files when the process ends;
/// in memory where the host has such a file system, as thousands of runs a second would
/// otherwise wait for the disk.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* name) {
    path_ = std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
    if (!::mkdtemp(path_.data())) std::abort();
  }
  ~ScratchFolder() {
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          ::unlink((path_ + "/" + e->d_name).c_str());
      ::closedir(d);
    }
    ::rmdir(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Installs an Env for the scope's lifetime.
class UseEnv {
 public:
  explicit UseEnv(Env* e) : previous_(setEnv(e)) {}
  ~UseEnv() { setEnv(previous_); }
  UseEnv(const UseEnv&) = delete;
  UseEnv& operator=(const UseEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace vostrand::fuzz
