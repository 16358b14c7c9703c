// Differential fuzzing: the pull reader and the push decoder must agree on every stream,
// whatever the read sizes.
#include "frame_codec/frame_codec.hpp"

#include <cstdlib>
#include <cstring>

namespace fc = frame_codec;

namespace {

// Serves the fuzz input from memory in pieces of at most step_ bytes, so read_frame has to join
// prefixes and payloads across short reads. It borrows the data, which must outlive it.
class ChoppySource : public fc::ByteSource {
  public:
    ChoppySource(const uint8_t* data, size_t size, size_t step)
        : data_(data), size_(size), step_(step) {}
    fc::ReadStatus read(std::span<uint8_t> out) override {
        // At the end size_ - pos_ is 0, so the result is {0, 0}, which ReadStatus defines as end
        // of stream.
        size_t n = std::min({out.size(), size_ - pos_, step_});
        std::memcpy(out.data(), data_ + pos_, n);
        pos_ += n;
        return {n, 0};
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t step_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the read size and a small maximum so both limits get exercised.
    size_t step = 1 + (data[0] & 0x0f);
    // For example, 0x53 gives step 4, the large maximum, a little-endian prefix and empty frames
    // refused.
    fc::FrameConfig config{(data[0] & 0x10) ? 2'097'431u : 64u, (data[0] & 0x20) != 0,
                           (data[0] & 0x40) == 0};
    data += 1;
    size -= 1;

    ChoppySource src(data, size, step);
    std::vector<fc::Frame> pulled;
    bool pulled_clean = false;
    for (;;) {
        auto r = fc::read_frame(src, config);
        if (auto* f = std::get_if<fc::Frame>(&r)) {
            pulled.push_back(std::move(*f));
            continue;
        }
        // A FrameError also ends the loop, but leaves the flag false.
        pulled_clean = std::holds_alternative<fc::CleanEnd>(r);
        break;
    }

    fc::FrameDecoder dec(config);
    std::vector<fc::Frame> pushed;
    // Pieces match the pull side's step, with a shorter last one: 10 bytes at step 4 go in as 4,
    // 4, 2.
    for (size_t pos = 0; pos < size; pos += step) {
        auto n = std::min(step, size - pos);
        if (!dec.feed({data + pos, n},
                      [&](fc::Frame&& f) {
                          pushed.push_back(std::move(f));
                          return true;
                      })
                 .ok())
            break;
    }
    bool pushed_clean = std::holds_alternative<fc::CleanEnd>(dec.finish());
    // Frames completed before an error count too; which error occurred is not compared.
    if (pulled != pushed || pulled_clean != pushed_clean) std::abort();
    return 0;
}
