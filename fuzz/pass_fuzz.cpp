/// The merge and the application pass over an arbitrary difference file against a small
/// fixed list, on real files in a temporary folder.
///
/// Input: byte 0 holds switches (bit 0: no CRC check; bit 1: -f; bit 2: the old list is a
/// cut list; bit 3: -o 1:100; bit 4: the heap gives only small blocks, so every buffer is
/// tiny; bit 5: the 16-bit profile); the rest is the difference file. Properties: the pass
/// returns -1, 0 or 1; the old list and the difference file are unchanged; after a failure
/// the folder holds no new list and no temporary file; after success the new list is
/// complete (CR LF lines, one end-of-file byte) and, with the CRC check on, its CRC is
/// what the head line that the difference file added announces.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "fuzz_support.h"
#include "listio/crc16.h"
#include "merge/apply_pass.h"
#include "merge/merge_context.h"
#include "platform/profile.h"

namespace vostrand::fuzz::pass_target {

constexpr const char* kHead =
    ";A FidoNet Nodelist for Friday, December 11, 2026 -- Day number 345 : ";

const char* const kBody[] = {
    ";S A small test network",
    "Zone,1,Zone_One,Place,Sysop,0-0,9600,CM",
    ",1,Zone_Node,City,Sysop,1-555-0001,9600,CM",
    "Region,10,Region_Ten,Place,Sysop,0-0,9600,CM",
    ",1,Region_Node,City,Sysop,1-555-0002,9600,CM",
    "Host,100,Net_100,Place,Sysop,0-0,9600,CM",
    ",1,Node_1,City,Sysop,1-555-0003,9600,CM",
    ",2,Node_2,City,Sysop,1-555-0004,9600,CM",
    "Host,200,Net_200,Place,Sysop,0-0,9600,CM",
    ",1,Node_1,City,Sysop,1-555-0005,9600,CM",
    "Zone,2,Zone_Two,Place,Sysop,0-0,9600,CM",
    "Host,50,Net_50,Place,Sysop,0-0,9600,CM",
    ",7,Node_7,City,Sysop,1-555-0007,9600,CM",
};

uint16_t bodyCrc(const std::vector<std::string>& lines, size_t from) {
  uint16_t crc = 0;
  for (size_t i = from; i < lines.size(); ++i) {
    crc = crc16Update(lines[i].data(), static_cast<long>(lines[i].size()), crc);
    crc = crc16Update("\r\n", 2, crc);
  }
  return crc;
}

std::string plainList() {
  std::vector<std::string> body(std::begin(kBody), std::end(kBody));
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(bodyCrc(body, 0)));
  std::string s = std::string(kHead) + digits + "\r\n";
  for (const auto& l : body) s += l + "\r\n";
  return s + '\x1a';
}

/// The same list cut to net 100: the other lines stand as markers and lone comments.
std::string cutList() {
  return std::string(kHead) + "00000\r\n" +
         ";`1\r\n"
         "Zone,1,Zone_One,Place,Sysop,0-0,9600,CM\r\n"
         ";\r\n"
         "Region,10,Region_Ten,Place,Sysop,0-0,9600,CM\r\n"
         ";\r\n"
         "Host,100,Net_100,Place,Sysop,0-0,9600,CM\r\n"
         ",1,Node_1,City,Sysop,1-555-0003,9600,CM\r\n"
         ",2,Node_2,City,Sysop,1-555-0004,9600,CM\r\n"
         "Host,200,Net_200,Place,Sysop,0-0,9600,CM\r\n"
         ";\r\n"
         "Zone,2,Zone_Two,Place,Sysop,0-0,9600,CM\r\n"
         "Host,50,Net_50,Place,Sysop,0-0,9600,CM\r\n"
         ";`1\r\n\x1a";
}

std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

/// A new file, never one truncated: cutting a file short makes some file systems write it
/// out at once.
void writeAll(const std::string& path, const std::string& bytes) {
  ::unlink(path.c_str());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

/// The folder of the files, made once per process.
const std::string& folder() {
  static const ScratchFolder dir("vostrand-fuzz-pass");
  return dir.path();
}

/// The lines of a written list, split at LF with one CR before it removed.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t lf = text.find('\n', i);
    std::string line = text.substr(i, lf - i);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    i = lf + 1;
  }
  return lines;
}

bool endsInDigits(const std::string& s, unsigned& value) {
  if (s.size() < 5) return false;
  value = 0;
  for (size_t i = s.size() - 5; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

int run(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t flags = data[0];
  const std::string diff(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string& dir = folder();
  const std::string oldPath = dir + "/NODELIST.345", diffPath = dir + "/NODEDIFF.352",
                    newPath = dir + "/NODELIST.352";
  const std::string oldList = (flags & 4) ? cutList() : plainList();
  if (readAll(oldPath) != oldList) writeAll(oldPath, oldList);
  writeAll(diffPath, diff);

  setProfile((flags & 32) ? dosProfile() : os2Profile());
  PassOptions options;
  options.bufferKB = 128;  // -m128: the smallest buffers, far quicker to set up and poison
  if (flags & 1) options.crcCheck = false;
  if (flags & 2) options.ftsCheck = true;
  if (flags & 8) {
    options.cutList.pairCount = 1;
    options.cutList.pairs[0] = CutPair{1, 100};
    options.crcCheck = false;
  }
  const bool crcChecked = options.crcCheck && !(flags & 4);
  MergeContext mc;
  mc.setLevelName(0, oldPath);
  mc.setLevelName(1, diffPath);
  mc.setLevelName(-1, newPath);

  MemEnv heap;
  heap.durable = false;
  if (flags & 16) heap.allocLimit = 1200;  // two units and the record: the smallest buffer
  PassResult result;
  {
    UseEnv use(&heap);
    Silence quiet;
    result = applyPass(mc, 1, options);
  }
  const bool written = result.kind == PassResult::Kind::kWritten;
  FUZZ_CHECK(written || result.kind == PassResult::Kind::kGiveUp ||
             (result.kind == PassResult::Kind::kBlame && result.level == 1));
  FUZZ_CHECK(readAll(oldPath) == oldList);
  FUZZ_CHECK(readAll(diffPath) == diff);
  for (const auto& name : entries(dir))
    FUZZ_CHECK(name == "NODELIST.345" || name == "NODEDIFF.352" ||
               (name == "NODELIST.352" && written));
  if (!written) return 0;

  const std::string made = readAll(newPath);
  ::unlink(newPath.c_str());
  FUZZ_CHECK(!made.empty() && made.back() == '\x1a');
  const std::string text = made.substr(0, made.size() - 1);
  FUZZ_CHECK(text.find('\x1a') == std::string::npos);
  FUZZ_CHECK(text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0));
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
  if (crcChecked) {
    // The CRC after the level's first added line is what that line announces; a file that
    // adds nothing matches only a CRC of 0 over everything.
    const std::vector<std::string> lines = linesOf(text);
    bool found = bodyCrc(lines, 0) == 0;
    for (size_t h = 0; h < lines.size() && !found; ++h) {
      unsigned value;
      if (endsInDigits(lines[h], value) && bodyCrc(lines, h + 1) == value) found = true;
    }
    FUZZ_CHECK(found);
  }
  return 0;
}

}  // namespace vostrand::fuzz::pass_target

VOSTRAND_FUZZ_TARGET(pass) { return vostrand::fuzz::pass_target::run(data, size); }
