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
// Op counters stay exact in a double, as the JavaScript references keep them.
inline constexpr std::uint64_t kMaxCounter = 1ull << 53;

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
EncodedChange encode_change(const Change& c, std::span<const Op> ops,
                            const std::vector<ActorId>& actors);
// The header of a change with a body copied from elsewhere (snapshot load).
void write_change_header(Writer& w, const ActorId& actor, std::uint64_t seq, std::uint64_t start_op,
                         std::int64_t time, const std::vector<ChangeHash>& deps,
                         const std::vector<const ActorId*>& extras);

Result<ChangeHeader> decode_change_header(std::span<const std::uint8_t> bytes);
// Reads the operations of a change body one at a time, each valid on its own; the views it
// hands out last until the next one. `to_doc[i]` is the document index of the change's local
// actor i (0: author, then extras).
class BodyDecoder {
  public:
    BodyDecoder(std::span<const std::uint8_t> body, const std::vector<std::uint32_t>& to_doc,
                std::uint64_t start_op);
    // The next operation, or nothing at the end or on malformed input (then `error` says so).
    const OpView* next();
    // After the last operation: whether the body was well formed and held at least one.
    Result<void> finish() const;

  private:
    OpId id();
    ScalarRef scalar();
    Reader r_;
    const std::vector<std::uint32_t>& to_doc_;
    std::uint64_t start_op_;
    std::uint64_t left_ = 0;
    std::uint64_t read_ = 0;
    std::uint64_t span_ = 0;
    std::vector<OpId> pred_;
    OpView op_;
};

// Inflates zlib data that must come to exactly `size` bytes; without its checksum when the
// caller checks the content by other means.
Result<void> inflate(std::span<const std::uint8_t> packed, std::uint64_t size, Bytes& out,
                     bool with_checksum = true);

ChangeHash sha256(std::span<const std::uint8_t> bytes);
// The hash of head followed by tail, without joining them.
ChangeHash sha256(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);

}  // namespace crdt::detail
