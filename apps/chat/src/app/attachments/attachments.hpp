#pragma once
// Files attached from one folder of the machine: the folder, the classification of file names,
// the listing shown in the attachment panel and the import of one file into the blob store.
// Listing and import run on short-lived threads that own their inputs and answer over the
// app object's job channels; they never touch the app object.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/attachment_files.hpp"
#include "app/state/attachment_jobs.hpp"
#include "base/bounded_queue.hpp"
#include "base/result.hpp"

namespace app {

class ChatApp;

// Imports are refused from their metadata above this size (the blob store's largest blob).
inline constexpr std::uint64_t kMaxAttachmentBytes = 32ull * 1024 * 1024;
// A listing reads at most this many entries and the panel keeps the first kListingShown.
inline constexpr std::size_t kListingReadLimit = 200;
inline constexpr std::size_t kListingShown = 60;

// A blob key (64 hexadecimal digits) or one of the two built-in pictures, and the permission to
// read. Anything else is refused without asking the permission context.
bool can_view_image_source(const ChatApp& app, std::string_view reference);

// The folder's files (and those of its direct subfolders), sorted by lower-cased name, at most
// kListingShown. Links that lead out of the folder are left out.
std::vector<FolderEntry> list_attachment_folder(const std::filesystem::path& folder);

// Reads the file at `path`, which must resolve inside `folder`, and stores it in the process-wide
// blob store. Errors are the texts the attachment panel shows after "Attachment import failed: ".
base::Result<ImportedFile> import_attachment_file(const std::filesystem::path& folder,
                                                  const std::filesystem::path& path);

// Thread bodies: each sends one reply; a reply that does not fit the channel is dropped.
void list_attachment_folder_thread(base::BoundedQueue<PickerReply> sender,
                                   std::filesystem::path folder, std::uint64_t request_id);
void import_attachment_thread(base::BoundedQueue<ImportReply> sender, std::filesystem::path folder,
                              std::filesystem::path path, std::uint64_t request_id);

// Starts the listing of attachment_root_dir() on its own thread; false when no thread could be
// started (nothing will answer).
bool start_folder_listing(base::BoundedQueue<PickerReply> sender, std::uint64_t request_id);

}  // namespace app
