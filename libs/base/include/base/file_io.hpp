#pragma once
// Whole-file reads and writes on descriptors, and files put in place so that a crash leaves
// either the old content or the new one, never a mix.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace base {

// Writes every byte, resuming after short writes and signals. False with errno set on failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes);
// Reads until `out` is full or the file ends; the count read, or nullopt with errno set.
std::optional<std::size_t> read_full(int fd, std::span<std::uint8_t> out);
// Appends everything up to the end of the file to `out`. False with errno set on failure.
bool read_to_end(int fd, std::vector<std::uint8_t>& out);

// Makes the names in `dir` (a rename, a new link) survive a crash.
Result<void> sync_directory(const std::filesystem::path& dir);

struct AtomicWrite {
    // Empty: a fresh name beside the file, created exclusively. A fixed name suits a writer that
    // holds a lock on the directory, so that a crash leaves no stray temporary behind.
    std::filesystem::path temp;
    // Link instead of rename: a file that is already there wins, as when two processes race to
    // create the same key.
    bool keep_existing = false;
};

// Writes `bytes` to a temporary file of mode 0600, syncs it and moves it to `path`; the
// temporary is gone afterwards either way. The caller syncs the directory (sync_directory)
// once the new name must survive a crash.
Result<void> write_file_atomic(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes, const AtomicWrite& how = {});

}  // namespace base
