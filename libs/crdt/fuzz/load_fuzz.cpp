// Bytes from a file or a peer: loading, incremental loading and applying them as a change must
// fail cleanly or give a document that saves and loads back to the same content.

#include <cstdint>
#include <cstdlib>

#include "crdt/document.hpp"
#include "crdt/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto doc = crdt::Document::load(bytes); doc.ok()) {
        auto json = crdt::to_json(*doc);
        auto again = crdt::Document::load(doc->save());
        if (!again.ok() || crdt::to_json(*again) != json) std::abort();
    }
    crdt::Document d(crdt::ActorId(16, 7));
    (void)d.load_incremental(bytes);
    (void)d.apply_changes({crdt::Bytes(bytes.begin(), bytes.end())});
    (void)crdt::to_json(d);
    return 0;
}
