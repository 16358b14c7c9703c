#include "views/ellipsize.hpp"

#include <cstddef>

namespace views {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The byte length of the code point that starts at i. Texts are validated where they come in;
// a stray byte still counts as one character so that the cut never runs past the text.
std::size_t code_point_length(std::string_view text, std::size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xf0 ? 4
                         : lead >= 0xe0 ? 3
                         : lead >= 0xc0 ? 2
                                        : 1;
    if (i + length > text.size()) return 1;
    for (std::size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 1;
    }
    return length;
}

}  // namespace

std::string shorten_name(std::string_view name) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < name.size() && count < kLongestShownName; ++count)
        at += code_point_length(name, at);
    if (at >= name.size()) return std::string(name);
    std::string out(name.substr(0, at));
    out += kEllipsis;
    return out;
}

std::string ellipsize(pelk_ui::text_render::TextRenderer& renderer, std::string_view whole,
                      double size, double max_width, int weight) {
    if (!(max_width > 0)) return {};
    // Measuring a 60,000-character name costs seconds; nothing past the 100th is shown anyway.
    std::string shortened = shorten_name(whole);
    std::string_view text = shortened;
    auto width_of = [&](std::string_view line) {
        return weight == 0 ? renderer.measure(line, size).width
                           : renderer.measure_weighted(line, size, weight, 0).width;
    };
    if (width_of(text) <= max_width) return std::string(text);

    std::string candidate;
    candidate.reserve(text.size() + kEllipsis.size());
    std::size_t kept = 0;  // bytes of the prefix that fitted
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = code_point_length(text, i);
        candidate.assign(text.substr(0, i + length));
        candidate += kEllipsis;
        if (width_of(candidate) > max_width) break;
        i += length;
        kept = i;
    }
    std::string result(text.substr(0, kept));
    result += kEllipsis;
    return result;
}

}  // namespace views
