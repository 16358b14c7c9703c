/*
 * Reads picture sizes from the sequence parameter sets of an Annex B H.264 stream without decoding
 * any picture. A scanner splits the stream at start codes and passes each parameter set to a
 * callback, which parses it and decides whether to go on. Parsing strips the emulation prevention
 * bytes, then walks the fields in bitstream order, since none can be located without reading those
 * before it. One caller wants the first size, the other tests sizes against limits.
 */
#include "pelk_callstream/sps.hpp"

#include <vector>

namespace pelk_callstream::h264 {
namespace {

constexpr std::uint8_t kNalSps = 7;
constexpr std::uint8_t kNalSubsetSps = 15;

// Bits of an RBSP (emulation prevention bytes removed), most significant first.
class BitReader {
  public:
    explicit BitReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Once false it stays false. Reads past the end return zero, so a parser can run on through
    // several fields and check once before using them.
    bool ok() const { return ok_; }

    std::uint32_t bit() {
        if (pos_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        std::uint32_t b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }
    // Expects at most 32 bits; a count of 0 returns 0, which ue() needs for the one-bit code.
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    // Exp-Golomb; values past 32 bits are malformed for everything an SPS holds.
    std::uint32_t ue() {
        // Counts the zeros before the first 1, then reads that many more bits. For 00101 there are
        // two zeros and the rest is 01, so the value is 4 - 1 + 1 = 4.
        int zeros = 0;
        while (ok_ && bit() == 0) {
            if (++zeros > 31) {
                ok_ = false;
                return 0;
            }
        }
        // The loop also ends when the data runs out, and then no terminating 1 was found.
        if (!ok_) return 0;
        std::uint64_t rest = bits(zeros);
        std::uint64_t v = (std::uint64_t{1} << zeros) - 1 + rest;
        if (v > 0xffffffffu) ok_ = false;
        return static_cast<std::uint32_t>(v);
    }
    // Unsigned codes alternate in sign: 1, 2, 3, 4 become 1, -1, 2, -2.
    std::int32_t se() {
        std::uint32_t k = ue();
        return (k & 1u) ? static_cast<std::int32_t>((k + 1) / 2)
                        : -static_cast<std::int32_t>(k / 2);
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Drops the 03 that follows two zeros, so 00 00 03 01 becomes 00 00 01. Left in, it would shift
// all later fields by eight bits. The zero count restarts after a dropped byte.
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out;
    out.reserve(payload.size());
    int zeros = 0;
    for (std::uint8_t b : payload) {
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

// These profiles carry extra chroma, bit depth and scaling fields. A wrong answer here would
// misalign the rest of the parse.
bool has_chroma_info(std::uint32_t profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// The values are not needed, but their bits must be consumed. A delta that brings next to 0 ends
// the coded part: from 8, a delta of -8 stops reading although the loop runs on.
void skip_scaling_list(BitReader& r, int size) {
    std::int32_t last = 8, next = 8;
    for (int j = 0; j < size && r.ok(); ++j) {
        if (next != 0) next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

}  // namespace

// Takes one NAL unit starting at its header byte, without a start code. Malformed, truncated or
// out-of-range input gives nullopt.
std::optional<PictureSize> parse_sps(std::span<const std::uint8_t> nal) {
    if (nal.empty()) return std::nullopt;
    const std::uint8_t type = nal[0] & 0x1f;
    if (type != kNalSps && type != kNalSubsetSps) return std::nullopt;
    BitReader r(unescape(nal.subspan(1)));
    const std::uint32_t profile = r.bits(8);
    r.bits(8);                             // constraint flags
    r.bits(8);                             // level
    if (r.ue() > 31) return std::nullopt;  // seq_parameter_set_id
    // 4:2:0 is what the standard implies when the profile does not send a chroma format.
    std::uint32_t chroma_format = 1;
    bool separate_planes = false;
    if (has_chroma_info(profile)) {
        chroma_format = r.ue();
        if (chroma_format > 3) return std::nullopt;
        if (chroma_format == 3) separate_planes = r.bit() != 0;
        if (r.ue() > 6 || r.ue() > 6) return std::nullopt;  // bit depths
        r.bit();                                            // transform bypass
        if (r.bit()) {
            // 4:4:4 has four more 8x8 lists than the other formats. The first six lists hold 16
            // entries, the others 64.
            const int lists = chroma_format != 3 ? 8 : 12;
            for (int i = 0; i < lists && r.ok(); ++i) {
                if (r.bit()) skip_scaling_list(r, i < 6 ? 16 : 64);
            }
        }
    }
    if (r.ue() > 12) return std::nullopt;  // log2_max_frame_num_minus4
    const std::uint32_t poc_type = r.ue();
    if (poc_type == 0) {
        if (r.ue() > 12) return std::nullopt;
    } else if (poc_type == 1) {
        r.bit();
        r.se();
        r.se();
        const std::uint32_t cycle = r.ue();
        // Bounds the loop below before a corrupt count can drive it.
        if (cycle > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
    } else if (poc_type != 2) {
        return std::nullopt;
    }
    r.ue();  // max_num_ref_frames
    r.bit();
    // The field stores the count minus one; widening before the addition keeps the largest value
    // from wrapping to 0.
    const std::uint64_t width_mbs = std::uint64_t{r.ue()} + 1;
    const std::uint64_t height_units = std::uint64_t{r.ue()} + 1;
    const bool frame_mbs_only = r.bit() != 0;
    if (!frame_mbs_only) r.bit();
    r.bit();  // direct_8x8_inference
    std::uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    if (r.bit()) {
        crop_left = r.ue();
        crop_right = r.ue();
        crop_top = r.ue();
        crop_bottom = r.ue();
    }
    // Covers the reads above together; the numbers below mean nothing if any of them failed.
    if (!r.ok()) return std::nullopt;

    const std::uint64_t coded_width = width_mbs * 16;
    // Without frame-only coding a height unit spans two macroblock rows. A 1920x1080 stream
    // typically has 120 by 68 macroblocks, so 1920x1088 coded; a bottom crop of 4 in units of 2
    // then removes 8 rows.
    const std::uint64_t coded_height = height_units * 16 * (frame_mbs_only ? 1 : 2);
    const std::uint32_t array_type = separate_planes ? 0 : chroma_format;
    // Crop offsets count chroma samples: two luma columns for 4:2:0 and 4:2:2, one for 4:4:4,
    // monochrome or separately coded planes.
    const std::uint64_t unit_x = array_type == 0 ? 1 : (array_type == 3 ? 1 : 2);
    const std::uint64_t unit_y =
        (array_type == 0 ? 1 : (array_type == 1 ? 2 : 1)) * (frame_mbs_only ? 1 : 2);
    const std::uint64_t cut_x = unit_x * (crop_left + crop_right);
    const std::uint64_t cut_y = unit_y * (crop_top + crop_bottom);
    // At least one row and column must remain; otherwise the unsigned subtraction below would wrap
    // to a huge size.
    if (cut_x >= coded_width || cut_y >= coded_height) return std::nullopt;
    if (coded_width > 0xffffffffu || coded_height > 0xffffffffu) return std::nullopt;
    return PictureSize{static_cast<std::uint32_t>(coded_width - cut_x),
                       static_cast<std::uint32_t>(coded_height - cut_y),
                       static_cast<std::uint32_t>(coded_width),
                       static_cast<std::uint32_t>(coded_height)};
}

namespace {

// Calls `each` with every sequence parameter set NAL unit of the stream until it answers false.
template <typename Each>
void for_each_sps(std::span<const std::uint8_t> annexb, Each&& each) {
    const std::size_t n = annexb.size();
    std::size_t i = 0;
    // Finds the start of the next NAL unit's payload (just past a start code) from `from`.
    auto next_start = [&](std::size_t from) -> std::size_t {
        for (std::size_t k = from; k + 2 < n; ++k) {
            // Matching three bytes also finds four-byte start codes, whose extra leading zero is
            // trimmed from the preceding unit.
            if (annexb[k] == 0 && annexb[k + 1] == 0 && annexb[k + 2] == 1) return k + 3;
        }
        return n;
    };
    i = next_start(0);
    while (i < n) {
        std::size_t next = next_start(i);
        // The unit ends before the next start code (and the zero of a four-byte one).
        std::size_t end = next == n ? n : next - 3;
        while (end > i && annexb[end - 1] == 0) --end;
        auto nal = annexb.subspan(i, end - i);
        if (!nal.empty()) {
            const std::uint8_t type = nal[0] & 0x1f;
            if ((type == kNalSps || type == kNalSubsetSps) && !each(nal)) return;
        }
        i = next;
    }
}

}  // namespace

std::optional<PictureSize> first_sps_size(std::span<const std::uint8_t> annexb) {
    std::optional<PictureSize> out;
    for_each_sps(annexb, [&](std::span<const std::uint8_t> nal) {
        // Stops at the first parameter set even if it does not parse, so a later valid one is not
        // consulted.
        out = parse_sps(nal);
        return false;
    });
    return out;
}

SizeCheck check_picture_size(std::span<const std::uint8_t> annexb, std::uint32_t max_width,
                             std::uint32_t max_height) {
    SizeCheck out;
    // Coded sizes are whole macroblocks, so the limit is rounded up too: 1080 allows 1088.
    // Checking the coded size as well keeps a small crop from hiding a much larger picture.
    const std::uint64_t coded_max_w = (std::uint64_t{max_width} + 15) / 16 * 16;
    const std::uint64_t coded_max_h = (std::uint64_t{max_height} + 15) / 16 * 16;
    for_each_sps(annexb, [&](std::span<const std::uint8_t> nal) {
        out.any_sps = true;
        auto size = parse_sps(nal);
        // A parameter set that cannot be parsed counts as outside the limits, and the first
        // failure ends the scan.
        if (!size || size->width > max_width || size->height > max_height ||
            size->coded_width > coded_max_w || size->coded_height > coded_max_h) {
            out.within = false;
            return false;
        }
        return true;
    });
    return out;
}

}  // namespace pelk_callstream::h264
