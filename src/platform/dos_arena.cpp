/*
 * Manages one aligned buffer as a chain of owned and free blocks, each header stored in the
 * paragraph just before its data. The constructor lays down the first three blocks; after that
 * allocate, allocateAt, release and resize edit the headers in place. They read the chain through
 * walk first, directly or by way of find, so a damaged header makes them refuse before anything is
 * written. The byte-level calls convert sizes and pointers to paragraphs and use the same chain
 * with psp_ as owner.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/dos_machine.h"

extern char** environ;

namespace vostrand {

namespace {

constexpr uint8_t kMid = 'M';
constexpr uint8_t kLast = 'Z';
// Equals the paragraph size, so every segment address is 16-byte aligned; operator delete must be
// given the same value.
constexpr std::align_val_t kAlign{16};

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

DosArena::DosArena(int kb) {
  kb = std::clamp(kb, 64, 1024);
  paras_ = static_cast<uint32_t>(kb) * 1024 / kParagraph;
  mem_ = static_cast<uint8_t*>(::operator new(byteSize(), kAlign));
  std::memset(mem_, kFreeFill, byteSize());

  // The environment block comes first, as the system builds it before loading the program;
  // the program owns it.
  envSeg_ = 1;
  const uint32_t mainHeader = envSeg_ + kEnvParas;
  psp_ = static_cast<uint16_t>(mainHeader + 1);
  newHeader(0, kMid, psp_, kEnvParas);
  uint8_t* envBytes = at(envSeg_);
  std::memset(envBytes, 0, kEnvParas * kParagraph);
  size_t used = 0;
  for (char** e = environ; e && *e; ++e) {
    size_t len = std::strlen(*e) + 1;
    // The extra byte keeps room for the second zero that ends the block, already there from the
    // memset. A string that does not fit is skipped, and a shorter one after it may still go in.
    if (used + len + 1 > kEnvParas * kParagraph) continue;
    std::memcpy(envBytes + used, *e, len);
    used += len;
  }

  // The main block: the program segment prefix, then the program image.
  newHeader(mainHeader, kMid, psp_, kMainParas);
  std::memcpy(at(mainHeader) + 8, "VOSTRAND", 8);
  uint8_t* prefix = at(psp_);
  std::memset(prefix, 0, 256);
  prefix[0] = 0xCD;  // the terminating call every prefix begins with
  prefix[1] = 0x20;
  put16(prefix + 2, paras_);
  put16(prefix + 0x2C, envSeg_);
  prefix[0x81] = 0x0D;  // empty command tail
  // A xorshift sequence from a fixed start, so the image bytes are the same in every run.
  uint32_t x = 0x2545F491u;
  for (size_t i = 256; i < kMainParas * kParagraph; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    prefix[i] = static_cast<uint8_t>(x);
  }

  uint32_t freeHeader = psp_ + kMainParas;
  // With 640 KB, paras_ is 40960, psp_ is 34 and this header sits at 3106, which leaves 37853 free
  // paragraphs.
  newHeader(freeHeader, kLast, 0, paras_ - freeHeader - 1);
  fill(freeHeader + 1, paras_ - freeHeader - 1);
}

DosArena::~DosArena() { ::operator delete(mem_, kAlign); }

bool DosArena::contains(const void* p) const {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto lo = reinterpret_cast<uintptr_t>(mem_);
  return a >= lo && a < lo + byteSize();
}

DosArena::Header DosArena::header(uint32_t h) const {
  const uint8_t* p = at(h);
  return Header{p[0], get16(p + 1), get16(p + 3)};
}

void DosArena::setHeader(uint32_t h, uint8_t sig, uint16_t owner, uint32_t paras) {
  uint8_t* p = at(h);
  p[0] = sig;
  put16(p + 1, owner);
  put16(p + 3, paras);
}

// Clears the whole paragraph first, as it may have held fill or old data. setHeader alone writes
// five bytes and so keeps the name in the main block's header.
void DosArena::newHeader(uint32_t h, uint8_t sig, uint16_t owner, uint32_t paras) {
  std::memset(at(h), 0, kParagraph);
  setHeader(h, sig, owner, paras);
}

void DosArena::fill(uint32_t seg, uint32_t paras) {
  std::memset(at(seg), kFreeFill, size_t{paras} * kParagraph);
}

bool DosArena::walk(std::vector<DosBlock>& out) const {
  out.clear();
  uint32_t h = 0;
  while (h < paras_) {
    Header x = header(h);
    if (x.sig != kMid && x.sig != kLast) break;
    // Even an empty block moves h on by one, so the loop ends. An 'M' block that ends exactly at
    // paras_ leaves the loop and fails below.
    uint32_t end = h + 1 + x.paras;
    if (end > paras_) break;
    out.push_back(DosBlock{h + 1, x.owner, x.paras, x.sig == kLast});
    if (x.sig == kLast) {
      if (end == paras_) return true;
      break;
    }
    h = end;
  }
  out.clear();
  return false;
}

bool DosArena::find(uint32_t seg, DosBlock& b) const {
  std::vector<DosBlock> chain;
  if (!walk(chain)) return false;
  for (const DosBlock& c : chain) {
    if (c.seg == seg) {
      b = c;
      return true;
    }
  }
  return false;
}

// Checks neither signatures nor bounds, so it may run only on a chain that walk has accepted.
void DosArena::coalesce() {
  uint32_t h = 0;
  for (;;) {
    Header x = header(h);
    if (x.sig == kLast) return;
    uint32_t next = h + 1 + x.paras;
    Header y = header(next);
    // The swallowed header counts as space: free blocks of 30 and 19 become one of 50. The limit
    // is there because the size field has 16 bits. h stays put after a merge, so a whole run folds
    // into its first block.
    if (x.owner == 0 && y.owner == 0 && x.paras + 1 + y.paras <= kMaxBlockParas) {
      setHeader(h, y.sig, 0, x.paras + 1 + y.paras);
      std::memset(at(next), kFreeFill, kParagraph);
      continue;
    }
    h = next;
  }
}

uint32_t DosArena::allocate(uint32_t paras, uint16_t owner) {
  if (owner == 0 || paras > kMaxBlockParas) return 0;
  std::vector<DosBlock> chain;
  if (!walk(chain)) return 0;
  for (const DosBlock& b : chain) {
    if (b.owner != 0 || b.paras < paras) continue;
    uint32_t h = b.seg - 1;
    if (b.paras == paras) {
      setHeader(h, b.last ? kLast : kMid, owner, paras);
    } else {
      // Taking 30 from a free block of 50 puts a header at seg + 30 and leaves 19. When just one
      // paragraph is over, the rest is a header with size 0.
      newHeader(b.seg + paras, b.last ? kLast : kMid, 0, b.paras - paras - 1);
      setHeader(h, kMid, owner, paras);
    }
    return b.seg;
  }
  return 0;
}

bool DosArena::release(uint32_t seg) {
  DosBlock b;
  if (!find(seg, b) || b.owner == 0) return false;
  setHeader(seg - 1, b.last ? kLast : kMid, 0, b.paras);
  fill(seg, b.paras);
  coalesce();
  return true;
}

bool DosArena::resize(uint32_t seg, uint32_t paras) {
  DosBlock b;
  if (!find(seg, b) || b.owner == 0 || paras > kMaxBlockParas) return false;
  uint32_t h = seg - 1;
  if (paras == b.paras) return true;
  if (paras < b.paras) {
    uint32_t rest = b.paras - paras - 1;
    newHeader(seg + paras, b.last ? kLast : kMid, 0, rest);
    fill(seg + paras + 1, rest);
    setHeader(h, kMid, b.owner, paras);
    coalesce();
    return true;
  }
  if (b.last) return false;
  uint32_t next = seg + b.paras;
  Header y = header(next);
  if (y.owner != 0) return false;
  // The header between the blocks is gained too: 100 owned and 50 free give 151, and growing to
  // 120 leaves 30 free behind a new header.
  uint32_t room = b.paras + 1 + y.paras;
  if (room < paras) return false;
  if (room == paras) {
    setHeader(h, y.sig, b.owner, paras);
  } else {
    newHeader(seg + paras, y.sig, 0, room - paras - 1);
    setHeader(h, kMid, b.owner, paras);
  }
  return true;
}

bool DosArena::allocateAt(uint32_t seg, uint32_t paras, uint16_t owner) {
  if (owner == 0 || seg == 0 || paras > kMaxBlockParas) return false;
  std::vector<DosBlock> chain;
  if (!walk(chain)) return false;
  for (const DosBlock& b : chain) {
    uint32_t end = b.seg + b.paras;
    if (b.owner != 0 || b.seg > seg || seg + paras > end) continue;
    uint32_t h = seg - 1;
    uint8_t sig = b.last ? kLast : kMid;
    // For a free block at 100 of 50 paragraphs, asking for 20 at 110 puts the header at 109,
    // leaves 9 free in front and 19 behind.
    if (h > b.seg - 1) setHeader(b.seg - 1, kMid, 0, h - b.seg);  // the part in front stays free
    uint32_t rest = end - (seg + paras);
    if (rest == 0) {
      newHeader(h, sig, owner, paras);
    } else {
      newHeader(seg + paras, sig, 0, rest - 1);
      newHeader(h, kMid, owner, paras);
    }
    return true;
  }
  return false;
}

uint32_t DosArena::largestFree() const {
  std::vector<DosBlock> chain;
  uint32_t best = 0;
  if (!walk(chain)) return 0;
  for (const DosBlock& b : chain) {
    if (b.owner == 0) best = std::max(best, b.paras);
  }
  return best;
}

void* DosArena::allocateBytes(size_t n) {
  if (n > size_t{kMaxBlockParas} * kParagraph) return nullptr;
  // Zero bytes still take one paragraph, so the result has an address of its own; 790 bytes take
  // 50.
  auto paras = static_cast<uint32_t>(std::max<size_t>(1, (n + kParagraph - 1) / kParagraph));
  uint32_t seg = allocate(paras, psp_);
  return seg ? at(seg) : nullptr;
}

bool DosArena::releaseBytes(void* p) {
  if (!contains(p)) return false;
  size_t off = static_cast<size_t>(static_cast<uint8_t*>(p) - mem_);
  if (off % kParagraph != 0) return false;
  auto seg = static_cast<uint32_t>(off / kParagraph);
  DosBlock b;
  if (!find(seg, b) || b.owner != psp_) return false;
  return release(seg);
}

}  // namespace vostrand
