/*
 * Appends JSON scalars to a string the caller owns, without clearing it, so a record can be built
 * up piece by piece. Strings are quoted and escaped byte by byte, except that valid multi-byte
 * UTF-8 is copied unchanged. Commas, colons and brackets are left to the caller.
 */
#include "model/json/write.hpp"

#include "base/utf8.hpp"

namespace model::json {

void write_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const base::Utf8Step step = base::utf8_step(text, at);
            if (step.valid) {
                out.append(text.substr(at, step.length));
            } else {
                out.append(base::REPLACEMENT_CHARACTER);
            }
            // Shared by both branches: the loop advances only if the step length is at least 1 for
            // a bad sequence too.
            at += step.length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++at;
    }
    out += '"';
}

void write_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void write_i64(std::string& out, std::int64_t value) {
    out += std::to_string(value);
}

void write_u64(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}

}  // namespace model::json
