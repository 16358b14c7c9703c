#pragma once
// Length-prefixed frames over a byte stream: a fixed-size length prefix, then that many bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace frame_codec {

struct FrameConfig {
    uint64_t max_frame_length = 0;
    bool big_endian_prefix = false;
    bool allow_empty = true;
    bool operator==(const FrameConfig&) const = default;
};

inline constexpr size_t PREFIX_SIZE = 4;

enum class ErrorKind { TooLarge, Empty, TruncatedPrefix, Truncated, Io };

struct FrameError {
    ErrorKind kind = ErrorKind::Io;
    std::string message;
    bool operator==(const FrameError&) const = default;
};

// What a byte source reports for one read: bytes were read (count > 0), the stream ended
// (count 0, no error), or an I/O error with its errno-style code.
struct ReadStatus {
    size_t count = 0;
    int error = 0;
    bool operator==(const ReadStatus&) const = default;
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads at most out.size() bytes; may return fewer than asked.
    virtual ReadStatus read(std::span<uint8_t> out) = 0;
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual base::Result<void> write(std::span<const uint8_t> bytes) = 0;
};

struct CleanEnd {
    bool operator==(const CleanEnd&) const = default;
};

using Frame = std::vector<uint8_t>;
using ReadOutcome = std::variant<Frame, CleanEnd, FrameError>;

enum class PrefixErrorAction { ReadAgain, CleanEnd, Fail };

// Sorts a read error met inside the length prefix: interruptions are read again, a peer that
// reset the stream before any byte of a new frame ended it cleanly, the rest fails.
PrefixErrorAction classify_prefix_error(int error, size_t prefix_bytes_read);

// The error reported when the stream fails (error != 0) or ends (error == 0) inside a payload.
FrameError truncated(int error);

// The prefix and the payload as one buffer, ready to be queued for a stream.
base::Result<std::vector<uint8_t>> encode_wire_frame(std::span<const uint8_t> payload,
                                                     const FrameConfig& config);

// Writes the prefix and then the payload to the sink.
base::Result<void> write_frame(ByteSink& sink, std::span<const uint8_t> payload,
                               const FrameConfig& config);

// Reads one frame. The payload buffer grows as bytes arrive, so an announced length costs
// nothing until the bytes are really there.
ReadOutcome read_frame(ByteSource& source, const FrameConfig& config);

// The same framing for bytes that are pushed in pieces (a network callback): feed() hands
// every completed frame to on_frame; after an error every further feed() returns it again.
class FrameDecoder {
  public:
    explicit FrameDecoder(FrameConfig config) : config_(config) {}

    // on_frame answers false to stop decoding (the consumer is gone); feed then returns ok.
    base::Result<void> feed(std::span<const uint8_t> bytes,
                            const std::function<bool(Frame&&)>& on_frame);
    // The stream ended: a clean end between frames, else the truncation error.
    std::variant<CleanEnd, FrameError> finish() const;

    // Bytes held for the frame in progress (prefix and payload so far).
    size_t buffered() const { return prefix_len_ + payload_.size(); }

  private:
    FrameConfig config_;
    uint8_t prefix_[PREFIX_SIZE] = {};
    size_t prefix_len_ = 0;
    bool in_payload_ = false;
    uint64_t expected_ = 0;
    Frame payload_;
    bool failed_ = false;
    FrameError error_;
};

}  // namespace frame_codec
