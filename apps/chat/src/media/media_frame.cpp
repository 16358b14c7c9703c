/*
 * Turns a media packet into bytes and back. The layout is kind at byte 0, sequence at 1,
 * milliseconds at 9, sender length at 17, sender from 19, then payload length and payload. encode
 * refuses what is_valid rejects, while encode_unchecked writes without asking; decode compares
 * each length with the buffer before using it and ends with the same is_valid.
 */
#include "media/media_frame.hpp"

#include "base/byte_order.hpp"
#include "base/utf8.hpp"

namespace media {
namespace {

constexpr uint64_t MS_PER_S = 1000;
constexpr uint32_t NS_PER_MS = 1'000'000;

// seconds * 1000 + nanoseconds / 1e6, or none when it does not fit in 64 bits.
std::optional<uint64_t> to_millis(const MediaTimestamp& t) {
    uint64_t ms;
    if (__builtin_mul_overflow(t.seconds, MS_PER_S, &ms)) return std::nullopt;
    uint64_t total;
    if (__builtin_add_overflow(ms, uint64_t(t.nanoseconds / NS_PER_MS), &total))
        return std::nullopt;
    // Anything below a millisecond is dropped: 2 s and 5'999'999 ns give 2005.
    return total;
}

}  // namespace

std::string_view display_name(MediaKind kind) {
    switch (kind) {
        case MediaKind::Microphone:
            return "Microphone";
        case MediaKind::Camera:
            return "Camera";
        case MediaKind::ScreenShare:
            return "Screen sharing";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "Media";
}

bool MediaFrame::is_valid(const MediaFrame& frame) {
    return !frame.sender.empty() && frame.sender.size() <= MEDIA_SENDER_LIMIT &&
           frame.payload.size() <= MEDIA_PAYLOAD_LIMIT && to_millis(frame.timestamp).has_value();
}

std::vector<uint8_t> MediaFrame::encode_unchecked(const MediaFrame& frame) {
    std::vector<uint8_t> out;
    // 23 = 1 kind + 8 sequence + 8 time + 2 sender length + 4 payload length.
    out.reserve(23 + frame.sender.size() + frame.payload.size());
    out.push_back(static_cast<uint8_t>(frame.kind));
    base::append_le<uint64_t>(out, frame.sequence);
    // A time too large for the field becomes the maximum, which decode accepts.
    base::append_le<uint64_t>(out, to_millis(frame.timestamp).value_or(UINT64_MAX));
    base::append_le(out, static_cast<uint16_t>(frame.sender.size()));
    out.insert(out.end(), frame.sender.begin(), frame.sender.end());
    base::append_le(out, static_cast<uint32_t>(frame.payload.size()));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

std::optional<std::vector<uint8_t>> MediaFrame::encode(const MediaFrame& frame) {
    // Passing this also means both lengths fit their 2 and 4 byte fields.
    if (!is_valid(frame)) return std::nullopt;
    return encode_unchecked(frame);
}

std::optional<MediaFrame> MediaFrame::decode(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes[0] >= 3) return std::nullopt;
    // Covers the fixed fields up to the sender length, so the loads at 1, 9 and 17 stay inside.
    if (bytes.size() < 19) return std::nullopt;
    size_t n = base::load_le<uint16_t>(bytes, 17);
    if (19 + n > bytes.size()) return std::nullopt;
    uint64_t sequence = base::load_le<uint64_t>(bytes, 1);
    uint64_t millis = base::load_le<uint64_t>(bytes, 9);
    auto sender = bytes.subspan(19, n);
    if (!base::is_valid_utf8({reinterpret_cast<const char*>(sender.data()), sender.size()}))
        return std::nullopt;
    if (n < 1 || n > MEDIA_SENDER_LIMIT) return std::nullopt;
    // The payload length follows the sender: with 5 sender bytes it sits at 24 and the payload
    // starts at 28.
    if (23 + n > bytes.size()) return std::nullopt;
    size_t len = base::load_le<uint32_t>(bytes, 19 + n);
    if (len > MEDIA_PAYLOAD_LIMIT || 23 + n + len > bytes.size()) return std::nullopt;
    // Trailing bytes are refused too: a packet must fill its buffer exactly.
    if (23 + n + len != bytes.size()) return std::nullopt;

    MediaFrame frame;
    frame.kind = static_cast<MediaKind>(bytes[0]);
    frame.sequence = sequence;
    // 2005 becomes 2 s and 5'000'000 ns.
    frame.timestamp = {millis / MS_PER_S, static_cast<uint32_t>(millis % MS_PER_S) * NS_PER_MS};
    frame.sender.assign(sender.begin(), sender.end());
    auto payload = bytes.subspan(23 + n, len);
    frame.payload.assign(payload.begin(), payload.end());
    if (!is_valid(frame)) return std::nullopt;
    return frame;
}

MediaTimestamp timestamp_for(MediaKind kind, uint64_t sequence) {
    // Sequence 50 gives 1000 ms for the microphone and 1650 ms, so 1 s and 650'000'000 ns, for
    // either picture kind.
    uint64_t step = kind == MediaKind::Microphone ? 20 : 33;
    uint64_t ms;
    if (__builtin_mul_overflow(sequence, step, &ms)) ms = UINT64_MAX;
    return {ms / MS_PER_S, static_cast<uint32_t>(ms % MS_PER_S) * NS_PER_MS};
}

}  // namespace media
