/*
 * Turns an address into one line of text and back. Encoding escapes each part and joins them with
 * a bare '#'; decoding splits there and unescapes both halves, refusing any spelling the encoder
 * would not write, so equal addresses have equal texts.
 */
#include "pelk_actions/door.hpp"

namespace pelk_actions::door {
namespace {

void escape_into(std::string& out, std::string_view part) {
    static const char* hex = "0123456789ABCDEF";
    // Unsigned, so bytes from 0x80 up don't compare as negative and pass through unescaped. '#' is
    // 0x23 and becomes "%23".
    for (unsigned char c : part) {
        if (c == '%' || c == '#' || c < 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // encode writes upper case only
}

std::optional<std::string> unescape(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        if (c == '%') {
            // Both digits must lie inside this part: "%2" has size 2, so at index 0 it is refused.
            if (i + 2 >= part.size()) return std::nullopt;
            int hi = hex_value(part[i + 1]);
            int lo = hex_value(part[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            unsigned char decoded = static_cast<unsigned char>(hi * 16 + lo);
            // Only bytes that encode escapes may appear escaped, so every text has one form.
            if (!(decoded == '%' || decoded == '#' || decoded < 0x20 || decoded == 0x7f))
                return std::nullopt;
            out += static_cast<char>(decoded);
            i += 2;
        } else if (c == '#' || c < 0x20 || c == 0x7f) {
            return std::nullopt;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string ActionAddress::encode() const {
    std::string out;
    out.reserve(resource.size() + action.size() + 1);
    escape_into(out, resource);
    out += '#';
    escape_into(out, action);
    return out;
}

std::optional<ActionAddress> ActionAddress::decode(std::string_view text) {
    // The first '#' is the separator because encoding escapes those inside the parts; a second one
    // lands in the action and makes unescape fail. Either part may be empty.
    auto split = text.find('#');
    if (split == std::string_view::npos) return std::nullopt;
    auto resource = unescape(text.substr(0, split));
    auto action = unescape(text.substr(split + 1));
    if (!resource || !action) return std::nullopt;
    return ActionAddress{std::move(*resource), std::move(*action)};
}

}  // namespace pelk_actions::door
