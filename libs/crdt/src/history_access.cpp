// Reading the history by position and hash, and a change's header without applying it.

#include <cstdlib>

#include "crdt/document.hpp"
#include "impl.hpp"

namespace crdt {

namespace detail {

// A record with its own data counts `body_offset` from the start of the change; one from the
// loaded snapshot counts it from the start of the payload. In the latter case the view may point
// into `loaded_payload` and is good only until end_history_read() frees it.
std::span<const std::uint8_t> State::body_of(std::uint32_t i) {
    const ChangeRec& c = changes[i];
    if (c.data) return c.bytes().subspan(c.body_offset);
    std::span<const std::uint8_t> payload = loaded.packed;
    if (loaded.deflated) {
        // It inflated once at load, read as load read it (its checksum unread, the hashes
        // checked): failing now is running out of memory.
        if (loaded_payload.empty() &&
            !inflate(loaded.packed, loaded.raw_size, loaded_payload, false).ok())
            std::abort();
        payload = loaded_payload;
        // Noted even when the payload was already inflated, so that the end of this call keeps it
        // for the next.
        payload_read = true;
    }
    return payload.subspan(c.body_offset, c.size);
}

// Changes with their own data are copied out as they are. For one from the snapshot the header is
// written anew from the record, with indices turned back into hashes and actor ids, and the stored
// body is appended unchanged.
Bytes State::encoded(std::uint32_t i) {
    const ChangeRec& c = changes[i];
    if (c.data) return Bytes(c.data, c.data + c.size);
    std::vector<ChangeHash> deps;
    deps.reserve(c.ndeps);
    for (auto d : c.deps()) deps.push_back(changes[d].hash);
    std::vector<const ActorId*> extras;
    for (auto e : c.extras()) extras.push_back(&actors[e]);
    auto body = body_of(i);
    Bytes out;
    out.reserve(body.size() + 64 + 32 * deps.size());
    Writer w(out);
    write_change_header(w, actors[c.actor], c.seq, c.start_op, c.time, deps, extras);
    w.raw(body.data(), body.size());
    return out;
}

void State::end_history_read(bool now) {
    if (now || !payload_read) loaded_payload = Bytes();
    payload_read = false;
}

}  // namespace detail

// Pending writes are committed first, so they appear as the last change. A `first` at or beyond
// the end gives an empty result.
std::vector<ChangeHash> Document::change_hashes_from(std::size_t first) {
    commit();
    std::vector<ChangeHash> out;
    auto& changes = impl_->changes;
    for (std::size_t i = first; i < changes.size(); ++i) out.push_back(changes[i].hash);
    return out;
}

bool Document::has_change(const ChangeHash& hash) {
    commit();
    return impl_->find_change(hash).has_value();
}

std::optional<Bytes> Document::change_bytes(const ChangeHash& hash) {
    commit();
    auto at = impl_->find_change(hash);
    if (!at) return std::nullopt;
    Bytes out = impl_->encoded(*at);
    // Comes after encoded(), which returns its own copy, so freeing the inflated snapshot cannot
    // affect `out`.
    impl_->end_history_read();
    return out;
}

std::size_t Document::waiting_count() const {
    return impl_->waiting.size();
}

// Only the header is decoded; the operations in the body are not checked. The hash covers all the
// bytes given, body included.
Result<ChangeInfo> inspect_change(std::span<const std::uint8_t> bytes) {
    TRY_ASSIGN(auto header, detail::decode_change_header(bytes));
    ChangeInfo info;
    info.hash = detail::sha256(bytes);
    info.actor = std::move(header.actor);
    info.deps = std::move(header.deps);
    return info;
}

}  // namespace crdt
