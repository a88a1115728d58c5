// The machine the 16-bit build runs on, simulated in process memory: conventional memory
// as a chain of memory blocks, the expanded-memory manager, the extended-memory driver and
// the system's version. One machine per process, built on first use.
//
// The machine is described by one environment variable, read only by the 16-bit build:
//
//   VOSTRAND_DOS="mem=640,ems=4096,emsver=4.0,xms=8192,dos=5"
//
//   mem=KB      conventional memory, 64..1024 (default 640)
//   ems=KB      expanded memory in whole 16 KB pages; 0 or absent: no manager installed
//   emsver=M.m  version the expanded-memory manager reports (default 4.0)
//   xms=KB      extended memory; 0 or absent: no driver installed
//   dos=M[.m]   system version, 2..9 (default 5.0); below 3 the swap file is named by the
//               program itself instead of by the create-unique-file service
//
// Items are separated by commas; blanks around them are ignored, and an item that is unknown
// or out of range is ignored (its default stays).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vostrand {

/// What the machine is made of, as VOSTRAND_DOS describes it.
struct DosSetting {
  int memKB = 640;
  int emsKB = 0;
  int emsMajor = 4;
  int emsMinor = 0;
  int xmsKB = 0;
  int dosMajor = 5;
  int dosMinor = 0;
};

/// Reads a VOSTRAND_DOS text; nullptr or "" gives the defaults.
DosSetting parseDosSetting(const char* text);

/// One block of the memory chain, as its header paragraph describes it.
struct DosBlock {
  uint32_t seg;    ///< paragraph of the block's first data byte; its header is the one before
  uint16_t owner;  ///< program segment prefix of the owner; 0 for a free block
  uint32_t paras;  ///< size in paragraphs, header excluded
  bool last;       ///< the 'Z' block that ends the chain
};

/// Conventional memory: every block is preceded by a 16-byte header paragraph in the arena's
/// own bytes (signature 'M', or 'Z' for the last block; owner; size in paragraphs), so that a
/// damaged chain shows when it is walked. Segments are paragraph numbers within the arena.
///
/// Layout after start: the environment block, the program's main block (program segment
/// prefix and program image), then one free block. Free bytes are always filled with
/// kFreeFill, so that memory used after it was given back, or not brought back, shows.
class DosArena {
 public:
  static constexpr size_t kParagraph = 16;
  static constexpr uint8_t kFreeFill = 0xF6;
  static constexpr uint32_t kEnvParas = 32;     ///< 512 bytes of environment strings
  static constexpr uint32_t kMainParas = 3072;  ///< 48 KB: prefix and program image
  /// The part of the main block that stays in memory while a command runs.
  static constexpr uint32_t kResidentParas = 83;
  static constexpr uint32_t kMaxBlockParas = 0xFFFF;

  explicit DosArena(int kb);
  ~DosArena();
  DosArena(const DosArena&) = delete;
  DosArena& operator=(const DosArena&) = delete;

  uint8_t* bytes() { return mem_; }
  const uint8_t* bytes() const { return mem_; }
  size_t byteSize() const { return size_t{paras_} * kParagraph; }
  /// The program's segment prefix: the main block's first data paragraph, owner of its blocks.
  uint16_t psp() const { return psp_; }
  uint32_t envSeg() const { return envSeg_; }
  uint8_t* at(uint32_t seg) { return mem_ + size_t{seg} * kParagraph; }
  const uint8_t* at(uint32_t seg) const { return mem_ + size_t{seg} * kParagraph; }
  bool contains(const void* p) const;

  /// The chain in address order; false (and `out` empty) when a header is damaged: a wrong
  /// signature, a block running past the end, or a 'Z' block that does not end the arena.
  bool walk(std::vector<DosBlock>& out) const;

  /// First fit: the data segment of a new block of `paras` paragraphs, or 0.
  uint32_t allocate(uint32_t paras, uint16_t owner);
  /// Gives a block back; it joins the free blocks around it.
  bool release(uint32_t seg);
  /// Shrinks a block in place, or grows it into the free block that follows.
  bool resize(uint32_t seg, uint32_t paras);
  /// Puts a block of `paras` paragraphs at a chosen segment that lies inside one free block.
  bool allocateAt(uint32_t seg, uint32_t paras, uint16_t owner);
  /// Size of the largest free block in paragraphs; 0 when the chain is damaged.
  uint32_t largestFree() const;

  /// Heap service of the 16-bit build: a block owned by the program, or nullptr.
  void* allocateBytes(size_t n);
  /// false when `p` is not the start of a block of the program.
  bool releaseBytes(void* p);

 private:
  struct Header {
    uint8_t sig;
    uint16_t owner;
    uint32_t paras;
  };
  Header header(uint32_t h) const;
  void setHeader(uint32_t h, uint8_t sig, uint16_t owner, uint32_t paras);
  void newHeader(uint32_t h, uint8_t sig, uint16_t owner, uint32_t paras);
  void fill(uint32_t seg, uint32_t paras);
  /// Joins neighbouring free blocks; the headers swallowed become free bytes.
  void coalesce();
  bool find(uint32_t seg, DosBlock& b) const;

  uint8_t* mem_;
  uint32_t paras_;
  uint32_t envSeg_;
  uint16_t psp_;
};

/// Memory outside the arena given out by handle and held in process memory; the common
/// part of the expanded-memory manager and the extended-memory driver.
class DosHandleMemory {
 public:
  bool installed = false;
  bool failWrites = false;  ///< fault switch: every transfer into a handle fails
  bool failReads = false;   ///< fault switch: every transfer out of a handle fails

  bool write(int handle, size_t offset, const void* src, size_t n);
  bool read(int handle, size_t offset, void* dst, size_t n);
  bool release(int handle);
  size_t handlesInUse() const { return handles_.size(); }

 protected:
  size_t usedBytes() const;
  /// A new handle for n bytes.
  int create(size_t n);

 private:
  /// The bytes of a handle from offset on, when they hold n; nullptr otherwise.
  uint8_t* span(int handle, size_t offset, size_t n);
  std::map<int, std::vector<uint8_t>> handles_;
  int next_ = 1;
};

/// The expanded-memory manager: 16 KB pages, given out by handle.
class DosEms : public DosHandleMemory {
 public:
  static constexpr size_t kPage = 16384;

  int versionMajor = 4;
  int versionMinor = 0;
  uint16_t pageFrame = 0xE000;  ///< segment of the page frame; 0 when there is none
  bool statusError = false;     ///< the manager reports a fault when asked for its status
  int totalPages = 0;

  /// Installed, working, version 3.0 or later, with a page frame.
  bool usable() const;
  int freePages() const;
  /// A handle for `pages` pages, or -1.
  int allocate(int pages);
};

/// The extended-memory driver: blocks of whole kilobytes, by handle.
class DosXms : public DosHandleMemory {
 public:
  int versionMajor = 3;
  int versionMinor = 0;
  int totalKB = 0;

  int freeKB() const;
  /// A handle for `kb` kilobytes, or -1.
  int allocate(int kb);
};

/// The whole machine.
struct DosMachine {
  explicit DosMachine(const DosSetting& s);
  DosSetting setting;
  DosArena arena;
  DosEms ems;
  DosXms xms;
};

/// The process's machine, built from VOSTRAND_DOS on first use.
DosMachine& dosMachine();
/// The machine is built anew from VOSTRAND_DOS at its next use. Memory of the old one is kept,
/// so that a block still held somewhere can be released harmlessly.
void dosMachineReset();
/// Releases `p` when the current machine's memory holds it; true when some machine held it.
bool dosMemoryRelease(void* p);

}  // namespace vostrand
