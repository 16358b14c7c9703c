// Reading the history by position and hash, and a change's header without applying it.

#include "crdt/document.hpp"
#include "impl.hpp"

namespace crdt {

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
    auto bytes = impl_->changes[*at].bytes;
    return Bytes(bytes.begin(), bytes.end());
}

std::size_t Document::waiting_count() const {
    return impl_->waiting.size();
}

Result<ChangeInfo> inspect_change(std::span<const std::uint8_t> bytes) {
    TRY_ASSIGN(auto header, detail::decode_change_header(bytes));
    ChangeInfo info;
    info.hash = detail::sha256(bytes);
    info.actor = std::move(header.actor);
    info.deps = std::move(header.deps);
    return info;
}

}  // namespace crdt
