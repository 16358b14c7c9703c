/*
 * Keeps composer drafts in a document store of their own, either in memory or opened from a file.
 * Reads go straight to the stored document, while a write that changes something is committed and
 * flushed before it returns. Drafts still held by a shared document are moved over once, guarded
 * by a flag in the local document.
 */
#include "doc/local_drafts.hpp"

#include <cstdio>

#include "doc/access.hpp"
#include "doc/keys.hpp"

namespace doc {
namespace {

// Set once the shared document's drafts were moved here.
constexpr std::string_view MOVED_FROM_SHARED = "moved_from_shared";

}  // namespace

std::filesystem::path local_drafts_path(const std::filesystem::path& data_dir) {
    return data_dir / kLocalDir / kDraftsFile;
}

LocalDrafts::LocalDrafts() : store_(std::move(pelk_ui::persist::open({}, {})).value()) {}

LocalDrafts::LocalDrafts(std::unique_ptr<pelk_ui::persist::DocStore> store)
    : store_(std::move(store)) {}

base::Result<LocalDrafts> LocalDrafts::open(const std::filesystem::path& data_dir, bool read_only) {
    TRY_ASSIGN(auto store, pelk_ui::persist::open_migrating({.read_only = read_only}, {},
                                                            local_drafts_path(data_dir)));
    return LocalDrafts(std::move(store));
}

std::string LocalDrafts::read(std::string_view key) const {
    return read_draft(store_->doc(), key);
}

void LocalDrafts::write(std::string_view key, std::string_view text) {
    crdt::Document& doc = store_->doc();
    // Writing the text already held costs no commit and no flush; clearing a key that reads as
    // empty ends here too.
    if (read_draft(doc, key) == text) return;
    write_draft(doc, key, text);
    flush();
}

bool LocalDrafts::take_from_shared(crdt::Document& shared) {
    crdt::Document& local = store_->doc();
    if (get_bool(local, ROOT, MOVED_FROM_SHARED).value_or(false)) return false;
    auto drafts = get_map(shared, ROOT, keys::DRAFTS);
    if (drafts) {
        for (const auto& key : map_keys(shared, *drafts)) {
            auto text = get_text(shared, *drafts, key).value_or("");
            // A local draft wins over the shared one under the same key, and empty shared texts
            // are not copied.
            if (!text.empty() && read_draft(local, key).empty()) write_draft(local, key, text);
        }
    }
    // Set even when the shared document has no drafts map, so later calls return at the first
    // check.
    put_bool(local, ROOT, MOVED_FROM_SHARED, true);
    // Kept here first: a crash between the two writes keeps both copies, never neither.
    flush();
    if (!drafts) return false;
    remove_key(shared, ROOT, keys::DRAFTS);
    shared.commit();
    return true;
}

void LocalDrafts::flush() {
    store_->doc().commit();
    auto flushed = store_->flush();
    // A failed save is only reported on stderr; callers of write are not told of it.
    if (!flushed.ok())
        std::fprintf(stderr, "warning: saving the drafts: %s\n", flushed.message().c_str());
}

}  // namespace doc
