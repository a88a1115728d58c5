/*
 * Turns the VOSTRAND_DOS text into settings and builds the simulated machine from them. dosMachine
 * creates it on first use, and dosMachineReset moves it to a list of retired machines, so the next
 * use reads the variable again. Expanded and extended memory share one handle store and add only
 * their units and limits. dosMemoryRelease uses the current and the retired machines to tell arena
 * pointers from others.
 */
#include "platform/dos_machine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vostrand {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// A whole decimal number within [lo, hi].
bool number(std::string_view s, int lo, int hi, int& out) {
  // At most six digits keeps v within 999999, so it cannot overflow. On failure out is untouched,
  // which is how a default survives a bad item.
  if (s.empty() || s.size() > 6) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

/// "M" or "M.m".
bool version(std::string_view s, int lo, int hi, int& major, int& minor) {
  size_t dot = s.find('.');
  int ma = 0, mi = 0;
  if (!number(s.substr(0, dot), lo, hi, ma)) return false;
  // Both parts are checked before either is stored, so "4.x" or "4." changes nothing. A version
  // without a dot sets the minor part to 0.
  if (dot != std::string_view::npos && !number(s.substr(dot + 1), 0, 99, mi)) return false;
  major = ma;
  minor = mi;
  return true;
}

}  // namespace

DosSetting parseDosSetting(const char* text) {
  DosSetting s;
  if (!text) return s;
  std::string_view rest(text);
  // Items are handled from left to right, so the last valid one for a key wins.
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trim(item.substr(0, eq)));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = trim(item.substr(eq + 1));
    if (key == "mem") {
      number(value, 64, 1024, s.memKB);
    } else if (key == "ems") {
      number(value, 0, 32768, s.emsKB);
    } else if (key == "emsver") {
      version(value, 1, 9, s.emsMajor, s.emsMinor);
    } else if (key == "xms") {
      number(value, 0, 65535, s.xmsKB);
    } else if (key == "dos") {
      version(value, 2, 9, s.dosMajor, s.dosMinor);
    }
  }
  return s;
}

// --- Memory by handle --------------------------------------------------------------------

size_t DosHandleMemory::usedBytes() const {
  size_t used = 0;
  for (const auto& [h, bytes] : handles_) used += bytes.size();
  return used;
}

int DosHandleMemory::create(size_t n) {
  handles_[next_].assign(n, 0);
  // Numbers only go up, so a released handle never comes to mean a newer block.
  return next_++;
}

uint8_t* DosHandleMemory::span(int handle, size_t offset, size_t n) {
  auto it = handles_.find(handle);
  // offset is tested first so that the subtraction cannot wrap. A transfer that would run past the
  // end is refused whole, not cut short.
  if (it == handles_.end() || offset > it->second.size() || n > it->second.size() - offset)
    return nullptr;
  return it->second.data() + offset;
}

bool DosHandleMemory::write(int handle, size_t offset, const void* src, size_t n) {
  uint8_t* p = failWrites ? nullptr : span(handle, offset, n);
  if (p) std::memcpy(p, src, n);
  return p != nullptr;
}

bool DosHandleMemory::read(int handle, size_t offset, void* dst, size_t n) {
  uint8_t* p = failReads ? nullptr : span(handle, offset, n);
  if (p) std::memcpy(dst, p, n);
  return p != nullptr;
}

bool DosHandleMemory::release(int handle) { return handles_.erase(handle) == 1; }

// --- Expanded memory -------------------------------------------------------------------

bool DosEms::usable() const {
  return installed && !statusError && versionMajor >= 3 && pageFrame != 0;
}

int DosEms::freePages() const { return totalPages - static_cast<int>(usedBytes() / kPage); }

int DosEms::allocate(int pages) {
  if (!installed || pages <= 0 || pages > freePages()) return -1;
  return create(static_cast<size_t>(pages) * kPage);
}

// --- Extended memory -------------------------------------------------------------------

int DosXms::freeKB() const { return totalKB - static_cast<int>(usedBytes() / 1024); }

int DosXms::allocate(int kb) {
  if (!installed || kb <= 0 || kb > freeKB()) return -1;
  return create(static_cast<size_t>(kb) * 1024);
}

// --- The machine -------------------------------------------------------------------------

DosMachine::DosMachine(const DosSetting& s) : setting(s), arena(s.memKB) {
  ems.installed = s.emsKB > 0;
  // Rounds down to whole pages: 100 KB gives 6, and 8 KB gives an installed manager with none.
  ems.totalPages = s.emsKB / 16;
  ems.versionMajor = s.emsMajor;
  ems.versionMinor = s.emsMinor;
  xms.installed = s.xmsKB > 0;
  xms.totalKB = s.xmsKB;
}

namespace {

std::unique_ptr<DosMachine>& currentMachine() {
  static std::unique_ptr<DosMachine> m;
  return m;
}

std::vector<std::unique_ptr<DosMachine>>& oldMachines() {
  static std::vector<std::unique_ptr<DosMachine>> v;
  return v;
}

}  // namespace

DosMachine& dosMachine() {
  auto& m = currentMachine();
  if (!m) m = std::make_unique<DosMachine>(parseDosSetting(std::getenv("VOSTRAND_DOS")));
  return *m;
}

// A reference obtained from dosMachine before this stays valid but names the retired machine.
// Without a current machine nothing happens.
void dosMachineReset() {
  auto& m = currentMachine();
  if (m) oldMachines().push_back(std::move(m));
}

bool dosMemoryRelease(void* p) {
  // Looks at the pointer directly instead of calling dosMachine, so a release never builds a
  // machine.
  auto& m = currentMachine();
  if (m && m->arena.contains(p)) {
    // The result is dropped because the return value tells whose memory p is, not whether a block
    // was freed.
    m->arena.releaseBytes(p);
    return true;
  }
  for (const auto& old : oldMachines()) {
    // Nothing is freed in a retired arena; its memory stays as it is.
    if (old->arena.contains(p)) return true;
  }
  return false;
}

}  // namespace vostrand
