#pragma once
// One packet of call media and its byte encoding (little-endian throughout).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_codec/frame_codec.hpp"

namespace media {

enum class MediaKind : uint8_t { Microphone = 0, Camera = 1, ScreenShare = 2 };

// "Microphone", "Camera", "Screen sharing": used in the call status texts.
std::string_view display_name(MediaKind kind);

inline constexpr size_t MEDIA_PAYLOAD_LIMIT = 2'097'152;
inline constexpr size_t MEDIA_SENDER_LIMIT = 256;
// 23 bytes of fixed fields + the longest sender + the largest payload.
inline constexpr size_t MEDIA_FRAME_LIMIT = 23 + MEDIA_SENDER_LIMIT + MEDIA_PAYLOAD_LIMIT;

// The framing both ends of a media stream use: little-endian prefix, empty frames allowed.
inline constexpr frame_codec::FrameConfig WIRE_FRAME_CONFIG{MEDIA_FRAME_LIMIT, false, true};

struct MediaTimestamp {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;  // below one second
    bool operator==(const MediaTimestamp&) const = default;
};

struct MediaFrame {
    std::string sender;            // user id, 1..=256 bytes of UTF-8
    std::vector<uint8_t> payload;  // at most MEDIA_PAYLOAD_LIMIT bytes
    MediaTimestamp timestamp;      // whole milliseconds on the wire
    uint64_t sequence = 0;
    MediaKind kind = MediaKind::Microphone;
    bool operator==(const MediaFrame&) const = default;

    static bool is_valid(const MediaFrame& frame);
    static std::optional<std::vector<uint8_t>> encode(const MediaFrame& frame);
    static std::vector<uint8_t> encode_unchecked(const MediaFrame& frame);
    static std::optional<MediaFrame> decode(std::span<const uint8_t> bytes);
};

// The sender's stamp for a sequence number: 20 ms steps for audio, 33 ms for pictures,
// saturating at the largest 64-bit count of milliseconds.
MediaTimestamp timestamp_for(MediaKind kind, uint64_t sequence);

// A received frame with the public key (as text) of the endpoint whose connection carried it;
// none for frames of the loopback transport.
struct ReceivedFrame {
    MediaFrame frame;
    std::optional<std::string> endpoint_id;
    bool operator==(const ReceivedFrame&) const = default;
};

}  // namespace media
