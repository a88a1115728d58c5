#include "run/options.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "listio/text_scan.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"

namespace vostrand {

namespace {

constexpr const char* kOptionString = "?m:khcaflsi:o:";

/// An option word starts with '-' and goes on; a lone "-" is an ordinary word.
bool isOptionWord(const char* w) { return w[0] == '-' && w[1] != '\0'; }

/// Moves the skipped non-option words [skipFirst, skipLast) behind the option words
/// [skipLast, index), each block keeping its order.
void exchange(OptionScanner& scanner, char** argv) {
  const int first = scanner.skipFirst;
  const int middle = scanner.skipLast;
  const int top = scanner.index;
  const int nonOptions = middle - first;
  auto* scratch =
      static_cast<char**>(env().allocate(static_cast<size_t>(nonOptions) * sizeof(char*)));
  if (scratch == nullptr) {
    sayErr("%s: low memory\n", programName().c_str());
    endRun(ExitCode::kNothingChanged);
  }
  std::copy(argv + first, argv + middle, scratch);
  std::copy(argv + middle, argv + top, argv + first);
  std::copy(scratch, scratch + nonOptions, argv + first + (top - middle));
  env().release(scratch);
  scanner.skipFirst += top - middle;
  scanner.skipLast = top;
}

/// Reads "[blanks][sign]digits" at p as a scan of "%d" does. Returns false when no digit
/// stands there, or when the number does not fit the profile's field, as a signed or as an
/// unsigned number of its width (a number beyond would wrap into another one).
bool scanNumber(const char*& p, int64_t& out) {
  const DecimalText d = scanDecimal(p);
  if (!d.hasDigits()) return false;
  p = d.end;
  const int bits = profile().intBits;
  if (d.value < -(int64_t{1} << (bits - 1)) || d.value > (int64_t{1} << bits) - 1) return false;
  out = d.value;
  return true;
}

/// The -m value by the decimal rule (no digits give 0), clamped to 128..8192.
int32_t parseBufferKB(const char* text) {
  return static_cast<int32_t>(std::clamp<int64_t>(readDecimal(text), 128, 8192));
}

/// Appends the -o value as a CutPair, or reports it and shows the usage.
void addCutPair(RunSettings& settings, const char* text) {
  CutList& cuts = settings.cutList;
  const char* p = text;
  int64_t zone = 0;
  int64_t net = 0;
  bool ok = scanNumber(p, zone) && *p++ == ':' && scanNumber(p, net);
  if (ok) {
    zone = wrapSigned(zone);
    net = wrapSigned(net);
    ok = zone != 0 && net != 0 && cuts.pairCount < CutList::kCapacity;
  }
  if (!ok) {
    sayErr("Illegal -o%s key\n", text);
    printUsage(programName());
  }
  cuts.pairs[cuts.pairCount++] = CutPair{zone, net};
  settings.crcCheck = false;
}

/// The LIST/DIFF parameter: the non-option words argv[first..argc).
void applyNames(RunSettings& settings, int argc, char** argv, int first) {
  if (first >= argc) return;
  bool ok = false;
  if (argc - first == 1) {
    const std::string word = argv[first];
    if (word.find('/') != std::string::npos) {
      ok = splitListDiff(word, settings.listBase, settings.diffBase);
    } else if (settings.checkOnly) {
      settings.listBase = word;
      settings.diffBase.clear();
      ok = true;
    }
  }
  if (!ok) {
    sayErr("Illegal LIST/DIFF parameter\n");
    printUsage(programName());
  }
}

}  // namespace

bool splitListDiff(const std::string& word, std::string& listBase, std::string& diffBase) {
  const size_t slash = word.find('/');
  if (slash == std::string::npos) return false;
  const size_t after = word.size() - slash - 1;
  if (slash < 1 || slash > 8 || after < 1 || after > 8) return false;
  listBase = word.substr(0, slash);
  diffBase = word.substr(slash + 1);
  return true;
}

std::string programName() {
  const char* banner = profile().banner;
  return std::string(banner, std::strcspn(banner, " "));
}

int nextOption(OptionScanner& scanner, int argc, char** argv, const char* optionString) {
  scanner.value = nullptr;
  if (scanner.index == 0) {
    scanner.index = 1;
    scanner.skipFirst = scanner.skipLast = 1;
    scanner.groupPos = 0;
  }

  if (scanner.groupPos == 0) {
    // Between words: close up the skipped block, then skip the next run of non-options.
    if (scanner.skipLast > scanner.index) scanner.skipLast = scanner.index;
    if (scanner.skipFirst > scanner.index) scanner.skipFirst = scanner.index;
    if (scanner.skipFirst != scanner.skipLast && scanner.skipLast != scanner.index) {
      exchange(scanner, argv);
    } else if (scanner.skipLast != scanner.index) {
      scanner.skipFirst = scanner.index;
    }
    while (scanner.index < argc && !isOptionWord(argv[scanner.index])) ++scanner.index;
    scanner.skipLast = scanner.index;

    if (scanner.index < argc && std::strcmp(argv[scanner.index], "--") == 0) {
      // Everything after "--" is a non-option word; the "--" goes with the options.
      ++scanner.index;
      if (scanner.skipFirst != scanner.skipLast && scanner.skipLast != scanner.index) {
        exchange(scanner, argv);
      } else if (scanner.skipFirst == scanner.skipLast) {
        scanner.skipFirst = scanner.index;
      }
      scanner.skipLast = argc;
      scanner.index = argc;
    }
    if (scanner.index >= argc) {
      if (scanner.skipFirst != scanner.skipLast) scanner.index = scanner.skipFirst;
      return -1;
    }
    scanner.groupPos = 1;
  }

  const char* word = argv[scanner.index];
  const int c = static_cast<unsigned char>(word[scanner.groupPos++]);
  const bool wordEnds = word[scanner.groupPos] == '\0';
  const char* entry = c == ':' ? nullptr : std::strchr(optionString, c);
  if (entry == nullptr) {
    if (wordEnds) ++scanner.index, scanner.groupPos = 0;
    if (c >= 0x20 && c <= 0x7E) {
      sayErr("%s: unrecognized option `-%c'\n", programName().c_str(), c);
    } else {
      sayErr("%s: unrecognized option `-\\x%02X'\n", programName().c_str(), c);
    }
    return '?';
  }
  if (entry[1] != ':') {
    if (wordEnds) ++scanner.index, scanner.groupPos = 0;
    return c;
  }
  // The value is the rest of the word, else the whole next word.
  if (!wordEnds) {
    scanner.value = word + scanner.groupPos;
    ++scanner.index;
  } else if (scanner.index + 1 < argc) {
    scanner.value = argv[scanner.index + 1];
    scanner.index += 2;
  } else {
    ++scanner.index;
    scanner.groupPos = 0;
    sayErr("%s: option `-%c' requires an argument\n", programName().c_str(), c);
    return '?';
  }
  scanner.groupPos = 0;
  return c;
}

std::string normaliseDiffDir(const std::string& text) {
  if (text.empty() || text.back() == '/' || text.back() == '\\') return text;
  try {
    return text + '/';
  } catch (const std::bad_alloc&) {
    endRun(ExitCode::kNoResources);
  }
}

int compareCutPairs(const CutPair& a, const CutPair& b) {
  const uint64_t az = wrapUnsigned(a.zone), bz = wrapUnsigned(b.zone);
  if (az != bz) return az < bz ? -1 : 1;
  const uint64_t an = wrapUnsigned(a.net), bn = wrapUnsigned(b.net);
  if (an != bn) return an < bn ? -1 : 1;
  return 0;
}

void printUsage(const std::string& name) {
  sayErr(profile().usageLine, name.c_str());
  static constexpr const char* kLines[] = {
      "-a   kill nothing",
      "-c   only do CRC check of oldest nodelist",
      "-f   do FTS-compatibility checking",
      "-i   where to search packed diffs",
      "-k   kill packed diffs when successfully used",
      "-l   leave (don't kill) unpacked diffs anyway",
      "-o   only specified nets/regions included",
      "     ATTENTION! Once you cut NODELIST, then you must",
      "     always update it using same -o key values",
      "-s   skipping CRC check (use with care!)",
  };
  for (const char* line : kLines) sayErr("\t%s\n", line);
  if (profile().acceptsMemoryOption) {
    sayErr("\t%s\n", "-m   memory size for buffers (in Kbytes, default 1Mb)");
  }
  endRun(ExitCode::kUsage);
}

RunSettings parseCommandLine(int argc, char** argv) {
  say("%s\n\n", profile().banner);
  return readCommandLine(argc, argv);
}

RunSettings readCommandLine(int argc, char** argv) {
  RunSettings settings;
  OptionScanner scanner;
  for (int c; (c = nextOption(scanner, argc, argv, kOptionString)) != -1;) {
    switch (c) {
      case 'a':
        settings.killNothing = true;
        settings.leaveUnpacked = true;
        break;
      case 'c':
        settings.checkOnly = true;
        break;
      case 'f':
        settings.ftsCheck = true;
        break;
      case 'i':
        settings.diffDir = normaliseDiffDir(scanner.value);
        break;
      case 'k':
        settings.killPacked = true;
        break;
      case 'l':
        settings.leaveUnpacked = true;
        break;
      case 'm':
        if (!profile().acceptsMemoryOption) printUsage(programName());
        settings.bufferKB = parseBufferKB(scanner.value);
        break;
      case 'o':
        addCutPair(settings, scanner.value);
        break;
      case 's':
        settings.crcCheck = false;
        break;
      default:  // '?', 'h', or an error already reported
        printUsage(programName());
    }
  }

  CutList& cuts = settings.cutList;
  std::sort(cuts.pairs, cuts.pairs + cuts.pairCount,
            [](const CutPair& a, const CutPair& b) { return compareCutPairs(a, b) < 0; });
  applyNames(settings, argc, argv, scanner.index);
  // diffDir keeps its case: folders on this host are case-sensitive.
  upperCase(settings.listBase);
  upperCase(settings.diffBase);
  return settings;
}

}  // namespace vostrand
