#pragma once
// The key of one read of the document, kept by sync (app/sync_state.hpp) and compared by the
// lookups' message index and the conversation's row cache.

#include <cstdint>
#include <string>
#include <vector>

#include "doc/identity.hpp"

namespace app {

// What the last read of the document was made from; an equal key means an equal read.
struct ReloadKey {
    std::uint64_t instance = 0;  // crdt::Document::instance
    std::uint64_t revision = 0;  // crdt::Document::revision
    std::string current_workspace;
    std::string context_workspace;
    std::string current_channel;
    doc::LocalIdentity identity;
    std::vector<std::string> former_self_ids;
    bool operator==(const ReloadKey&) const = default;
};

}  // namespace app
