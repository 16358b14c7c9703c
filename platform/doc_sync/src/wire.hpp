#pragma once
// The frames of the document sync protocol: a 4-byte little-endian length, a type byte and a
// body. Every count and size is checked against its bound before anything is allocated.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "crdt/document.hpp"

namespace doc_sync::wire {

using base::Result;

using Key = std::array<std::uint8_t, 32>;
using Sig = std::array<std::uint8_t, 64>;
using Bytes = std::vector<std::uint8_t>;

enum class Type : std::uint8_t {
    Join = 1,
    Welcome = 2,
    Refused = 3,
    Heads = 4,
    Changes = 5,
    WantBlobs = 6,
    Blob = 7,
    Ping = 8
};

inline constexpr std::size_t kMaxHeads = 256;
inline constexpr std::size_t kMaxChangesPerFrame = 1024;
inline constexpr std::size_t kChangesFrameBudget = 1024 * 1024;  // a sender's target size
inline constexpr std::size_t kMaxWants = 64;
inline constexpr std::size_t kMaxText = 4096;
// A stranger may only send a join request, which is small.
inline constexpr std::size_t kMaxStrangerFrame = 16 * 1024;
// A paired peer: a whole blob (the store's 32 MiB limit) with room for its header.
inline constexpr std::size_t kMaxPeerFrame = 33 * 1024 * 1024;
// The inviter's whole document and its signatures.
inline constexpr std::size_t kMaxWelcomeFrame = 128 * 1024 * 1024;

struct SignedChange {
    Key author{};
    Sig signature{};
    Bytes bytes;
};

struct Join {
    std::array<std::uint8_t, 32> secret{};
    std::string name;
    std::string record_json;  // the joiner's addresses
};
struct Welcome {
    Bytes snapshot;
    std::vector<SignedChange> signatures;  // bytes left empty: the snapshot holds the changes
    std::vector<crdt::ChangeHash> hashes;  // the change each signature is for
    std::string name;
};
struct Refused {
    std::string reason;
};
struct Heads {
    std::vector<crdt::ChangeHash> heads;
};
struct Changes {
    std::vector<SignedChange> changes;
};
struct WantBlobs {
    std::vector<std::string> keys;
};
struct Blob {
    std::string key;
    Bytes bytes;
};

// One frame, ready to send.
Bytes encode(const Join& m);
Bytes encode(const Welcome& m);
Bytes encode(const Refused& m);
Bytes encode(const Heads& m);
Bytes encode(const Changes& m);
Bytes encode(const WantBlobs& m);
Bytes encode(const Blob& m);
Bytes encode_ping();

// The body of one frame (after its length), by type.
Result<Join> decode_join(std::span<const std::uint8_t> body);
Result<Welcome> decode_welcome(std::span<const std::uint8_t> body);
Result<Refused> decode_refused(std::span<const std::uint8_t> body);
Result<Heads> decode_heads(std::span<const std::uint8_t> body);
Result<Changes> decode_changes(std::span<const std::uint8_t> body);
Result<WantBlobs> decode_want_blobs(std::span<const std::uint8_t> body);
Result<Blob> decode_blob(std::span<const std::uint8_t> body);

// Cuts a byte stream into frames; refuses a frame larger than the current limit before
// buffering it.
class FrameReader {
  public:
    explicit FrameReader(std::size_t max_frame) : max_frame_(max_frame) {}
    void set_limit(std::size_t max_frame) { max_frame_ = max_frame; }
    // Appends bytes; complete frames (type byte first) go to `out`. False on an oversized or
    // empty frame.
    bool feed(std::span<const std::uint8_t> bytes, std::vector<Bytes>& out);

  private:
    std::size_t max_frame_;
    Bytes buffer_;
};

// The bytes a change signature covers: a protocol label and the change hash.
Bytes signed_message(const crdt::ChangeHash& hash);

}  // namespace doc_sync::wire
