#pragma once
// The document store: one CRDT document, in memory or kept durable in a file of the data
// directory as a snapshot followed by an append-only log of checksummed change records.

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "crdt/document.hpp"

namespace pelk_ui::persist {

// What the runtime hands the store opener; kept opaque to the chat.
struct StoreOptions {
    bool read_only = false;  // --dump-doc, --read-only: load only, never write, take no lock
};
struct StoreHooks {};

class DocStore {
  public:
    virtual ~DocStore() = default;
    virtual crdt::Document& doc() = 0;
    // Appends the changes made since the last flush as one record and syncs the file before
    // it returns; compacts the file when compaction_due().
    // Nothing to do (and success) for an in-memory store or an unchanged document.
    virtual base::Result<void> flush() = 0;
    // As flush, but a compaction that is due is left to a later compact(): a reply that waits
    // for the append goes out before the file is rewritten.
    virtual base::Result<void> flush_append_only() { return flush(); }
    // Whether the log has outgrown the snapshot enough for compact() to be worth its cost: past
    // twice the snapshot and past 64 KiB.
    virtual bool compaction_due() const { return false; }
    // Rewrites the file as one snapshot (temporary file, sync, rename, sync the directory).
    virtual base::Result<void> compact() = 0;
    // The file behind the store; empty for an in-memory store.
    virtual std::filesystem::path path() const = 0;
    // What opening found wrong with the file (damage kept aside, an unreadable file), for the
    // window to show; empty when nothing.
    virtual std::string warning() const { return {}; }
};

// An in-memory document.
base::Result<std::unique_ptr<DocStore>> open(const StoreOptions& options, const StoreHooks& hooks);

// Creates the directory (mode 0700), takes the one-process lock of the data directory (a second
// instance fails with a message naming the directory), loads the file when it exists, else starts
// empty. An older format is read and rewritten; a change record cut short at the very end (an
// interrupted append) is dropped; any other damage keeps what precedes it, copies the whole
// file to "<name>.damaged-<unix time>" and sets the warning (also on stderr); an unreadable file
// is moved there. A file that is a symbolic link is written through to its target. Read-only:
// no directory is made, no lock taken and nothing written.
base::Result<std::unique_ptr<DocStore>> open_migrating(const StoreOptions& options,
                                                       const StoreHooks& hooks,
                                                       const std::filesystem::path& path);

}  // namespace pelk_ui::persist

namespace pelk_ui::doc {

// Brings the Text object to `content` with one splice over the part that differs (common prefix
// and suffix in code points); nothing when equal.
base::Result<void> splice_text_diffed(crdt::Document& doc, crdt::ObjId text,
                                      std::string_view content);

}  // namespace pelk_ui::doc
