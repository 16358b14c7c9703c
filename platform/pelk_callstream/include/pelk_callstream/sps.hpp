#pragma once
// The picture size an H.264 stream announces in its sequence parameter sets, read without
// decoding, so that a stream can be refused before a decoder allocates anything for it.

#include <cstdint>
#include <optional>
#include <span>

namespace pelk_callstream::h264 {

struct PictureSize {
    std::uint32_t width = 0;  // after cropping: the picture as shown
    std::uint32_t height = 0;
    std::uint32_t coded_width = 0;  // whole macroblocks: what a decoder allocates
    std::uint32_t coded_height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size of one sequence parameter set NAL unit (its header byte first, emulation
// prevention bytes still in); none when it is not a well-formed one.
std::optional<PictureSize> parse_sps(std::span<const std::uint8_t> nal);

// The size the first sequence parameter set of an Annex B byte stream announces; none when
// there is none or it does not parse.
std::optional<PictureSize> first_sps_size(std::span<const std::uint8_t> annexb);

struct SizeCheck {
    bool any_sps = false;  // the bytes carry at least one sequence parameter set
    bool within = true;    // every one of them parses and fits the limit
};

// Looks at every sequence parameter set of an Annex B byte stream (start codes 00 00 01 or
// 00 00 00 01). One that does not parse, or whose shown or coded size exceeds the limit
// (coded sizes may round the limit up to whole macroblocks), makes `within` false.
SizeCheck check_picture_size(std::span<const std::uint8_t> annexb, std::uint32_t max_width,
                             std::uint32_t max_height);

}  // namespace pelk_callstream::h264
