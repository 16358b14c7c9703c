// Bounds on what the display lays out of one text, so that no message, however long its lines
// or its words, costs more than a screenful of work to measure and draw.

#include "pelk_ui/text_render.hpp"

namespace pelk_ui::text_render {
namespace {

// The byte length of the UTF-8 sequence that starts with b (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

bool breaks_run(unsigned char b) {
    return b == ' ' || b == '\n' || b == '\t' || b == '\r';
}

constexpr std::string_view kZeroWidthSpace = "\u200B";

}  // namespace

std::optional<std::string> display_limited(std::string_view text, std::size_t* lines_so_far) {
    std::size_t lines = lines_so_far ? *lines_so_far : 0;
    std::size_t run = 0;
    std::optional<std::string> out;
    std::size_t copied = 0;  // bytes of text already in out
    auto take_until = [&](std::size_t at) {
        if (!out) out.emplace();
        out->append(text.substr(copied, at - copied));
        copied = at;
    };
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = std::min(sequence_length(b), text.size() - i);
        if (b == '\n' && ++lines >= kMaxDisplayLines) {
            take_until(i);
            out->append("\n…");
            if (lines_so_far) *lines_so_far = lines;
            return out;
        }
        if (breaks_run(b)) {
            run = 0;
        } else if (++run > kMaxDisplayRun) {
            // A break opportunity that draws nothing: the run wraps in pieces the line breaker
            // handles quickly.
            take_until(i);
            out->append(kZeroWidthSpace);
            run = 1;
        }
        i += n;
    }
    if (lines_so_far) *lines_so_far = lines;
    if (out) take_until(text.size());
    return out;
}

}  // namespace pelk_ui::text_render
