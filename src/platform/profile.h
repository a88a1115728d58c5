// The two builds of the program differ only in what this record and its functions hold.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vostrand {

/// How a member name reaches an unpacker as a name even when it begins with '-' or holds
/// characters the unpacker would take for a wildcard.
enum class MemberRule : uint8_t {
  kPlain,         ///< as it is: the unpacker takes no word after the archive for an option
  kEndOfOptions,  ///< "--", the unpacker's end-of-options mark, follows the switches
  kEscaped,       ///< a backslash before a leading '-' and before each of \ * ? [ ]
};

/// One known archive kind: how to recognise it and which unpacker extracts a member.
struct ArchiverEntry {
  char kindName[4];   ///< three letters and a NUL, shown as "Un%sing"
  char extLetter;     ///< customary extension letter, or '?'; recognition never reads it
  int32_t sigOffset;  ///< from the start when >= 0, from the end when negative
  uint8_t sigLength;  ///< 1..4
  uint8_t signature[4];
  const char* unpackerName;      ///< searched in the current folder and along PATH
  const char* unpackerSwitches;  ///< begins with a blank
  MemberRule memberRule;
  /// A status the unpacker gives for "warnings, but done", accepted when the member is
  /// there as an ordinary file; 0 for none.
  uint8_t warningStatus;
};

/// Everything that differs between the 32-bit and the 16-bit build.
struct Profile {
  const char* name;          ///< "os2" or "dos", for tests and diagnostics
  const char* banner;        ///< first line printed by every run
  const char* usageLine;     ///< printf format with %s for the program name
  bool acceptsMemoryOption;  ///< -m is an option, not a usage error
  int intBits;               ///< width of counts, numbers and table fields: 32 or 16
  std::span<const ArchiverEntry> archivers;
  /// Command processor used when COMSPEC is unset, and whether it is searched along PATH.
  const char* defaultShell;
  bool searchShell;
  /// deleteFile first makes a read-only file writable (the DOS attribute reset).
  bool deleteClearsReadOnly;
  /// Buffer sizing of one pass: false for the 32-bit rule (a -m budget), true for the
  /// 16-bit rule (what the heap can still give).
  bool sizesFromFreeMemory;
  /// Commands run the 16-bit way: the current folder is noted and restored around them,
  /// their memory is swapped out, and statuses carry the termination kind.
  bool dosCommands;
  /// A line-file buffer of this many 512-byte units or more is refused outright (0: no limit).
  int bufferUnitLimit;
};

const Profile& os2Profile();
const Profile& dosProfile();

/// The profile of this run; the program entry chooses it, tests may switch it.
const Profile& profile();
void setProfile(const Profile& p);

/// Truncates a value to the profile's integer width, as a signed number.
int64_t wrapSigned(int64_t v);
/// Truncates a value to the profile's integer width, as an unsigned number.
uint64_t wrapUnsigned(int64_t v);

}  // namespace vostrand
