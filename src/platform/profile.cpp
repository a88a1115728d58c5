#include "platform/profile.h"

namespace vostrand {

namespace {

// Each row names an unpacker for this host that extracts the one named member into the
// current folder. Rows, signatures, order and kind names are those of the original tables.
// unzip takes its member names as patterns and ends with 1 for "warnings, but done"; 7zz
// and arj take "--" as the end of their switches; arc takes every word after the archive
// as a name.
constexpr MemberRule kPlain = MemberRule::kPlain;
constexpr MemberRule kEnd = MemberRule::kEndOfOptions;
constexpr MemberRule kEscaped = MemberRule::kEscaped;

constexpr ArchiverEntry kOs2Archivers[] = {
    {"ZIP", 'Z', 0, 4, {0x50, 0x4B, 0x03, 0x04}, "unzip", " -o -C", kEscaped, 1},
    {"LZH", 'L', 2, 3, {0x2D, 0x6C, 0x68, 0}, "7zz", " e -y -ssc- -spd -tlzh", kEnd, 0},
    {"ARJ", 'J', 0, 2, {0x60, 0xEA, 0, 0}, "arj", " e -y", kEnd, 0},
};

constexpr ArchiverEntry kDosArchivers[] = {
    {"ARC", 'A', 0, 1, {0x1A, 0, 0, 0}, "arc", " x", kPlain, 0},
    {"PAK", 'P', -2, 1, {0xFE, 0, 0, 0}, "pak", " e /wn", kPlain, 0},
    {"ZIP", 'Z', 0, 4, {0x50, 0x4B, 0x03, 0x04}, "unzip", " -o -C", kEscaped, 1},
    {"LZH", 'L', 2, 3, {0x2D, 0x6C, 0x68, 0}, "7zz", " e -y -ssc- -spd -tlzh", kEnd, 0},
    {"ZOO", 'O', 0, 3, {0x5A, 0x4F, 0x4F, 0}, "zoo", " e:O", kPlain, 0},
    {"LIM", '?', 0, 3, {0x4C, 0x4D, 0x1A, 0}, "limit", " e -y", kPlain, 0},
    {"HPK", '?', 0, 4, {0x48, 0x50, 0x41, 0x4B}, "hpack", " x -OA", kPlain, 0},
    {"SQZ", '?', 0, 4, {0x48, 0x4C, 0x53, 0x51}, "sqz", " e -o1", kPlain, 0},
    {"ARJ", 'J', 0, 2, {0x60, 0xEA, 0, 0}, "arj", " e -y", kEnd, 0},
};

const Profile kOs2{
    "os2",
    "Vostrand for OS/2 -- Zestral St.Louis Nodelist Editor -- Version 1.4",
    "Usage:\t%s [-acfkls] [-iPATH] [-mKB] {-oZ:N} [LISTNAME/DIFFNAME]\n",
    true,
    32,
    kOs2Archivers,
    "sh",
    true,
    false,
    false,
    false,
    0,
};

const Profile kDos{
    "dos",
    "Vostrand -- Zestral St.Louis Nodelist Editor -- Version 1.4",
    "Usage:\t%s [-acfkls] [-iPATH] {-oZ:N} [LISTNAME/DIFFNAME]\n",
    false,
    16,
    kDosArchivers,
    "COMMAND.COM",
    false,
    true,
    true,
    true,
    128,
};

const Profile* active = &kOs2;

}  // namespace

const Profile& os2Profile() { return kOs2; }
const Profile& dosProfile() { return kDos; }
const Profile& profile() { return *active; }
void setProfile(const Profile& p) { active = &p; }

int64_t wrapSigned(int64_t v) {
  return active->intBits == 16 ? static_cast<int64_t>(static_cast<int16_t>(v))
                               : static_cast<int64_t>(static_cast<int32_t>(v));
}

uint64_t wrapUnsigned(int64_t v) {
  return active->intBits == 16 ? static_cast<uint64_t>(static_cast<uint16_t>(v))
                               : static_cast<uint64_t>(static_cast<uint32_t>(v));
}

}  // namespace vostrand
