/*
 * Turns payloads into length-prefixed frames and cuts a byte stream back into them. Writing goes
 * through encode_wire_frame or write_frame; reading either pulls from a ByteSource with read_frame
 * or is pushed through FrameDecoder::feed in pieces of arbitrary size. All of these share
 * check_length and the prefix helpers, so both directions apply the same limits and byte order. A
 * stream that stops between frames is a clean end, while one that stops inside a prefix or payload
 * is an error. With FrameDecoder, call finish after the last feed to learn which it was.
 */
#include "frame_codec/frame_codec.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace frame_codec {
namespace {

// Reads grow the payload buffer by at most this much at a time.
constexpr size_t READ_CHUNK = 64 * 1024;

FrameError make_error(ErrorKind kind, std::string message) {
    return FrameError{kind, std::move(message)};
}

FrameError too_large(uint64_t length, uint64_t max) {
    return make_error(ErrorKind::TooLarge, "frame of " + std::to_string(length) +
                                               " bytes exceeds the limit of " +
                                               std::to_string(max));
}

FrameError empty_frame() {
    return make_error(ErrorKind::Empty, "empty frame not allowed");
}

FrameError truncated_prefix(size_t got) {
    return make_error(ErrorKind::TruncatedPrefix,
                      "stream ended after " + std::to_string(got) + " of 4 prefix bytes");
}

// Shifts the length rather than copying its memory, so the host's byte order doesn't matter. For
// length 4, big-endian uses shifts 24, 16, 8, 0 and writes 0 0 0 4; little-endian uses 0, 8, 16,
// 24 and writes 4 0 0 0.
void put_prefix(uint8_t* out, uint32_t length, bool big_endian) {
    for (size_t i = 0; i < PREFIX_SIZE; ++i) {
        size_t shift = big_endian ? 8 * (PREFIX_SIZE - 1 - i) : 8 * i;
        out[i] = static_cast<uint8_t>(length >> shift);
    }
}

uint32_t get_prefix(const uint8_t* in, bool big_endian) {
    uint32_t v = 0;
    for (size_t i = 0; i < PREFIX_SIZE; ++i) {
        size_t shift = big_endian ? 8 * (PREFIX_SIZE - 1 - i) : 8 * i;
        // The cast comes before the shift because a uint8_t promotes to signed int, where a top
        // byte of 128 or more shifted by 24 would not fit.
        v |= static_cast<uint32_t>(in[i]) << shift;
    }
    return v;
}

// Checks an announced or offered length against the configuration.
std::optional<FrameError> check_length(uint64_t length, const FrameConfig& config) {
    if (length == 0 && !config.allow_empty) return empty_frame();
    // The UINT32_MAX test keeps the callers' casts to uint32_t lossless even when the configured
    // maximum is larger. The error then names the smaller of the two limits.
    if (length > config.max_frame_length || length > UINT32_MAX)
        return too_large(length, std::min<uint64_t>(config.max_frame_length, UINT32_MAX));
    return std::nullopt;
}

}  // namespace

// A reset or broken pipe counts as a clean end just when no prefix byte has arrived, since the
// stream then stopped between frames. With one to three bytes read, the same error fails.
PrefixErrorAction classify_prefix_error(int error, size_t prefix_bytes_read) {
    if (error == EINTR || error == EAGAIN) return PrefixErrorAction::ReadAgain;
    if ((error == ECONNRESET || error == EPIPE) && prefix_bytes_read == 0)
        return PrefixErrorAction::CleanEnd;
    return PrefixErrorAction::Fail;
}

FrameError truncated(int error) {
    if (error == 0) return make_error(ErrorKind::Truncated, "stream ended inside a frame");
    return make_error(ErrorKind::Truncated,
                      "stream failed inside a frame (error " + std::to_string(error) + ")");
}

base::Result<std::vector<uint8_t>> encode_wire_frame(std::span<const uint8_t> payload,
                                                     const FrameConfig& config) {
    // The result carries just the message, so the ErrorKind is lost to the caller.
    if (auto err = check_length(payload.size(), config)) return base::error(err->message);
    std::vector<uint8_t> out(PREFIX_SIZE + payload.size());
    put_prefix(out.data(), static_cast<uint32_t>(payload.size()), config.big_endian_prefix);
    std::copy(payload.begin(), payload.end(), out.begin() + PREFIX_SIZE);
    return out;
}

base::Result<void> write_frame(ByteSink& sink, std::span<const uint8_t> payload,
                               const FrameConfig& config) {
    // Checked before the first write, so a refused payload leaves the sink untouched. A sink
    // failure after the prefix, by contrast, leaves a partial frame behind.
    if (auto err = check_length(payload.size(), config)) return base::error(err->message);
    uint8_t prefix[PREFIX_SIZE];
    put_prefix(prefix, static_cast<uint32_t>(payload.size()), config.big_endian_prefix);
    TRY(sink.write(prefix));
    if (!payload.empty()) TRY(sink.write(payload));
    return base::ok();
}

ReadOutcome read_frame(ByteSource& source, const FrameConfig& config) {
    uint8_t prefix[PREFIX_SIZE];
    size_t got = 0;
    while (got < PREFIX_SIZE) {
        ReadStatus st = source.read(std::span<uint8_t>(prefix + got, PREFIX_SIZE - got));
        if (st.error != 0) {
            switch (classify_prefix_error(st.error, got)) {
                case PrefixErrorAction::ReadAgain:
                    // Continues the while loop, not the switch, and keeps the prefix bytes already
                    // counted in got.
                    continue;
                case PrefixErrorAction::CleanEnd:
                    return CleanEnd{};
                case PrefixErrorAction::Fail:
                    return make_error(ErrorKind::Io, "read failed inside a frame prefix (error " +
                                                         std::to_string(st.error) + ")");
            }
        }
        if (st.count == 0) {
            if (got == 0) return CleanEnd{};
            return truncated_prefix(got);
        }
        got += st.count;
    }
    uint64_t length = get_prefix(prefix, config.big_endian_prefix);
    if (auto err = check_length(length, config)) return *err;

    Frame payload;
    // The buffer grows as bytes arrive, so a large announced length alone doesn't allocate that
    // much. A length of 70,000 asks for 65,536 bytes first and, if they all come, 4,464 next. A
    // length of zero skips the loop and returns an empty frame.
    while (payload.size() < length) {
        size_t old = payload.size();
        size_t want = std::min<uint64_t>(READ_CHUNK, length - old);
        payload.resize(old + want);
        ReadStatus st = source.read(std::span<uint8_t>(payload.data() + old, want));
        if (st.error == EINTR || st.error == EAGAIN) {
            // Drops the space added for this read; otherwise its zero bytes would count as
            // received payload.
            payload.resize(old);
            continue;
        }
        if (st.error != 0 || st.count == 0) return truncated(st.error);
        // Trims to what really arrived, since a short read is normal. The next pass asks for the
        // rest.
        payload.resize(old + std::min(st.count, want));
    }
    return payload;
}

base::Result<void> FrameDecoder::feed(std::span<const uint8_t> bytes,
                                      const std::function<bool(Frame&&)>& on_frame) {
    // A failure is permanent: after a bad length the next frame boundary is unknown, so later
    // calls return the stored error without looking at their bytes.
    if (failed_) return base::error(error_.message);
    size_t pos = 0;
    // An empty frame completes without any payload byte, so the loop also runs once the input
    // is used up to deliver it.
    while (true) {
        if (!in_payload_) {
            while (prefix_len_ < PREFIX_SIZE && pos < bytes.size())
                prefix_[prefix_len_++] = bytes[pos++];
            if (prefix_len_ < PREFIX_SIZE) return base::ok();
            expected_ = get_prefix(prefix_, config_.big_endian_prefix);
            if (auto err = check_length(expected_, config_)) {
                failed_ = true;
                error_ = *err;
                return base::error(error_.message);
            }
            in_payload_ = true;
            payload_.clear();
        }
        // Stops at the end of this frame or of the input, whichever is nearer, so bytes of a
        // following frame stay for the next pass.
        size_t take = std::min<uint64_t>(expected_ - payload_.size(), bytes.size() - pos);
        payload_.insert(payload_.end(), bytes.begin() + pos, bytes.begin() + pos + take);
        pos += take;
        if (payload_.size() < expected_) return base::ok();
        Frame frame = std::move(payload_);
        // A moved-from vector has an unspecified value, so a fresh one is assigned.
        payload_ = Frame();
        in_payload_ = false;
        prefix_len_ = 0;
        // The state is already reset to a frame boundary here. When the callback answers false,
        // feed still returns ok, and the input after this frame is neither decoded nor kept.
        if (!on_frame(std::move(frame))) return base::ok();
        if (pos == bytes.size()) return base::ok();
    }
}

std::variant<CleanEnd, FrameError> FrameDecoder::finish() const {
    if (failed_) return error_;
    if (in_payload_) return truncated(0);
    if (prefix_len_ > 0) return truncated_prefix(prefix_len_);
    return CleanEnd{};
}

}  // namespace frame_codec
