#pragma once
// The device's own drafts: unsent text belongs to one person on one device, so it is kept in a
// document of its own beside the workspace document and never synced. Keys are those of the
// composers (a channel id, or a thread's key).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "crdt/document.hpp"
#include "pelk_ui/persist.hpp"

namespace doc {

inline constexpr std::string_view kLocalDir = "local";
inline constexpr std::string_view kDraftsFile = "drafts.pelkdoc";
// The drafts' file: a directory of its own, because each stored document holds its
// directory's lock.
std::filesystem::path local_drafts_path(const std::filesystem::path& data_dir);

class LocalDrafts {
  public:
    // Kept in memory only (tests, screenshots).
    LocalDrafts();
    // Kept durable in the data directory, flushed like the workspace document: every change
    // is synced to the file before the call that made it returns.
    // Read-only: what is stored is read, and nothing is written (no directory, no lock).
    static base::Result<LocalDrafts> open(const std::filesystem::path& data_dir,
                                          bool read_only = false);

    std::string read(std::string_view key) const;
    void write(std::string_view key, std::string_view text);
    void clear(std::string_view key) { write(key, ""); }

    // Moves the drafts that older versions kept in the shared document here, once per device:
    // they leave the shared document, and a draft already kept here is not replaced. True
    // when the shared document changed.
    bool take_from_shared(crdt::Document& shared);

  private:
    explicit LocalDrafts(std::unique_ptr<pelk_ui::persist::DocStore> store);
    void flush();
    std::unique_ptr<pelk_ui::persist::DocStore> store_;
};

}  // namespace doc
