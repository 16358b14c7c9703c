/*
 * Exercises the path of a picture from encoder to screen: cut into chunks with headers, paced by
 * the sender, put together and decoded by the receiver. The chunk tests work on raw bytes, the
 * receiver tests cut real encoded pictures by hand so that chunks can be split, joined or lost,
 * and the session tests connect a sender straight to a receiver. In most sender tests time is a
 * parameter computed from a fixed start, so the pacing is checked without waiting. Receivers carry
 * state from push to push, so each scenario makes its own.
 */
#include <gtest/gtest.h>

#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/session.hpp"
#include "pelk_callstream/stream.hpp"
#include "test_pictures.hpp"

using namespace pelk_callstream;
using callstream_test::moving_picture;
using session::Clock;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Leaves `length` and `key_frame` at their defaults. The round-trip test expects the length read
// back to be the size of the data given to append_chunk.
stream::ChunkHeader header_for(std::uint32_t id, std::uint16_t w, std::uint16_t h,
                               std::uint16_t index, std::uint16_t count, std::uint32_t size) {
    stream::ChunkHeader header;
    header.picture_id = id;
    header.width = w;
    header.height = h;
    header.index = index;
    header.count = count;
    header.picture_size = size;
    return header;
}

// The encoded pictures of a short 320x240 stream.
std::vector<encoder::EncodedPicture> encoded_stream(std::uint32_t pictures) {
    // The encoder may succeed without giving a picture, so the result can be shorter than
    // `pictures`, and an index into it need not be the number of the source frame.
    auto enc = encoder::H264Encoder::create(
        encoder::EncoderSettings{320, 240, 30, encoder::Content::Screen, 0});
    EXPECT_TRUE(enc.ok());
    std::vector<encoder::EncodedPicture> out;
    for (std::uint32_t i = 0; i < pictures; ++i) {
        auto picture = enc->encode(moving_picture(320, 240, i));
        EXPECT_TRUE(picture.ok());
        if (picture.ok() && picture.value()) out.push_back(*picture.value());
    }
    return out;
}

// The picture's bytes cut into `pieces` chunks.
Bytes chunked(const encoder::EncodedPicture& picture, std::uint32_t id, std::uint16_t w,
              std::uint16_t h, std::uint16_t pieces) {
    Bytes out;
    const std::size_t size = picture.bytes.size();
    // Rounds up so that `pieces` chunks cover every byte: 10 bytes in 3 pieces give a step of (10
    // + 2) / 3 = 4 and chunks of 4, 4 and 2.
    const std::size_t step = (size + pieces - 1) / pieces;
    for (std::uint16_t i = 0; i < pieces; ++i) {
        // Rounding up can use up the bytes before the last piece. One byte in 3 pieces has starts
        // 0, 1 and 2; clamping the last to 1 keeps `size - start` from wrapping and leaves the
        // later chunks empty.
        const std::size_t start = std::min(size, i * step);
        const std::size_t length = std::min(step, size - start);
        stream::append_chunk(out, header_for(id, w, h, i, pieces, std::uint32_t(size)),
                             std::span(picture.bytes).subspan(start, length));
    }
    return out;
}

// Null when the offer was skipped or is an error. The pointer leads into the offer, so it may be
// used only while that offer lives.
const Bytes* bytes_of(const session::Offer& offer) {
    return std::get_if<Bytes>(&offer);
}

}  // namespace

TEST(callstream_Stream, ChunkHeaderRoundTrips) {
    Bytes out;
    auto header = header_for(0xdeadbeef, 1280, 960, 2, 3, 5000);
    header.key_frame = true;
    const Bytes data = {1, 2, 3, 4, 5};
    stream::append_chunk(out, header, data);
    stream::append_chunk(out, header_for(7, 16, 16, 0, 1, 1), Bytes{9});
    ASSERT_EQ(out.size(), 2 * stream::kChunkHeaderSize + 6);

    std::size_t offset = 0;
    auto first = stream::read_chunk(out, offset);
    ASSERT_TRUE(first.has_value());
    // The header handed to append_chunk had no length set; the one read back must carry the 5
    // bytes of data, so the expected value is completed here.
    header.length = 5;
    EXPECT_EQ(first->header, header);
    EXPECT_EQ(Bytes(first->data.begin(), first->data.end()), data);
    auto second = stream::read_chunk(out, offset);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->header.picture_id, 7u);
    // Each successful read moves the offset past one header and its data, so after two chunks it
    // stands at the end, where a further read gives nothing.
    EXPECT_EQ(offset, out.size());
    EXPECT_FALSE(stream::read_chunk(out, offset).has_value());
}

TEST(callstream_Stream, MalformedChunksAreRefused) {
    struct Row {
        const char* name;
        stream::ChunkHeader header;
        std::size_t data;
        int patch_offset;  // -1: none
        std::uint8_t patch_value;
        std::size_t cut;  // bytes removed from the end
    };
    // The limits are tested one step outside: 4097 against a largest side of 4096, one byte over
    // 16 MiB, and index 2 of 2 chunks, since indexes start at 0. The last row has no data, so
    // cutting one byte leaves an incomplete header.
    const Row rows[] = {
        {"bad magic", header_for(1, 64, 64, 0, 1, 10), 10, 0, 'X', 0},
        {"zero width", header_for(1, 0, 64, 0, 1, 10), 10, -1, 0, 0},
        {"too wide", header_for(1, 4097, 64, 0, 1, 10), 10, -1, 0, 0},
        {"too tall", header_for(1, 64, 4097, 0, 1, 10), 10, -1, 0, 0},
        {"no chunks", header_for(1, 64, 64, 0, 0, 10), 10, -1, 0, 0},
        {"index past count", header_for(1, 64, 64, 2, 2, 10), 10, -1, 0, 0},
        {"picture over the cap", header_for(1, 64, 64, 0, 9, 16 * 1024 * 1024 + 1), 10, -1, 0, 0},
        {"chunk longer than picture", header_for(1, 64, 64, 0, 1, 5), 10, -1, 0, 0},
        {"data cut short", header_for(1, 64, 64, 0, 1, 10), 10, -1, 0, 1},
        {"header cut short", header_for(1, 64, 64, 0, 1, 10), 0, -1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes out;
        stream::append_chunk(out, row.header, Bytes(row.data, 0xab));
        if (row.patch_offset >= 0) out[std::size_t(row.patch_offset)] = row.patch_value;
        out.resize(out.size() - row.cut);
        std::size_t offset = 0;
        EXPECT_FALSE(stream::read_chunk(out, offset).has_value());
        // A refused chunk leaves the offset where it was, so the caller can tell that nothing was
        // consumed.
        EXPECT_EQ(offset, 0u);
        session::VideoStreamReceiver receiver;
        EXPECT_TRUE(receiver.push(out).empty());
    }
}

TEST(callstream_Sender, IsPacedToItsRate) {
    auto sender = session::VideoStreamSender::create(320, 240, 30);
    ASSERT_TRUE(sender.ok()) << sender.message();
    const auto picture = moving_picture(320, 240, 0);
    const Clock::time_point start{};
    // Pictures every 10 ms for one second: about one in three is sent.
    int sent = 0, skipped = 0;
    // The offers span 990 ms, which at 30 pictures a second makes about 30; the bounds of 28 and
    // 34 leave room for how the pacing starts and rounds.
    for (int i = 0; i < 100; ++i) {
        auto offer = sender->offer_frame(picture, start + std::chrono::milliseconds(10 * i));
        ASSERT_FALSE(std::holds_alternative<stream::FrameError>(offer));
        if (bytes_of(offer)) {
            ++sent;
        } else {
            ++skipped;
        }
    }
    EXPECT_GE(sent, 28);
    EXPECT_LE(sent, 34);

    // Pictures that come at the rate, with jitter, are all sent.
    auto steady = session::VideoStreamSender::create(320, 240, 30);
    ASSERT_TRUE(steady.ok());
    int steady_sent = 0;
    for (int i = 0; i < 60; ++i) {
        // Alternating +3 and -3 ms makes the gaps swing between about 27.3 and 39.3 ms around the
        // nominal 33.3. Pacing that insisted on a full interval since the last picture would drop
        // the early ones.
        const auto jitter = std::chrono::milliseconds(i % 2 == 0 ? 3 : -3);
        auto at = start + std::chrono::microseconds(33'333 * i) + jitter;
        if (bytes_of(steady->offer_frame(picture, at))) ++steady_sent;
    }
    EXPECT_GE(steady_sent, 58);
}

TEST(callstream_Sender, WrongSizeIsAFrameError) {
    auto sender = session::VideoStreamSender::create(320, 240, 30);
    ASSERT_TRUE(sender.ok());
    auto offer = sender->offer_frame(moving_picture(320, 200, 0), Clock::now());
    const auto* error = std::get_if<stream::FrameError>(&offer);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, stream::FrameErrorKind::WrongSize);
    EXPECT_NE(error->display_text().find("320x240"), std::string::npos) << error->display_text();
    // 4100 is over the 4096 side limit, and a rate of zero leaves no interval to pace by; both
    // must fail at creation, before a picture is offered.
    EXPECT_FALSE(session::VideoStreamSender::create(4100, 240, 30).ok());
    EXPECT_FALSE(session::VideoStreamSender::create(320, 240, 0).ok());
}

TEST(callstream_Session, ReceiverShowsWhatTheSenderSends) {
    const std::uint32_t w = 1280, h = 960;
    auto sender = session::VideoStreamSender::create(w, h, 30);
    ASSERT_TRUE(sender.ok());
    session::VideoStreamReceiver from_start, late;
    const Clock::time_point start{};
    int shown = 0, late_shown = 0;
    // Starts at the value psnr_rgb gives for identical pictures, so the minimum can only fall from
    // here.
    double worst = 99;
    for (std::uint32_t i = 0; i < 40; ++i) {
        const auto picture = moving_picture(w, h, i);
        // 33'334 microseconds is just over a thirtieth of a second, so the offers don't run ahead
        // of the sender's rate.
        auto offer = sender->offer_frame(picture, start + std::chrono::microseconds(33'334 * i));
        ASSERT_FALSE(std::holds_alternative<stream::FrameError>(offer));
        const Bytes* bytes = bytes_of(offer);
        if (!bytes) continue;
        EXPECT_LE(bytes->size(), stream::kMaxPayload);
        auto pictures = from_start.push(*bytes);
        ASSERT_LE(pictures.size(), 1u);
        if (!pictures.empty()) {
            ++shown;
            EXPECT_EQ(pictures[0].width, w);
            EXPECT_EQ(pictures[0].height, h);
            worst = std::min(worst, callstream_test::psnr_rgb(picture, pictures[0].pixels.data(), w,
                                                              h, pictures[0].stride));
        }
        // The late receiver misses the opening key frame, and the pictures that follow refer to
        // ones it never had.
        if (i >= 3) late_shown += int(late.push(*bytes).size());
    }
    EXPECT_GE(shown, 35);
    EXPECT_GT(worst, 28.0);
    // Joined after the first key frame: recovers at the next one, about a second in.
    EXPECT_GE(late_shown, 1);
    // It must show fewer than the three missed offers alone would explain: it also shows nothing
    // while it waits for a key frame.
    EXPECT_LT(late_shown, shown - 3);
}

TEST(callstream_Receiver, ReassemblesChunksAndDropsBrokenPictures) {
    const auto stream = encoded_stream(35);
    ASSERT_GE(stream.size(), 32u);
    ASSERT_TRUE(stream[0].key_frame);

    {
        SCOPED_TRACE("a picture in three chunks over three pushes");
        session::VideoStreamReceiver receiver;
        const Bytes bytes = chunked(stream[0], 0, 320, 240, 3);
        std::size_t offset = 0;
        std::vector<stream::Chunk> chunks;
        while (auto chunk = stream::read_chunk(bytes, offset)) chunks.push_back(*chunk);
        ASSERT_EQ(chunks.size(), 3u);
        // Each push is exactly one chunk, header and data, so `from` steps through `bytes` on
        // chunk borders and the picture may appear only with the third.
        std::size_t from = 0;
        std::vector<RgbaImage> pictures;
        for (int i = 0; i < 3; ++i) {
            const std::size_t size = stream::kChunkHeaderSize + chunks[i].data.size();
            pictures = receiver.push(std::span(bytes).subspan(from, size));
            from += size;
            EXPECT_EQ(pictures.size(), i == 2 ? 1u : 0u);
        }
    }
    {
        SCOPED_TRACE("two pictures in one push");
        session::VideoStreamReceiver receiver;
        // The first picture is complete in one chunk and the second needs two, so the receiver has
        // to go on reading after a picture is finished.
        Bytes both = chunked(stream[0], 0, 320, 240, 1);
        const Bytes second = chunked(stream[1], 1, 320, 240, 2);
        both.insert(both.end(), second.begin(), second.end());
        EXPECT_EQ(receiver.push(both).size(), 2u);
    }
    {
        SCOPED_TRACE("a lost chunk of the key frame loses pictures until the next key frame");
        session::VideoStreamReceiver receiver;
        const Bytes key = chunked(stream[0], 0, 320, 240, 3);
        std::size_t offset = 0;
        auto first = stream::read_chunk(key, offset);
        ASSERT_TRUE(first);
        auto second = stream::read_chunk(key, offset);
        ASSERT_TRUE(second);
        // The offset after the second read is where the third chunk starts. Pushing the first
        // chunk and then everything from here loses just the middle one.
        const std::size_t second_end = offset;
        EXPECT_TRUE(
            receiver.push(std::span(key).first(stream::kChunkHeaderSize + first->data.size()))
                .empty());
        EXPECT_TRUE(receiver.push(std::span(key).subspan(second_end)).empty());
        std::size_t shown = 0;
        for (std::size_t i = 1; i < stream.size(); ++i) {
            const auto pictures = receiver.push(chunked(stream[i], std::uint32_t(i), 320, 240, 1));
            // The check applies until the first picture is shown, which has to be a key frame.
            // `shown` is updated after it; later dependent pictures can then be decoded and are
            // not checked.
            if (!stream[i].key_frame && shown == 0) {
                EXPECT_TRUE(pictures.empty()) << i;
            }
            shown += pictures.size();
        }
        EXPECT_GE(shown, 1u);
    }
    {
        SCOPED_TRACE("a header whose size disagrees with the stream shows nothing");
        session::VideoStreamReceiver receiver;
        // The headers say 160x120 while the stream is coded as 320x240. The second push makes sure
        // that the follow-up picture isn't shown either.
        EXPECT_TRUE(receiver.push(chunked(stream[0], 0, 160, 120, 1)).empty());
        EXPECT_TRUE(receiver.push(chunked(stream[1], 1, 160, 120, 1)).empty());
    }
}

TEST(callstream_Sender, LargePicturesGoOutInPayloadSizedChunks) {
    // Noise at the largest size encodes to several payloads' worth.
    const std::uint32_t w = 4096, h = 2048;
    auto sender = session::VideoStreamSender::create(w, h, 30);
    ASSERT_TRUE(sender.ok()) << sender.message();
    session::VideoStreamReceiver receiver;
    const auto noise = callstream_test::noise_picture(w, h, 3);
    const Clock::time_point start{};
    std::size_t outputs = 0, pictures = 0;
    // Stops at the first complete picture. Until then each offer, 34 ms after the last and so not
    // ahead of the rate, must yield bytes, because a picture too big for one payload goes out over
    // several offers.
    for (int i = 0; i < 6 && pictures == 0; ++i) {
        auto offer = sender->offer_frame(noise, start + std::chrono::milliseconds(34 * i));
        const Bytes* bytes = bytes_of(offer);
        ASSERT_NE(bytes, nullptr) << "offer " << i;
        EXPECT_LE(bytes->size(), stream::kMaxPayload);
        ++outputs;
        auto shown = receiver.push(*bytes);
        pictures += shown.size();
        if (!shown.empty()) {
            EXPECT_EQ(shown[0].width, w);
            EXPECT_EQ(shown[0].height, h);
        }
    }
    EXPECT_EQ(pictures, 1u);
    // At least two outputs for one picture prove that it was really split.
    EXPECT_GE(outputs, 2u);
}
