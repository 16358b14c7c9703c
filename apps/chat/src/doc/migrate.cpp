// The one-time rewrite of demo attachments that older versions stored under "path".

#include "doc/keys.hpp"
#include "doc/seed.hpp"

namespace doc {
namespace {

// Bounds keep the first sync of a large document cheap; later runs pick up the rest.
constexpr std::size_t kMaxChannels = 256;
// Counts list elements over the channels together, not per channel, and includes those that turn
// out to need no rewrite.
constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kMaxRewrites = 32;
constexpr std::size_t kMaxPathBytes = 256;
constexpr std::string_view kDemoScheme = "pelk-demo://";

}  // namespace

// Works in two passes: the first only reads and collects attachment maps, the second moves "path"
// to "blob". A rewritten attachment has a non-empty "blob" and is passed over next time, so
// running this again is harmless. With 40 candidates among the examined entries, 32 are rewritten
// now and 8 on the next run. Until then attachment_from falls back to "path" when reading.
void migrate_demo_paths(crdt::Document& doc) {
    auto messages = get_map(doc, ROOT, keys::MESSAGES);
    if (!messages) return;
    std::vector<ObjId> candidates;
    std::size_t examined = 0;
    std::size_t channels = 0;
    for (const std::string& channel : map_keys(doc, *messages)) {
        if (channels++ >= kMaxChannels || examined >= kMaxEntries) break;
        auto list = get_list(doc, *messages, channel);
        if (!list) continue;
        std::size_t length = list_length(doc, *list);
        for (std::size_t i = 0; i < length && examined < kMaxEntries; ++i, ++examined) {
            auto message = list_map_at(doc, *list, i);
            if (!message) continue;
            auto attachment = get_map(doc, *message, "attachment");
            if (!attachment) continue;
            if (!get_string(doc, *attachment, "blob").value_or("").empty()) continue;
            auto path = get_string(doc, *attachment, "path");
            // Other paths are left alone, as are overlong ones; the length is checked before the
            // prefix.
            if (!path || path->size() > kMaxPathBytes || !path->starts_with(kDemoScheme)) continue;
            candidates.push_back(*attachment);
        }
    }
    if (candidates.size() > kMaxRewrites) candidates.resize(kMaxRewrites);
    for (ObjId attachment : candidates) {
        auto path = get_string(doc, attachment, "path");
        if (!path) continue;
        put_string(doc, attachment, "blob", *path);
        remove_key(doc, attachment, "path");
    }
}

}  // namespace doc
