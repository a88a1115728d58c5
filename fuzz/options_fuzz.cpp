/// The option scanner and the command line over arbitrary argument vectors.
///
/// Input: byte 0 chooses what runs (bit 0: parseCommandLine, else nextOption; bit 1: the
/// 16-bit profile; bit 2: nextOption with the first word as its option string; bit 3: the
/// heap refuses the scanner's scratch memory); the rest is the words, split at NUL bytes.
/// Properties: nextOption returns only '?', -1 and letters of its option string, ends, keeps
/// its index and value inside the vector, and permutes the words without losing or
/// doubling one; parseCommandLine ends normally or with a usage, memory or resource code,
/// and leaves sound settings.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"
#include "run/options.h"
#include "run/settings.h"

namespace vostrand::fuzz::options_target {

constexpr const char* kProgramOptions = "?m:khcaflsi:o:";

bool upperCaseOnly(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

/// The word that `p` points into (its terminating NUL included), or -1.
int wordHolding(const std::vector<char*>& words, const char* p) {
  for (size_t i = 0; i < words.size(); ++i)
    if (p >= words[i] && p <= words[i] + std::strlen(words[i])) return static_cast<int>(i);
  return -1;
}

int run(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t mode = data[0];
  std::vector<std::string> storage(1, "vostrand");
  std::string word;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      storage.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  storage.push_back(word);
  if (storage.size() > 64) return 0;

  std::string optionString = kProgramOptions;
  if ((mode & 4) && storage.size() > 1) {
    optionString = storage[1];
    storage.erase(storage.begin() + 1);
  }
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  const std::vector<char*> original = argv;
  argv.push_back(nullptr);
  const int argc = static_cast<int>(original.size());

  setProfile((mode & 2) ? dosProfile() : os2Profile());
  MemEnv heap;
  if (mode & 8) heap.allocLimit = 0;
  UseEnv use(&heap);
  Silence quiet;

  if (mode & 1) {
    try {
      const RunSettings settings = parseCommandLine(argc, argv.data());
      const CutList& cutList = settings.cutList;
      FUZZ_CHECK(cutList.pairCount >= 0 && cutList.pairCount <= CutList::kCapacity);
      for (int i = 1; i < cutList.pairCount; ++i)
        FUZZ_CHECK(compareCutPairs(cutList.pairs[i - 1], cutList.pairs[i]) <= 0);
      for (int i = 0; i < cutList.pairCount; ++i)
        FUZZ_CHECK(cutList.pairs[i].zone != 0 && cutList.pairs[i].net != 0);
      FUZZ_CHECK(settings.bufferKB >= 128 && settings.bufferKB <= 8192);
      FUZZ_CHECK(upperCaseOnly(settings.listBase) && upperCaseOnly(settings.diffBase));
      FUZZ_CHECK(settings.diffDir.empty() || settings.diffDir.back() == '/' ||
                 settings.diffDir.back() == '\\');
    } catch (const RunExit& e) {
      FUZZ_CHECK(e.code == ExitCode::kNothingChanged || e.code == ExitCode::kUsage ||
                 e.code == ExitCode::kNoResources);
      // Nothing changed only for the scanner's lack of memory.
      FUZZ_CHECK(e.code != ExitCode::kNothingChanged || (mode & 8));
    }
  } else {
    try {
      OptionScanner scanner;
      int calls = 0;
      const int limit = static_cast<int>(size) + argc + 4;  // every call uses up a character
      for (;;) {
        FUZZ_CHECK(++calls <= limit);
        const int c = nextOption(scanner, argc, argv.data(), optionString.c_str());
        FUZZ_CHECK(scanner.index >= 0 && scanner.index <= argc);
        if (c == -1) break;
        FUZZ_CHECK(c == '?' ||
                   (c > 0 && c != ':' && std::strchr(optionString.c_str(), c) != nullptr));
        if (scanner.value) FUZZ_CHECK(wordHolding(original, scanner.value) >= 0);
      }
      FUZZ_CHECK(scanner.index >= 1 || argc <= 1);
    } catch (const RunExit& e) {
      FUZZ_CHECK(e.code == ExitCode::kNothingChanged && (mode & 8));
    }
  }

  // The words are the same, only in another order.
  std::vector<char*> now(argv.begin(), argv.end() - 1);
  FUZZ_CHECK(argv.back() == nullptr);
  FUZZ_CHECK(now[0] == original[0]);
  std::vector<char*> a = original, b = now;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  FUZZ_CHECK(a == b);
  return 0;
}

}  // namespace vostrand::fuzz::options_target

VOSTRAND_FUZZ_TARGET(options) { return vostrand::fuzz::options_target::run(data, size); }
