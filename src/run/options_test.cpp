/*
 * Drives the command-line reader with lists of words and checks the settings it returns or the
 * text and exit code it ends with. Two tables cover whole command lines: parse runs each under a
 * chosen profile with both output streams captured, and an ended run arrives as a RunExit
 * exception. Further tests call nextOption and compareCutPairs directly, to pin the permutation of
 * argv, the failure of its scratch memory and the unsigned order. The current profile and
 * environment are shared by all the code under test, so a test that changes one has to see it put
 * back.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/output.h"
#include "platform/profile.h"
#include "platform/run_exit.h"
#include "run/settings.h"
#include "support/usage_text.h"

namespace vostrand {
namespace {

using test::kDosUsage;
using test::kOs2Usage;

/// A mutable argv built from words, with the program name in front.
struct Argv {
  // The program name goes in before any pointer is taken, since inserting at the front moves the
  // strings and would leave earlier pointers dangling. For the same reason store must not change
  // once ptrs is filled.
  explicit Argv(const std::vector<std::string>& words) : store(words) {
    store.insert(store.begin(), "vostrand");
    for (auto& w : store) ptrs.push_back(w.data());
    // Ends the array with a null pointer as main's argv does; argc() counts store, so this entry
    // is not among the words.
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> store;
  std::vector<char*> ptrs;
};

// When code is set, settings still holds its defaults, because the assignment from
// parseCommandLine never took place.
struct Outcome {
  std::optional<ExitCode> code;  ///< none: parseCommandLine returned
  RunSettings settings;          ///< what it returned
  std::string out;
  std::string err;
};

// Parses the words under the profile in force. Both streams are captured around the call, so
// banner, messages and usage text can be compared exactly.
Outcome parse(const std::vector<std::string>& words) {
  Argv a(words);
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    o.settings = parseCommandLine(a.argc(), a.argv());
  } catch (const RunExit& e) {
    // A refused command line does not return: endRun surfaces here as an exception, and its code
    // is all that is kept of it.
    o.code = e.code;
  }
  // Text still held in the stdio buffers must reach the captures before they are read.
  std::fflush(stdout);
  std::fflush(stderr);
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

class Options : public testing::Test {
 protected:
  // Tests switch the profile for the whole process. Putting OS/2 back keeps a DOS case from
  // changing number widths and the usage text in the next test.
  void TearDown() override { setProfile(os2Profile()); }
};

// Gives the n words -o1:1 to -o1:n, each a different valid pair. Nets count from 1 because a net
// of 0 is refused.
std::vector<std::string> repeatCut(int n) {
  std::vector<std::string> w;
  for (int i = 1; i <= n; ++i) w.push_back("-o1:" + std::to_string(i));
  return w;
}

// One command line that must be accepted; check looks only at the settings, as the loop below
// tests what all cases have in common.
struct Accepted {
  const char* name;
  bool dos;
  std::vector<std::string> args;
  std::function<void(const RunSettings&)> check;
};

TEST_F(Options, AcceptedCommandLines) {
  const Accepted cases[] = {
      {"defaults",
       false,
       {},
       [](const RunSettings& settings) {
         // With no words left after the options, applyNames returns at once and the default names
         // stand.
         EXPECT_EQ(settings.listBase, "NODELIST");
         EXPECT_EQ(settings.diffBase, "NODEDIFF");
         EXPECT_EQ(settings.diffDir, "");
         EXPECT_TRUE(settings.crcCheck);
         EXPECT_EQ(settings.bufferKB, 1024);
         EXPECT_EQ(settings.cutList.pairCount, 0);
       }},
      {"grouped kl",
       false,
       {"-kl"},
       [](const RunSettings& settings) {
         // Letters of one word are read one per call: groupPos stays inside "-kl" after k, and the
         // scanner moves to the next word only after l.
         EXPECT_TRUE(settings.killPacked);
         EXPECT_TRUE(settings.leaveUnpacked);
         EXPECT_FALSE(settings.killNothing);
       }},
      {"a",
       false,
       {"-a"},
       [](const RunSettings& settings) {
         EXPECT_TRUE(settings.killNothing);
         // -a implies leaving the unpacked files, but does not touch killPacked.
         EXPECT_TRUE(settings.leaveUnpacked);
         EXPECT_FALSE(settings.killPacked);
       }},
      {"c f s",
       false,
       {"-cfs"},
       [](const RunSettings& settings) {
         EXPECT_TRUE(settings.checkOnly);
         EXPECT_TRUE(settings.ftsCheck);
         EXPECT_FALSE(settings.crcCheck);
       }},
      {"parameter after",
       false,
       {"-k", "mylist/mydiff"},
       [](const RunSettings& settings) {
         EXPECT_TRUE(settings.killPacked);
         // Names are turned to upper case after the whole command line is read, so the case typed
         // does not matter.
         EXPECT_EQ(settings.listBase, "MYLIST");
         EXPECT_EQ(settings.diffBase, "MYDIFF");
       }},
      {"parameter before",
       false,
       {"MYLIST/MYDIFF", "-k"},
       [](const RunSettings& settings) {
         // The name stands at index 1 and -k at 2. The scanner swaps them, so that its final index
         // 2 designates the name and applyNames finds it as if it had come last.
         EXPECT_TRUE(settings.killPacked);
         EXPECT_EQ(settings.listBase, "MYLIST");
         EXPECT_EQ(settings.diffBase, "MYDIFF");
       }},
      {"parameter between",
       false,
       {"-l", "MYLIST/MYDIFF", "-k"},
       [](const RunSettings& settings) {
         EXPECT_TRUE(settings.killPacked);
         EXPECT_TRUE(settings.leaveUnpacked);
         EXPECT_EQ(settings.listBase, "MYLIST");
       }},
      {"8/8 and further slashes",
       false,
       {"ABCDEFGH/A/B/CDEF"},
       [](const RunSettings& settings) {
         // The word is split at its first slash only; the rest, "A/B/CDEF", is exactly 8
         // characters with its slashes counted, so both halves are at the limit.
         EXPECT_EQ(settings.listBase, "ABCDEFGH");
         EXPECT_EQ(settings.diffBase, "A/B/CDEF");
       }},
      {"-- then -c form",
       false,
       {"-c", "--", "-k"},
       [](const RunSettings& settings) {
         // After "--" the word -k is no option but the list name, which -c allows to stand alone.
         // It is upper-cased like any other, and the difference name is cleared.
         EXPECT_FALSE(settings.killPacked);
         EXPECT_EQ(settings.listBase, "-K");
         EXPECT_EQ(settings.diffBase, "");
       }},
      {"-c form",
       false,
       {"-c", "mylist"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.listBase, "MYLIST"); }},
      {"-c form long name kept",
       false,
       {"-c", "longlistname"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.listBase, "LONGLISTNAME"); }},
      {"-c with LIST/DIFF",
       false,
       {"-c", "a/b"},
       [](const RunSettings& settings) {
         // A slash takes the word through splitListDiff even with -c, so the limit of 8 characters
         // applies here but not to a lone list name.
         EXPECT_EQ(settings.listBase, "A");
         EXPECT_EQ(settings.diffBase, "B");
       }},
      {"lone dash is a word",
       false,
       {"-c", "-"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.listBase, "-"); }},
      {"-i appends slash, keeps case",
       false,
       {"-ic:\\fido\\in"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.diffDir, "c:\\fido\\in/"); }},
      {"-i ending in backslash kept",
       false,
       {"-iC:\\IN\\"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.diffDir, "C:\\IN\\"); }},
      {"-i next word, whatever it is",
       false,
       {"-i", "-k"},
       [](const RunSettings& settings) {
         // An option that needs a value takes the next word without looking at it, so -k becomes a
         // folder name and its own setting stays off.
         EXPECT_EQ(settings.diffDir, "-k/");
         EXPECT_FALSE(settings.killPacked);
       }},
      {"-i later replaces, grouped value",
       false,
       {"-i", "/a/", "-ki/Diffs"},
       [](const RunSettings& settings) {
         // In "-ki/Diffs" k is a flag, then i takes the rest of the word as its value. It replaces
         // the earlier "/a/" rather than adding to it.
         EXPECT_TRUE(settings.killPacked);
         EXPECT_EQ(settings.diffDir, "/Diffs/");
       }},
      {"-i empty",
       false,
       {"-i", "/x", "-i", ""},
       [](const RunSettings& settings) { EXPECT_EQ(settings.diffDir, ""); }},
      {"-m50",
       false,
       {"-m50"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.bufferKB, 128); }},
      {"-m9000",
       false,
       {"-m9000"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.bufferKB, 8192); }},
      {"-mabc",
       false,
       {"-mabc"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.bufferKB, 128); }},
      {"-m 2048",
       false,
       {"-m", " +2048kb"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.bufferKB, 2048); }},
      {"-m huge, later wins",
       false,
       {"-m300", "-m99999999999999999999"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.bufferKB, 8192); }},
      {"-o sorted",
       false,
       {"-o2:463", "-o1:100", "-o2:450"},
       [](const RunSettings& settings) {
         ASSERT_EQ(settings.cutList.pairCount, 3);
         // The pairs are sorted by zone, then net, whatever order they were typed in: 1:100,
         // 2:450, 2:463.
         EXPECT_EQ(settings.cutList.pairs[0].zone, 1);
         EXPECT_EQ(settings.cutList.pairs[0].net, 100);
         EXPECT_EQ(settings.cutList.pairs[1].net, 450);
         EXPECT_EQ(settings.cutList.pairs[2].net, 463);
         EXPECT_EQ(settings.cutList.pairs[2].zone, 2);
         // Giving any -o also turns the CRC check off, without -s.
         EXPECT_FALSE(settings.crcCheck);
       }},
      {"-o trailing text, blanks, signs",
       false,
       {"-o2:463abc", "-o", " +3: -7"},
       [](const RunSettings& settings) {
         // Scanning stops after the digits of the net, so "abc" is ignored. Blanks and a sign may
         // stand before either number, though not before the colon.
         ASSERT_EQ(settings.cutList.pairCount, 2);
         EXPECT_EQ(settings.cutList.pairs[0].zone, 2);
         EXPECT_EQ(settings.cutList.pairs[0].net, 463);
         EXPECT_EQ(settings.cutList.pairs[1].zone, 3);
         EXPECT_EQ(settings.cutList.pairs[1].net, -7);
       }},
      {"-o negative sorts last (unsigned)",
       false,
       {"-o-1:5", "-o7:1", "-o7:-2", "-o7:3"},
       [](const RunSettings& settings) {
         ASSERT_EQ(settings.cutList.pairCount, 4);
         // The order is unsigned at 32 bits: within zone 7, net -2 counts as 4294967294 and
         // follows 3, and zone -1 counts as 4294967295 and follows 7.
         EXPECT_EQ(settings.cutList.pairs[0].net, 1);
         EXPECT_EQ(settings.cutList.pairs[1].net, 3);
         EXPECT_EQ(settings.cutList.pairs[2].net, -2);
         EXPECT_EQ(settings.cutList.pairs[3].zone, -1);
       }},
      {"-o duplicates kept",
       false,
       {"-o1:1", "-o1:1"},
       [](const RunSettings& settings) { EXPECT_EQ(settings.cutList.pairCount, 2); }},
      {"sixteen -o", false, repeatCut(16),
       [](const RunSettings& settings) { EXPECT_EQ(settings.cutList.pairCount, 16); }},
      // The field holds a number of its width as a signed or as an unsigned one.
      {"-o at the ends of the 32-bit field",
       false,
       {"-o4294967295:1", "-o-2147483648:2"},
       [](const RunSettings& settings) {
         ASSERT_EQ(settings.cutList.pairCount, 2);
         // 4294967295 is the largest unsigned value accepted and is stored as -1. The lowest
         // signed value counts as 2147483648 in the unsigned order, so it comes first although it
         // was given second.
         EXPECT_EQ(settings.cutList.pairs[0].zone, INT32_MIN);
         EXPECT_EQ(settings.cutList.pairs[1].zone, -1);
       }},
      {"dos: -o at the ends of the 16-bit field",
       true,
       {"-o65535:1", "-o2:40000", "-o-32768:3"},
       [](const RunSettings& settings) {
         ASSERT_EQ(settings.cutList.pairCount, 3);
         EXPECT_EQ(settings.cutList.pairs[0].zone, 2);
         // At 16 bits 40000 exceeds 32767 and is stored as -25536. The zones 2, -32768 and -1 sort
         // as 2, 32768 and 65535.
         EXPECT_EQ(settings.cutList.pairs[0].net, 40000 - 65536);
         EXPECT_EQ(settings.cutList.pairs[1].zone, -32768);
         EXPECT_EQ(settings.cutList.pairs[2].zone, -1);
       }},
      {"dos: negative sorts last",
       true,
       {"-o-1:5", "-o300:1"},
       [](const RunSettings& settings) {
         ASSERT_EQ(settings.cutList.pairCount, 2);
         EXPECT_EQ(settings.cutList.pairs[0].zone, 300);
         // Zone -1 counts as 65535 at this width, so 300 precedes it.
         EXPECT_EQ(settings.cutList.pairs[1].zone, -1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile must be set before parsing, as it decides the banner, the number width and
    // whether -m is accepted.
    setProfile(c.dos ? dosProfile() : os2Profile());
    Outcome o = parse(c.args);
    EXPECT_EQ(o.code, std::nullopt);
    // An accepted command line writes nothing to the error stream; the banner and an empty line
    // are its whole output.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::string(profile().banner) + "\n\n");
    EXPECT_EQ(programName(), "Vostrand");
    c.check(o.settings);
  }
}

// One command line that must end the run with the usage text.
struct Rejected {
  const char* name;
  bool dos;
  std::vector<std::string> args;
  std::string message;  ///< what stands before the usage text
};

TEST_F(Options, RejectedCommandLinesShowUsage) {
  // Sixteen pairs fill the cut list, so the valid pair 3:3 is refused only for want of room.
  std::vector<std::string> seventeen = repeatCut(16);
  seventeen.push_back("-o3:3");
  // An empty message means the usage text alone. In "-o2", ":5" the value is just "2", because the
  // rest of a word is taken before the next word is considered. DOS refuses -m only once it has a
  // value, so a bare -m reports the missing argument instead. The numbers out of range would
  // otherwise wrap into plausible ones: 65738 - 65536 = 202, and 4294967297 would become zone 1.
  const Rejected cases[] = {
      {"-h", false, {"-h"}, ""},
      {"-?", false, {"-k", "-?"}, ""},
      {"-x", false, {"-x"}, "Vostrand: unrecognized option `-x'\n"},
      {"-x grouped", false, {"-kx"}, "Vostrand: unrecognized option `-x'\n"},
      {"colon", false, {"-:"}, "Vostrand: unrecognized option `-:'\n"},
      {"control byte", false, {"-\x01"}, "Vostrand: unrecognized option `-\\x01'\n"},
      {"high byte", false, {"-\xE9"}, "Vostrand: unrecognized option `-\\xE9'\n"},
      {"-i last word", false, {"-k", "-i"}, "Vostrand: option `-i' requires an argument\n"},
      {"-o last word", false, {"-ko"}, "Vostrand: option `-o' requires an argument\n"},
      {"dos -m", true, {"-m2048"}, ""},
      {"dos -m without value", true, {"-m"}, "Vostrand: option `-m' requires an argument\n"},
      {"-o2:0", false, {"-o2:0"}, "Illegal -o2:0 key\n"},
      {"-o:5", false, {"-o:5"}, "Illegal -o:5 key\n"},
      {"-o2", false, {"-o2"}, "Illegal -o2 key\n"},
      {"-o2 :5", false, {"-o2", ":5"}, "Illegal -o2 key\n"},
      {"-o0:1", false, {"-o", "0:1"}, "Illegal -o0:1 key\n"},
      {"-o blank before colon", false, {"-o2 :5"}, "Illegal -o2 :5 key\n"},
      {"-o sign only", false, {"-o-:5"}, "Illegal -o-:5 key\n"},
      // A number beyond the field would wrap into another one: the cut, and with it the full
      // list, would be lost.
      {"-o zone beyond 32 bits", false, {"-o4294967297:202"}, "Illegal -o4294967297:202 key\n"},
      {"-o zone of 2^32", false, {"-o4294967296:1"}, "Illegal -o4294967296:1 key\n"},
      {"-o net below the signed field",
       false,
       {"-o1:-2147483649"},
       "Illegal -o1:-2147483649 key\n"},
      {"-o zone beyond 64 bits",
       false,
       {"-o99999999999999999999999:1"},
       "Illegal -o99999999999999999999999:1 key\n"},
      {"dos -o zone beyond 16 bits", true, {"-o65537:202"}, "Illegal -o65537:202 key\n"},
      {"dos -o net beyond 16 bits", true, {"-o1:65738"}, "Illegal -o1:65738 key\n"},
      {"dos -o net of 2^16", true, {"-o1:65536"}, "Illegal -o1:65536 key\n"},
      {"dos -o below the signed field", true, {"-o-32769:1"}, "Illegal -o-32769:1 key\n"},
      {"seventeenth -o", false, seventeen, "Illegal -o3:3 key\n"},
      {"list too long", false, {"ABCDEFGHI/X"}, "Illegal LIST/DIFF parameter\n"},
      {"no list", false, {"/X"}, "Illegal LIST/DIFF parameter\n"},
      {"no diff", false, {"X/"}, "Illegal LIST/DIFF parameter\n"},
      {"diff too long", false, {"X/ABCDEFGHI"}, "Illegal LIST/DIFF parameter\n"},
      {"two words", false, {"A/B", "C/D"}, "Illegal LIST/DIFF parameter\n"},
      {"two words with -c", false, {"-c", "A", "B"}, "Illegal LIST/DIFF parameter\n"},
      {"bad slash form with -c", false, {"-c", "/X"}, "Illegal LIST/DIFF parameter\n"},
      {"list without -c", false, {"MYLIST"}, "Illegal LIST/DIFF parameter\n"},
      {"-- -k", false, {"--", "-k"}, "Illegal LIST/DIFF parameter\n"},
      {"lone dash", false, {"-"}, "Illegal LIST/DIFF parameter\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setProfile(c.dos ? dosProfile() : os2Profile());
    Outcome o = parse(c.args);
    EXPECT_EQ(o.code, ExitCode::kUsage);
    // The message comes first, then the usage text of the profile in force; only a profile that
    // accepts -m lists it.
    EXPECT_EQ(o.err, c.message + (c.dos ? kDosUsage : kOs2Usage));
    // The banner is printed before scanning starts, so it appears even when the command line is
    // refused.
    EXPECT_EQ(o.out, std::string(profile().banner) + "\n\n");
  }
}

/// Runs the scanner to its end; returns the letters (and '?') it gave.
std::string scanAll(Argv& a, OptionScanner& scanner) {
  std::string letters;
  // Error reports are captured only to keep them out of the test log; here the returned '?' is
  // what counts.
  testing::internal::CaptureStderr();
  for (int c; (c = nextOption(scanner, a.argc(), a.argv(), "?m:khcaflsi:o:")) != -1;) {
    letters += static_cast<char>(c);
    // The value has to be read before the next call, which resets it to null. A missing argument
    // returns '?' instead of the letter, so no null value is appended.
    if (c == 'i' || c == 'o' || c == 'm') letters += std::string("=") + scanner.value + ",";
  }
  testing::internal::GetCapturedStderr();
  return letters;
}

TEST_F(Options, ScannerMovesNonOptionWordsBehindOptions) {
  struct Case {
    std::vector<std::string> words;
    std::string letters;
    std::vector<std::string> rest;  ///< words from the scanner's final index on
  };
  // Options and their values move forward together: the fourth case ends as -k -i X -ls a b c d. A
  // "--" is moved with the options and shields what follows, so -l stays a word in the fifth case.
  // As the value of -o, "--" ends nothing.
  const Case cases[] = {
      {{}, "", {}},
      {{"a", "b"}, "", {"a", "b"}},
      {{"-k", "-l"}, "kl", {}},
      {{"a", "-k", "b", "c", "-i", "X", "d", "-ls"}, "ki=X,ls", {"a", "b", "c", "d"}},
      {{"a", "-k", "--", "-l", "b"}, "k", {"a", "-l", "b"}},
      {{"--", "-l"}, "", {"-l"}},
      {{"-k", "--"}, "k", {}},
      {{"a", "-o", "--", "b"}, "o=--,", {"a", "b"}},
      {{"-", "-x", "b"}, "?", {"-", "b"}},
      {{"-ix", "y"}, "i=x,", {"y"}},
  };
  for (const auto& c : cases) {
    Argv a(c.words);
    SCOPED_TRACE(testing::PrintToString(c.words));
    // Each case needs a new scanner, as index 0 is what makes nextOption set up its state.
    OptionScanner scanner;
    EXPECT_EQ(scanAll(a, scanner), c.letters);
    std::vector<std::string> rest;
    // The scanner permutes the pointers, not the strings, so the new order is visible through
    // argv() while store keeps the old one.
    for (int i = scanner.index; i < a.argc(); ++i) rest.push_back(a.argv()[i]);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST_F(Options, ScannerReturnsHighLettersUnsigned) {
  Argv a({"-\xE9"});
  OptionScanner scanner;
  testing::internal::CaptureStderr();
  // Where char is signed, the byte would come back as -23 without the unsigned conversion, and a
  // byte 0xFF would be mistaken for the end mark -1.
  EXPECT_EQ(nextOption(scanner, a.argc(), a.argv(), "\xE9"), 0xE9);
  testing::internal::GetCapturedStderr();
}

/// Refuses every allocation.
class NoMemoryEnv : public Env {
 public:
  // Makes exchange fail at its request for scratch space, the only memory the scanner asks of Env.
  void* allocate(size_t) override { return nullptr; }
};

TEST_F(Options, ScannerWithoutScratchMemoryEndsWithCode1) {
  NoMemoryEnv noMemory;
  Env* previous = setEnv(&noMemory);
  // This order forces a swap: -k and -l are returned normally, and the third call has to move
  // "word" behind -l, which needs the scratch array.
  Argv a({"-k", "word", "-l"});
  OptionScanner scanner;
  std::optional<ExitCode> code;
  testing::internal::CaptureStderr();
  try {
    while (nextOption(scanner, a.argc(), a.argv(), "?m:khcaflsi:o:") != -1) {
    }
  } catch (const RunExit& e) {
    code = e.code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  // The environment is put back before the checks and on both paths, since noMemory is a local
  // object that must not stay installed after the test.
  setEnv(previous);
  EXPECT_EQ(code, ExitCode::kNothingChanged);
  EXPECT_EQ(err, "Vostrand: low memory\n");
}

// Negative numbers compare as large unsigned ones, and how large depends on the profile's width.
TEST_F(Options, CompareCutPairsIsUnsignedAtTheProfileWidth) {
  EXPECT_EQ(compareCutPairs({1, 5}, {2, 1}), -1);
  EXPECT_EQ(compareCutPairs({2, 1}, {1, 5}), 1);
  EXPECT_EQ(compareCutPairs({2, 7}, {2, 7}), 0);
  // With equal zones the net decides: -1 counts as 4294967295, above 7.
  EXPECT_EQ(compareCutPairs({2, -1}, {2, 7}), 1);
  EXPECT_EQ(compareCutPairs({-1, 1}, {0x7FFFFFFF, 1}), 1);
  setProfile(dosProfile());
  // The width is now 16 bits, so -1 counts as 65535 against 32767.
  EXPECT_EQ(compareCutPairs({-1, 1}, {0x7FFF, 1}), 1);
  // The closest pair across the sign: -32768 counts as 32768, just one above 32767.
  EXPECT_EQ(compareCutPairs({3, -32768}, {3, 32767}), 1);
}

}  // namespace
}  // namespace vostrand
