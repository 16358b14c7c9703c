/*
 * Checks the frame codec against scripted streams held in memory. ScriptedSource plays back bytes
 * and errors for read_frame, and VectorSink collects what write_frame produces. read_all and
 * decode_all reduce the pulling and the pushing reader to the same Transcript, so one table row
 * can check both and compare their frames. Cutting the input into pieces of different sizes must
 * not change the result.
 */
#include "frame_codec/frame_codec.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

namespace fc = frame_codec;

namespace {

// Little-endian prefix, empty frames allowed.
const fc::FrameConfig kConfig{2'097'431, false, true};

// A source that replays a script of reads: bytes, end of stream or an error.
struct Step {
    std::vector<uint8_t> bytes;
    int error = 0;
};

// Each read serves the front step alone and never joins two steps, so the script decides where
// reads break. max_read cuts them further.
class ScriptedSource : public fc::ByteSource {
  public:
    explicit ScriptedSource(std::vector<Step> steps, size_t max_read = SIZE_MAX)
        : steps_(steps.begin(), steps.end()), max_read_(max_read) {}
    fc::ReadStatus read(std::span<uint8_t> out) override {
        // A used-up script reads as end of stream, however often it is asked.
        if (steps_.empty()) return {0, 0};
        Step& s = steps_.front();
        // An error step is reported once and then removed, so a reader that tries again reaches
        // the step after it. Bytes in such a step are dropped.
        if (s.error != 0) {
            int e = s.error;
            steps_.pop_front();
            return {0, e};
        }
        // A step with no bytes and no error gives a count of zero, which the reader takes as end
        // of stream. The table's empty stream relies on this.
        size_t n = std::min({out.size(), s.bytes.size(), max_read_});
        std::copy_n(s.bytes.begin(), n, out.begin());
        s.bytes.erase(s.bytes.begin(), s.bytes.begin() + n);
        // Bytes beyond what the caller asked for stay in the step for the next read.
        if (s.bytes.empty()) steps_.pop_front();
        return {n, 0};
    }

  private:
    std::deque<Step> steps_;
    size_t max_read_;
};

class VectorSink : public fc::ByteSink {
  public:
    base::Result<void> write(std::span<const uint8_t> bytes) override {
        // A failing write appends nothing.
        if (fail) return base::error("broken pipe");
        out.insert(out.end(), bytes.begin(), bytes.end());
        return base::ok();
    }
    std::vector<uint8_t> out;
    bool fail = false;
};

std::vector<uint8_t> le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Everything read_frame yields until the stream ends or fails.
struct Transcript {
    std::vector<fc::Frame> frames;
    bool clean_end = false;
    std::optional<fc::ErrorKind> error;
};

Transcript read_all(fc::ByteSource& src, const fc::FrameConfig& config = kConfig) {
    Transcript t;
    // The bound keeps a reader that never reaches an end from hanging the test. If it runs out,
    // clean_end stays false and error stays empty, which matches none of the expected rows.
    for (int i = 0; i < 1000; ++i) {
        auto r = fc::read_frame(src, config);
        if (auto* f = std::get_if<fc::Frame>(&r)) {
            t.frames.push_back(*f);
            continue;
        }
        if (std::holds_alternative<fc::CleanEnd>(r)) t.clean_end = true;
        if (auto* e = std::get_if<fc::FrameError>(&r)) t.error = e->kind;
        break;
    }
    return t;
}

// Feeds the bytes in pieces of `chunk`, the last one shorter if needed. An empty stream makes no
// feed call, so its result comes from finish alone.
Transcript decode_all(const std::vector<uint8_t>& bytes, size_t chunk,
                      const fc::FrameConfig& config = kConfig) {
    Transcript t;
    fc::FrameDecoder dec(config);
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        size_t n = std::min(chunk, bytes.size() - pos);
        auto r = dec.feed(std::span(bytes).subspan(pos, n), [&](fc::Frame&& f) {
            t.frames.push_back(std::move(f));
            return true;
        });
        // The error needn't be saved here, because finish returns the one the decoder stored.
        if (!r.ok()) break;
    }
    auto end = dec.finish();
    if (std::holds_alternative<fc::CleanEnd>(end))
        t.clean_end = true;
    else
        t.error = std::get<fc::FrameError>(end).kind;
    return t;
}

}  // namespace

TEST(framecodec_Wire, StreamsOfFramesEndCleanlyOrWithTheRightError) {
    struct Row {
        const char* name;
        std::vector<uint8_t> stream;
        size_t frames;
        bool clean_end;
        std::optional<fc::ErrorKind> error;
    };
    const std::vector<Row> rows = {
        {"nothing at all is a clean end", {}, 0, true, std::nullopt},
        {"one frame then a clean end between frames", concat({le32(3), {1, 2, 3}}), 1, true,
         std::nullopt},
        {"an empty frame is delivered", concat({le32(0), le32(1), {9}}), 2, true, std::nullopt},
        {"end after two prefix bytes", concat({le32(1), {7}, {0, 0}}), 1, false,
         fc::ErrorKind::TruncatedPrefix},
        {"end inside the payload", concat({le32(5), {1, 2}}), 0, false, fc::ErrorKind::Truncated},
        {"a length one above the maximum", le32(2'097'432), 0, false, fc::ErrorKind::TooLarge},
        {"the largest length is fine until the bytes run out", le32(2'097'431), 0, false,
         fc::ErrorKind::Truncated},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One byte at a time stops at each possible place. Three splits the four-byte prefix and,
        // in the decoder, lets one piece hold the end of a prefix and the start of its payload.
        // SIZE_MAX leaves the reads uncut.
        for (size_t max_read : {size_t(1), size_t(3), SIZE_MAX}) {
            SCOPED_TRACE("max read " + std::to_string(max_read));
            ScriptedSource src({{row.stream}}, max_read);
            Transcript t = read_all(src);
            EXPECT_EQ(t.frames.size(), row.frames);
            EXPECT_EQ(t.clean_end, row.clean_end);
            EXPECT_EQ(t.error, row.error);

            // A piece of 1 << 20 bytes is longer than any stream in the table, so the decoder gets
            // it all in a single feed.
            Transcript d = decode_all(row.stream, max_read == SIZE_MAX ? 1 << 20 : max_read);
            EXPECT_EQ(d.frames, t.frames);
            EXPECT_EQ(d.clean_end, row.clean_end);
            EXPECT_EQ(d.error, row.error);
        }
    }
}

TEST(framecodec_Wire, ReadErrorsInsideThePrefixAreClassified) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
        size_t frames;
        bool clean_end;
        std::optional<fc::ErrorKind> error;
    };
    // In the first row the reads give 1 0, then EINTR, then 0 0, which makes length 1 with 42 as
    // its payload. It passes only if the two bytes from before the interruption are kept. The two
    // reset rows differ in whether a prefix byte came first.
    const std::vector<Row> rows = {
        {"an interrupted read is read again",
         {{{1, 0}}, {{}, EINTR}, {{0, 0, 42}}},
         1,
         true,
         std::nullopt},
        {"a reset before any prefix byte ends cleanly", {{{}, ECONNRESET}}, 0, true, std::nullopt},
        {"a reset inside the prefix fails",
         {{{1, 0}}, {{}, ECONNRESET}},
         0,
         false,
         fc::ErrorKind::Io},
        {"an I/O error fails", {{{}, EIO}}, 0, false, fc::ErrorKind::Io},
        {"an error inside the payload is a truncation",
         {{concat({le32(4), {1}})}, {{}, EIO}},
         0,
         false,
         fc::ErrorKind::Truncated},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedSource src(row.steps);
        Transcript t = read_all(src);
        EXPECT_EQ(t.frames.size(), row.frames);
        EXPECT_EQ(t.clean_end, row.clean_end);
        EXPECT_EQ(t.error, row.error);
    }
}

TEST(framecodec_Wire, WrittenFramesReadBackOneByteAtATime) {
    VectorSink sink;
    // Covers a frame that is just a prefix, a tiny one, and one longer than the 64 KiB by which
    // read_frame grows its buffer.
    std::vector<std::vector<uint8_t>> payloads = {{}, {1}, std::vector<uint8_t>(70'000, 0xab)};
    for (auto& p : payloads) ASSERT_TRUE(fc::write_frame(sink, p, kConfig).ok());
    EXPECT_EQ(std::vector<uint8_t>(sink.out.begin(), sink.out.begin() + 4), le32(0));

    ScriptedSource src({{sink.out}}, 1);
    Transcript t = read_all(src);
    EXPECT_EQ(t.frames, payloads);
    EXPECT_TRUE(t.clean_end);

    auto wire = fc::encode_wire_frame(payloads[2], kConfig);
    ASSERT_TRUE(wire.ok());
    // The 70,000-byte payload was written last, so the sink's final 70,004 bytes must equal what
    // encode_wire_frame builds for it.
    EXPECT_EQ(std::vector<uint8_t>(sink.out.end() - wire->size(), sink.out.end()), *wire);
}

TEST(framecodec_Wire, WritingRefusesWhatTheConfigurationForbids) {
    VectorSink sink;
    // At most 4 payload bytes, big-endian prefix, no empty frames.
    fc::FrameConfig small{4, true, false};
    EXPECT_FALSE(fc::write_frame(sink, std::vector<uint8_t>(5), small).ok());
    EXPECT_FALSE(fc::write_frame(sink, {}, small).ok());
    // Both refusals must come before the prefix is written, or the receiver would see a stray
    // length.
    EXPECT_TRUE(sink.out.empty());
    ASSERT_TRUE(fc::write_frame(sink, std::vector<uint8_t>{7, 7, 7, 7}, small).ok());
    EXPECT_EQ(std::vector<uint8_t>(sink.out.begin(), sink.out.begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 4}));

    // The kind is checked through the decoder because write_frame reports only a message.
    Transcript t = decode_all(concat({{0, 0, 0, 0}}), 4, small);
    EXPECT_EQ(t.error, fc::ErrorKind::Empty);

    sink.fail = true;
    EXPECT_FALSE(fc::write_frame(sink, std::vector<uint8_t>{1}, small).ok());
}

TEST(framecodec_Wire, DecoderHoldsOnlyTheBytesThatArrived) {
    fc::FrameDecoder dec(kConfig);
    auto ignore = [](fc::Frame&&) { return true; };
    ASSERT_TRUE(dec.feed(le32(2'000'000), ignore).ok());
    ASSERT_TRUE(dec.feed(std::vector<uint8_t>(10, 1), ignore).ok());
    // The 4 prefix bytes and 10 payload bytes, not the 2,000,000 announced.
    EXPECT_EQ(dec.buffered(), 14u);
    EXPECT_EQ(std::get<fc::FrameError>(dec.finish()).kind, fc::ErrorKind::Truncated);
}

TEST(framecodec_Wire, DecoderStopsWhenTheConsumerIsGone) {
    fc::FrameDecoder dec(kConfig);
    int seen = 0;
    auto bytes = concat({le32(1), {1}, le32(1), {2}});
    // The callback answers false on its first call, since 1 < 1 is false. The second frame is in
    // the same input, yet it must not be delivered, and feed still reports success.
    ASSERT_TRUE(dec.feed(bytes, [&](fc::Frame&&) { return ++seen < 1; }).ok());
    EXPECT_EQ(seen, 1);
}
