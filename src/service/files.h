// Whole files as the service reads and writes them, never through a link: its state, its
// copies of lists, the records its children hand back.
#pragma once

#include <cstddef>
#include <string>

namespace vostrand {

/// Writes the n bytes at `data` to `fd`, going on after short writes; false with errno set
/// (ENOSPC for a write that took nothing).
bool writeAll(int fd, const char* data, size_t n);
/// Appends what `fd` holds from its offset on to `out`; false with errno set when a read
/// fails (what came before it stays in `out`).
bool readAll(int fd, std::string& out);

/// Writes a file whole: a temporary name in its folder, synced, then renamed. The reason of
/// a failure in `why`.
bool writeWhole(const std::string& path, const std::string& data, unsigned mode, std::string& why);
/// A file's bytes; false when it cannot be read.
bool readWhole(const std::string& path, std::string& out);
/// Copies an ordinary file (never through a link) to `to`, synced; the reason in `why`.
bool copyFile(const std::string& from, const std::string& to, unsigned mode, std::string& why);

}  // namespace vostrand
