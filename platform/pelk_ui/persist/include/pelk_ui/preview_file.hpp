#pragma once
// A preview kept beside a stored document: a small document that a first frame can be drawn
// from while the stored one loads. It is stamped with the identity of the document file it was
// taken from and counts only while that file is exactly as stamped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace pelk_ui::persist {

// Which file, and which state of it: any write or replacement changes one of these.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file a path leads to (links followed).
base::Result<FileStamp> stamp_of(const std::filesystem::path& file);

// Writes the preview of `document`'s current state: its stamp and `payload` (a saved
// document), through a temporary file of mode 0600 renamed into place. The caller holds the
// document's lock, so that the file cannot change between the stamp and the rename.
base::Result<void> write_preview(const std::filesystem::path& preview,
                                 const std::filesystem::path& document,
                                 std::span<const std::uint8_t> payload);

struct PreviewCheck {
    enum class Status : std::uint8_t { Usable, Missing, Stale, OtherVersion, Damaged };
    Status status = Status::Missing;
    std::vector<std::uint8_t> payload;  // the saved preview document, when usable
    std::string why;                    // what is wrong with a damaged one
};

// Whether the preview stands for the document file as it is now. Cheap (a stat and a small
// read), so it is made before anything may write the document.
PreviewCheck check_preview(const std::filesystem::path& preview,
                           const std::filesystem::path& document);

}  // namespace pelk_ui::persist
