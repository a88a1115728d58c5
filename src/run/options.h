// The command line: the banner, the option scanner and the LIST/DIFF parameter.
#pragma once

#include <string>

#include "run/settings.h"

namespace vostrand {

/// Scanner state kept between calls of nextOption.
struct OptionScanner {
  int index = 0;                ///< next word to examine
  const char* value = nullptr;  ///< value of the last option that takes one
  int groupPos = 0;             ///< position inside a word of grouped letters (0: none)
  int skipFirst = -1;           ///< first index of the block of skipped non-option words
  int skipLast = -1;            ///< one past its last index
};

/// The name shown where a message names the program: the banner's first word.
std::string programName();

/// The next option letter, '?' for an error (already reported), or -1 when none remain;
/// then scanner.index designates the first non-option word. Permutes argv.
int nextOption(OptionScanner& scanner, int argc, char** argv, const char* optionString);

/// Prints the banner and returns the settings of a valid command line; otherwise ends the
/// run after the usage text.
RunSettings parseCommandLine(int argc, char** argv);
/// The same without the banner, for a caller that runs the program's work under its own
/// report (the update service).
RunSettings readCommandLine(int argc, char** argv);

/// Writes the usage text to the error stream and ends the run with exit code 8.
[[noreturn]] void printUsage(const std::string& name);

/// Takes a LIST/DIFF parameter apart: true, with both base names as written, when each is 1
/// to 8 characters long; false when the word is no such parameter.
bool splitListDiff(const std::string& word, std::string& listBase, std::string& diffBase);

/// -1, 0 or 1 by zone, then net, unsigned at the profile's width.
int compareCutPairs(const CutPair& a, const CutPair& b);

/// The -i value as a folder prefix: a '/' is appended unless it is empty or already ends
/// in '/' or '\\'. Ends the run with exit code 9 when the copy cannot be made.
std::string normaliseDiffDir(const std::string& text);

}  // namespace vostrand
