/*
 * Pins down the byte format of a media frame and the limits around it. Frames built by a small
 * helper are encoded and decoded again, while refused input is made either by damaging a good
 * encoding or by encode_unchecked, which writes frames that encode would reject. The tests also
 * cover the derivation of timestamps from sequence numbers, and that the wire framing has room for
 * the largest frame and not a byte more.
 */
#include "media/media_frame.hpp"

#include <gtest/gtest.h>

using media::MediaFrame;
using media::MediaKind;

namespace {

// The timestamp is 1.25 s, a whole number of milliseconds, so the frame compares equal after a
// round trip.
MediaFrame frame(std::string sender, size_t payload, MediaKind kind = MediaKind::Microphone) {
    MediaFrame f;
    f.sender = std::move(sender);
    f.payload.assign(payload, 0x5a);
    f.kind = kind;
    f.sequence = 7;
    f.timestamp = {1, 250'000'000};
    return f;
}

// Overwrites two bytes in place, low byte first; the buffer must already reach past at + 1.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(media_Frame, EncodesToTheExactLayout) {
    MediaFrame f = frame("u", 0);
    f.sequence = 0x0102030405060708;
    f.timestamp = {2, 5'000'000};  // 2005 ms
    auto bytes = MediaFrame::encode(f);
    ASSERT_TRUE(bytes);
    // Kind at byte 0, sequence at 1 to 8, milliseconds at 9 to 16, sender length at 17 and 18, the
    // sender from 19, then four bytes of payload length. Numbers are little-endian: 2005 is
    // 0x07d5, written d5 07. In all 1 + 8 + 8 + 2 + 1 + 4 = 24 bytes.
    std::vector<uint8_t> want = {0, 8, 7, 6, 5, 4, 3, 2,   1, 0xd5, 0x07, 0,
                                 0, 0, 0, 0, 0, 1, 0, 'u', 0, 0,    0,    0};
    EXPECT_EQ(*bytes, want);
    EXPECT_EQ(bytes->size(), 24u);

    auto largest = MediaFrame::encode(
        frame(std::string(256, 's'), media::MEDIA_PAYLOAD_LIMIT, MediaKind::Camera));
    ASSERT_TRUE(largest);
    // The fixed fields take 23 bytes and the sender 256; with a payload of 2,097,152 bytes that
    // makes 2,097,431.
    EXPECT_EQ(largest->size(), 2'097'431u);
    EXPECT_EQ(largest->size(), media::MEDIA_FRAME_LIMIT);
    EXPECT_EQ(MediaFrame::decode(*largest),
              frame(std::string(256, 's'), media::MEDIA_PAYLOAD_LIMIT, MediaKind::Camera));
}

TEST(media_Frame, EncodingRefusesInvalidFrames) {
    struct Row {
        const char* name;
        MediaFrame frame;
    };
    MediaFrame huge_time = frame("u", 1);
    // The smallest number of seconds whose count of milliseconds no longer fits in 64 bits.
    huge_time.timestamp = {UINT64_MAX / 1000 + 1, 0};
    const std::vector<Row> rows = {
        {"empty sender", frame("", 1)},
        {"257-byte sender", frame(std::string(257, 'x'), 1)},
        {"payload one byte over the limit", frame("u", media::MEDIA_PAYLOAD_LIMIT + 1)},
        {"milliseconds overflow", huge_time},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(MediaFrame::is_valid(row.frame));
        EXPECT_FALSE(MediaFrame::encode(row.frame));
    }
}

TEST(media_Frame, DecodingRefusesMalformedInput) {
    // The sender "u_me" fills bytes 19 to 22, the payload length 23 to 26 and the three payload
    // bytes 27 to 29. The offsets used in the rows below rest on this layout, so another sender
    // length would shift them.
    const auto good = MediaFrame::encode_unchecked(frame("u_me", 3));
    ASSERT_TRUE(MediaFrame::decode(good));
    struct Row {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const std::vector<Row> rows = {
        {"empty input", [](auto& b) { b.clear(); }},
        {"kind 3", [](auto& b) { b[0] = 3; }},
        {"kind 255", [](auto& b) { b[0] = 255; }},
        {"shorter than the fixed fields", [](auto& b) { b.resize(18); }},
        {"one trailing byte", [](auto& b) { b.push_back(0); }},
        {"one byte missing", [](auto& b) { b.pop_back(); }},
        {"sender length 0",
         [](auto& b) {
             // The four sender bytes are removed along with the length, so everything after them
             // still lines up and the empty sender is the only thing wrong.
             put16(b, 17, 0);
             b.erase(b.begin() + 19, b.begin() + 23);
         }},
        {"sender length beyond the input", [](auto& b) { put16(b, 17, 500); }},
        {"sender not UTF-8", [](auto& b) { b[19] = 0xff; }},
        {"sender with an overlong slash",
         [](auto& b) {
             // c0 af is the two-byte form of "/", which UTF-8 allows only as the single byte 2f.
             b[19] = 0xc0;
             b[20] = 0xaf;
         }},
        {"payload length beyond the input", [](auto& b) { put32(b, 23, 4); }},
        {"payload length over the limit",
         [](auto& b) { put32(b, 23, uint32_t(media::MEDIA_PAYLOAD_LIMIT + 1)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = good;
        row.damage(bytes);
        EXPECT_FALSE(MediaFrame::decode(bytes));
    }

    // A claimed 257-byte sender is refused even when the bytes are all there.
    auto long_sender = MediaFrame::encode_unchecked(frame(std::string(257, 'x'), 0));
    EXPECT_FALSE(MediaFrame::decode(long_sender));
    // The payload is complete here, unlike in the table's row, so the refusal comes from the limit
    // and not from missing bytes.
    auto big = MediaFrame::encode_unchecked(frame("u", media::MEDIA_PAYLOAD_LIMIT + 1));
    EXPECT_FALSE(MediaFrame::decode(big));
}

TEST(media_Frame, UTF8SendersRoundTrip) {
    for (const char* sender : {"u_zoë", "u_日本", "u_😀", "a"}) {
        SCOPED_TRACE(sender);
        auto f = frame(sender, 2);
        auto back = MediaFrame::decode(*MediaFrame::encode(f));
        EXPECT_EQ(back, f);
    }
}

TEST(media_Frame, TimestampsAreWholeMilliseconds) {
    auto f = frame("u", 0);
    // 999,999 ns is one short of a millisecond, and the encoding carries milliseconds only: the
    // rest is cut off, not rounded up.
    f.timestamp = {1, 999'999};
    auto back = MediaFrame::decode(*MediaFrame::encode(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timestamp, (media::MediaTimestamp{1, 0}));

    struct Row {
        MediaKind kind;
        uint64_t sequence;
        uint64_t millis;
    };
    // Sequence 5 gives 100 ms for the microphone, 20 ms a frame, and 165 ms for the two video
    // kinds, 33 ms a frame. In the last row the product would overflow, and the time stops at
    // UINT64_MAX milliseconds instead of wrapping round to an early one.
    const std::vector<Row> rows = {
        {MediaKind::Microphone, 5, 100},
        {MediaKind::Camera, 5, 165},
        {MediaKind::ScreenShare, 5, 165},
        {MediaKind::Microphone, 0, 0},
        {MediaKind::Camera, UINT64_MAX / 2, UINT64_MAX},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.sequence) + " " +
                     std::string(media::display_name(row.kind)));
        auto t = media::timestamp_for(row.kind, row.sequence);
        EXPECT_EQ(t.seconds * 1000 + t.nanoseconds / 1'000'000, row.millis);
        auto g = frame("u", 0, row.kind);
        g.timestamp = t;
        // The capped time has to remain encodable too, although it is the largest that fits.
        ASSERT_TRUE(MediaFrame::is_valid(g));
        EXPECT_EQ(MediaFrame::decode(*MediaFrame::encode(g)), g);
    }
}

TEST(media_Frame, WireFramesCarryTheLargestEncoding) {
    auto largest = MediaFrame::encode(frame(std::string(256, 's'), media::MEDIA_PAYLOAD_LIMIT));
    ASSERT_TRUE(largest);
    EXPECT_TRUE(frame_codec::encode_wire_frame(*largest, media::WIRE_FRAME_CONFIG).ok());
    // One byte past the largest media frame must be refused, so the wire limit can be neither
    // lower nor higher than the frame limit.
    largest->push_back(0);
    EXPECT_FALSE(frame_codec::encode_wire_frame(*largest, media::WIRE_FRAME_CONFIG).ok());
}
