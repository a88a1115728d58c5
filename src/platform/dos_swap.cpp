#include "platform/dos_swap.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/run_exit.h"

namespace vostrand {

namespace {

constexpr int kStartFailed = 0x300;
constexpr size_t kPara = DosArena::kParagraph;

/// A new name from the create-unique-file service: eight hexadecimal digits, no extension.
std::string uniqueName(uint32_t x) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", x);
  return buf;
}

/// Writes `size` zero bytes from the start and seeks back to the start.
bool sizeFile(int fd, long long size) {
  static const char zeros[16384] = {};
  for (long long at = 0; at < size;) {
    auto n = static_cast<size_t>(std::min<long long>(size - at, sizeof zeros));
    if (env().write(fd, zeros, n) != static_cast<long>(n)) return false;
    at += static_cast<long long>(n);
  }
  return env().seek(fd, 0, SEEK_SET) == 0;
}

/// Where one command's memory goes: expanded-memory pages, an extended-memory block or a
/// swap file.
class SwapSpace {
 public:
  explicit SwapSpace(DosMachine& m) : m_(m) {}

  /// Takes the first swap space that works, for `paras` paragraphs.
  bool open(uint32_t paras) {
    if (m_.ems.usable() && take(m_.ems, m_.ems.allocate(static_cast<int>((paras + 1023) / 1024))))
      return true;
    if (m_.xms.installed && take(m_.xms, m_.xms.allocate(static_cast<int>((paras + 63) / 64))))
      return true;
    std::string path;
    int fd = dosCreateSwapFile(dosSwapFolder(), path);
    if (fd < 0) return false;
    // The file gets its full size at once, so that a disk without room for it shows now. A
    // write far behind the end would leave a sparse file on this host and reserve nothing,
    // so the whole length is written.
    if (!sizeFile(fd, static_cast<long long>(paras) * static_cast<long long>(kPara))) {
      env().close(fd);
      env().remove(path);
      return false;
    }
    handle_ = fd;
    path_ = path;
    return true;
  }

  bool put(size_t offset, const void* src, size_t n) {
    if (handle_ < 0) return false;
    if (memory_) return memory_->write(handle_, offset, src, n);
    return seekTo(offset) && env().write(handle_, src, n) == static_cast<long>(n);
  }

  bool get(size_t offset, void* dst, size_t n) {
    if (handle_ < 0) return false;
    if (memory_) return memory_->read(handle_, offset, dst, n);
    return seekTo(offset) && env().read(handle_, dst, n) == static_cast<long>(n);
  }

  /// Frees the memory, or closes and deletes the swap file.
  void release() {
    if (handle_ < 0) return;
    if (memory_) {
      memory_->release(handle_);
    } else {
      env().close(handle_);
      env().remove(path_);
    }
    memory_ = nullptr;
    handle_ = -1;
  }

 private:
  /// Uses a handle of expanded or extended memory, when one was given.
  bool take(DosHandleMemory& memory, int handle) {
    if (handle < 0) return false;
    memory_ = &memory;
    handle_ = handle;
    return true;
  }
  bool seekTo(size_t offset) {
    return env().seek(handle_, static_cast<long long>(offset), SEEK_SET) ==
           static_cast<long long>(offset);
  }

  DosMachine& m_;
  DosHandleMemory* memory_ = nullptr;  ///< the memory in use; nullptr for the swap file
  int handle_ = -1;  ///< handle in memory_, or the swap file's descriptor; -1 before open
  std::string path_;
};

/// One stretch of memory to swap: `paras` paragraphs from `seg`, at `offset` in the space.
struct Piece {
  uint32_t seg;
  uint32_t paras;
  size_t offset;
};

/// Checksum of everything the program holds: every header, and the data of every block in
/// use. Free bytes do not count.
uint64_t imageSum(DosArena& a, const std::vector<DosBlock>& chain) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (const DosBlock& b : chain) {
    add(a.at(b.seg - 1), kPara);
    if (b.owner != 0) add(a.at(b.seg), size_t{b.paras} * kPara);
  }
  return h;
}

}  // namespace

std::string dosSwapFolder() {
  const char* temp = std::getenv("TEMP");
  if (!temp || !*temp) {
    std::string here = env().currentDir();
    return here.empty() ? std::string("./") : here + "/";
  }
  std::string folder = temp;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string dosNextSwapName(const std::string& name) {
  if (name.empty()) return "";
  std::string next = name;
  size_t i = next.size() - 1;
  if (next[i] == 'Z') {
    if (i == 0) return "";
    --i;
  }
  if (next[i] == '.') {
    if (i == 0) return "";
    --i;
  }
  // Past 'Z' lie characters no file name may hold.
  if (next[i] < 'A' || next[i] >= 'Z') return "";
  ++next[i];
  return next;
}

/// The swap file holds the program's memory image, in a folder others may share: only its
/// owner may read it.
constexpr unsigned kSwapFileMode = 0600;

int dosCreateSwapFile(const std::string& folder, std::string& path) {
  // Any name that is taken, by a file, a folder, a FIFO or a link, dangling or not, means
  // another name.
  if (dosMachine().setting.dosMajor < 3) {
    for (std::string name = "BDEFGADD.SWP"; !name.empty(); name = dosNextSwapName(name)) {
      if (env().kindOf(folder + name) != FileKind::kMissing || !caseVariants(folder + name).empty())
        continue;
      int fd = env().createExclusive(folder + name, kSwapFileMode);
      if (fd >= 0) {
        path = folder + name;
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }
  static uint32_t serial = 0;
  uint32_t x = static_cast<uint32_t>(env().now()) * 2654435761u;
  for (int tries = 0; tries < 64; ++tries) {
    std::string candidate = folder + uniqueName(x + ++serial * 40503u);
    int fd = env().createExclusive(candidate, kSwapFileMode);
    if (fd >= 0) {
      path = candidate;
      return fd;
    }
    // Only a name already taken is worth another try.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int dosChildStatus(const DosChild& child) {
  if (child.startError != 0) return kStartFailed + (child.startError & 0xFF);
  int w = child.waitStatus;
  if (WIFEXITED(w)) return WEXITSTATUS(w);
  if (WIFSIGNALED(w)) return 0x100 + (WTERMSIG(w) & 0xFF);
  return 0x100;
}

int dosSwapRun(const std::function<DosChild()>& startChild) {
  DosMachine& m = dosMachine();
  DosArena& a = m.arena;
  const std::string folder = env().currentDir();
  const uint32_t psp = a.psp();
  const uint32_t resident = DosArena::kResidentParas;

  // What goes out: the main block behind its resident part, and every other block of the
  // program except its environment, which the command processor inherits in place.
  std::vector<DosBlock> chain;
  if (!a.walk(chain)) return kDosSwapChainDamaged;
  uint32_t mainParas = 0;
  bool mainFound = false;
  std::vector<DosBlock> others;
  std::vector<Piece> pieces;
  uint32_t total = 0;
  for (const DosBlock& b : chain) {
    if (b.seg == psp && b.owner == psp) {
      mainFound = true;
      mainParas = b.paras;
      if (b.paras > resident) {
        pieces.push_back(Piece{psp + resident, b.paras - resident, size_t{total} * kPara});
        total += b.paras - resident;
      }
    } else if (b.owner == psp && b.seg != a.envSeg()) {
      others.push_back(b);
      pieces.push_back(Piece{b.seg, b.paras, size_t{total} * kPara});
      total += b.paras;
    }
  }
  if (!mainFound) return kDosSwapChainDamaged;
  const uint64_t before = imageSum(a, chain);

  SwapSpace space(m);
  if (total > 0 && !space.open(total)) return kDosSwapNoSpace;
  for (const Piece& p : pieces) {
    if (!space.put(p.offset, a.at(p.seg), size_t{p.paras} * kPara)) {
      space.release();
      return kDosSwapWriteFailed;
    }
  }

  // Shrink to the resident part and give the rest back; freed bytes take the free fill.
  bool freed = mainParas <= resident || a.resize(psp, resident);
  std::vector<DosBlock> released;
  for (const DosBlock& b : others) {
    if (freed && a.release(b.seg))
      released.push_back(b);
    else
      freed = false;
  }
  DosChild child;
  std::exception_ptr thrown;
  if (freed) {
    try {
      child = startChild();
    } catch (...) {
      thrown = std::current_exception();  // passed on once the memory is back
    }
  }
  // Whatever the command did, the program goes on in the folder it started it from.
  if (!folder.empty()) env().changeDir(folder);

  // Back in: the main block to its former size, the other blocks at their former places,
  // their bytes from the swap space, checked against what went out.
  bool back = a.resize(psp, mainParas);
  for (const DosBlock& b : released) back = back && a.allocateAt(b.seg, b.paras, b.owner);
  for (const Piece& p : pieces)
    back = back && space.get(p.offset, a.at(p.seg), size_t{p.paras} * kPara);
  back = back && a.walk(chain) && imageSum(a, chain) == before;
  space.release();
  if (!back) endRun(ExitCode::kMemoryLost);
  if (thrown) std::rethrow_exception(thrown);
  if (!freed) return kDosSwapChainDamaged;
  return dosChildStatus(child);
}

}  // namespace vostrand
