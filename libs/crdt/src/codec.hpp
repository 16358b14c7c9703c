#pragma once
// The binary forms: one change (the bytes that are hashed and replicated), the snapshot of a
// whole document and the incremental blob of changes.

#include <cstdint>
#include <span>
#include <vector>

#include "bytes_io.hpp"
#include "model.hpp"

namespace crdt::detail {

inline constexpr std::uint8_t kChangeFormat = 1;
inline constexpr std::uint8_t kSnapshotVersion = 1;

struct ChangeHeader {
    ActorId actor;
    std::uint64_t seq = 0;
    std::uint64_t start_op = 0;
    std::int64_t time = 0;
    std::vector<ChangeHash> deps;
    std::vector<ActorId> extras;  // other actors the operations name, in order of first use
    std::size_t body_offset = 0;
};

struct EncodedChange {
    Bytes bytes;
    std::size_t body_offset = 0;
    std::vector<std::uint32_t> extras;  // document actor indices of the header's extras
};

// `c.deps` must be sorted; actor fields index `actors`. The operations are `ops` (c.ops is
// not read), so that callers can keep their buffers.
EncodedChange encode_change(const Change& c, std::span<const Op> ops, const std::vector<ActorId>& actors);
// The header of a change with a body copied from elsewhere (snapshot load).
void write_change_header(Writer& w, const ActorId& actor, std::uint64_t seq, std::uint64_t start_op,
                         std::int64_t time, const std::vector<ChangeHash>& deps,
                         const std::vector<const ActorId*>& extras);

Result<ChangeHeader> decode_change_header(std::span<const std::uint8_t> bytes);
// `to_doc[i]` is the document index of the change's local actor i (0: author, then extras).
// Decodes into `ops` (cleared first; its capacity is reused across changes).
Result<void> decode_change_body(std::span<const std::uint8_t> body, const std::vector<std::uint32_t>& to_doc,
                                std::uint64_t start_op, std::vector<Op>& ops);

ChangeHash sha256(std::span<const std::uint8_t> bytes);

}  // namespace crdt::detail
