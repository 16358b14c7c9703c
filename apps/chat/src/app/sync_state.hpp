#pragma once
// The app object's SyncState record (ChatApp.upkeep): the fields, who sets them and when.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/search/search_index.hpp"
#include "app/state/list_changes.hpp"
#include "app/state/reload_key.hpp"
#include "crdt/document.hpp"
#include "doc/identity.hpp"
#include "doc/message_cache.hpp"
#include "pelk_ui/image_store.hpp"

namespace app {

// Which object holds one root part of the document, and when anything in it last changed.
struct SectionStamp {
    std::optional<crdt::ObjId> object;
    std::uint64_t changed = 0;
    bool operator==(const SectionStamp&) const = default;
};

// Sync's own bookkeeping: how this app object runs, the one-time upkeep of the document, what
// the last read was made from and the caches it fills. Changed only by sync and the reload
// (app/sync.cpp); the lookups and the search provider read the caches.
struct SyncState {
    bool normal_running = false;
    bool starter_seed = false;
    bool demo_attachments_migrated = false;
    bool shared_drafts_moved = false;
    // Decoded pictures by address, asked for by the painters.
    std::unique_ptr<pelk_ui::image_store::ImageStore> image_store;
    // The blob store's count of stored blobs when sync last looked (pictures found missing are
    // asked for again when it grows).
    std::uint64_t blobs_stored_seen = 0;
    // What the last read was made from (reload_from_doc skips an identical one), and the
    // stamps of the document's parts it read, so that a change elsewhere (a draft) reads nothing.
    std::optional<ReloadKey> last_reload;
    std::vector<SectionStamp> last_sections;
    // Every channel's messages as last read; the open channel's are lent out as
    // ChatApp.messages (sync sets both, the views read them).
    doc::MessageCache message_cache;
    // The channel whose messages ChatApp.messages holds.
    std::string messages_channel;
    // ChatApp.messages holds the open channel's newest messages alone: the first read of a
    // long channel, for the first frame; the next frame reads the whole list.
    bool messages_partial = false;
    MessageListChanges message_changes;
    // The search catalogue and what it still has to be told: noted by every read of the
    // lists, handed over at the end of sync.
    ChatSearchIndex search_index;
};

}  // namespace app
