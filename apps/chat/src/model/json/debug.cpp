/*
 * Writes a text in quotes with unprintable characters escaped, walking it byte by byte for ASCII
 * and one UTF-8 sequence at a time otherwise.
 */
#include "model/json/debug.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace model::json {

namespace {

void append_code_escape(std::string& out, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", value);
    out += buffer;
}

}  // namespace

void append_debug_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        // Plain char may be signed, which would make bytes from 0x80 up negative and fail the
        // comparison below.
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const base::Utf8Step step = base::utf8_step(text, at);
            if (!step.valid) {
                out.append(base::REPLACEMENT_CHARACTER);
            } else if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
                // C1 control characters are not printable either.
                append_code_escape(out, static_cast<unsigned char>(text[at + 1]));
            } else {
                out.append(text.substr(at, step.length));
            }
            // A bad sequence is skipped by its step length too, giving one replacement character
            // per step.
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
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    append_code_escape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++at;
    }
    out += '"';
}

}  // namespace model::json
