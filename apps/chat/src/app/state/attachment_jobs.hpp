#pragma once
// What the attachment folder listing and the import threads hand back to the app object.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace app {

struct FolderEntry {
    std::filesystem::path path;
    std::string name;
    std::uint64_t size = 0;
    bool is_video = false;
    bool operator==(const FolderEntry&) const = default;
};

struct PickerReply {
    std::uint64_t request_id = 0;
    std::variant<std::vector<FolderEntry>, std::string> result;  // a listing or an error text
    bool operator==(const PickerReply&) const = default;
};

struct ImportedFile {
    std::string name;
    std::string blob;  // the blob store's key
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool is_video = false;
    bool operator==(const ImportedFile&) const = default;
};

struct ImportReply {
    std::uint64_t request_id = 0;
    std::variant<ImportedFile, std::string> result;  // the file or an error text
    bool operator==(const ImportReply&) const = default;
};

// The import in flight: where the file goes, who sends it, and its request id.
struct PendingImport {
    std::string channel;
    std::string author;
    std::uint64_t request_id = 0;
    bool operator==(const PendingImport&) const = default;
};

// Both job channels hold at most this many replies; a job whose reply does not fit drops it.
inline constexpr std::size_t kJobChannelCapacity = 16;

}  // namespace app
