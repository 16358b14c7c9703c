/*
 * Turns JSON text into a Value tree by recursive descent in one forward pass. parse_value picks a
 * routine by the byte under the cursor, and arrays and objects call it again for their children.
 * The routines share the cursor at_ and the line bookkeeping, and on success each parsing routine
 * leaves the cursor just past what it read. The first failure goes up through TRY, so no partly
 * built tree reaches the caller. Numbers stay literal text, which leaves range checks to later
 * readers.
 */
#include "model/json/value.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace model::json {

base::Error error_at(Position where, std::string_view message) {
    std::string text(message);
    text += " at line ";
    text += std::to_string(where.line);
    text += " column ";
    text += std::to_string(where.column);
    return base::error(std::move(text));
}

namespace {

// Holds a view of the input, which must outlive the parser. The tree owns its strings; only
// source_begin and source_end refer back to the input, as byte offsets.
class Parser {
  public:
    explicit Parser(std::string_view input) : input_(input) {}

    base::Result<Value> parse_document() {
        Value root;
        TRY(parse_value(root, 0));
        skip_whitespace();
        if (at_ < input_.size()) return fail_here("trailing characters");
        return root;
    }

  private:
    bool at_end() const { return at_ >= input_.size(); }
    char peek() const { return input_[at_]; }

    // The column counts bytes, not characters, between the line start and the cursor.
    Position position() const { return {line_, at_ - line_start_}; }
    // Errors about the byte under the cursor count it as read, as the column of a reader
    // that stopped on it would.
    base::Error fail_here(std::string_view message) const {
        // In `[1 x` the cursor stops on the x at offset 3, so the error says column 4. At the end
        // of input there is no byte to count.
        Position where = position();
        if (!at_end()) ++where.column;
        return error_at(where, message);
    }

    void skip_whitespace() {
        while (!at_end()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\r') {
                ++at_;
            } else if (c == '\n') {
                // line_start_ is taken after stepping over the newline, so the next byte is at
                // column 0. Strings refuse raw newlines, so lines need counting only here.
                ++at_;
                ++line_;
                line_start_ = at_;
            } else {
                break;
            }
        }
    }

    // depth is the number of containers around this value. Only arrays and objects check it;
    // scalars pass at any depth they can be reached.
    base::Result<void> parse_value(Value& out, std::size_t depth) {
        skip_whitespace();
        if (at_end()) return fail_here("EOF while parsing a value");
        // Set after the whitespace, so the range starts on the value itself: with two spaces
        // before 15, source_begin is 2 and source_end becomes 4.
        out.source_begin = at_;
        switch (peek()) {
            case 'n':
                TRY(parse_literal("null"));
                out.kind = Value::Kind::Null;
                break;
            case 't':
                TRY(parse_literal("true"));
                out.kind = Value::Kind::Bool;
                out.boolean = true;
                break;
            case 'f':
                TRY(parse_literal("false"));
                out.kind = Value::Kind::Bool;
                out.boolean = false;
                break;
            case '"':
                out.kind = Value::Kind::String;
                TRY(parse_string(out.text));
                break;
            case '[':
                out.kind = Value::Kind::Array;
                TRY(parse_array(out, depth));
                break;
            case '{':
                out.kind = Value::Kind::Object;
                TRY(parse_object(out, depth));
                break;
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    out.kind = Value::Kind::Number;
                    TRY(parse_number(out));
                    break;
                }
                return fail_here("expected value");
        }
        out.end = position();
        out.source_end = at_;
        return base::ok();
    }

    // Compares byte by byte, so `nux` fails on the x. What follows the word is left to the caller:
    // `nullx` passes here and then fails as trailing characters.
    base::Result<void> parse_literal(std::string_view word) {
        for (const char expected : word) {
            if (at_end()) return fail_here("EOF while parsing a value");
            if (peek() != expected) return fail_here("expected ident");
            ++at_;
        }
        return base::ok();
    }

    // Needs the cursor on a minus sign or a digit. Checks the grammar without converting, so a
    // literal of any size passes.
    base::Result<void> parse_number(Value& out) {
        const std::size_t start = at_;
        if (peek() == '-') ++at_;
        if (at_end()) return fail_here("EOF while parsing a value");
        // A leading 0 ends the integer part: `012` reads as 0, and the caller then refuses the 1.
        if (peek() == '0') {
            ++at_;
        } else if (peek() >= '1' && peek() <= '9') {
            skip_digits();
        } else {
            return fail_here("invalid number");
        }
        // Records the spelling, not the value: 1.0 and 1e2 are not integral, while -0 is.
        bool integral = true;
        if (!at_end() && peek() == '.') {
            ++at_;
            integral = false;
            if (at_end() || !is_digit(peek())) return fail_here("invalid number");
            skip_digits();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            integral = false;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++at_;
            if (at_end() || !is_digit(peek())) return fail_here("invalid number");
            skip_digits();
        }
        out.integral = integral;
        out.text.assign(input_.substr(start, at_ - start));
        return base::ok();
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    void skip_digits() {
        while (!at_end() && is_digit(peek())) ++at_;
    }

    // Appends the decoded text to out, which both callers pass empty. Keys come through here too,
    // so an escaped and a plain spelling of the same key end up equal.
    base::Result<void> parse_string(std::string& out) {
        ++at_;  // opening quote
        while (true) {
            if (at_end()) return fail_here("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return base::ok();
            }
            if (c == '\\') {
                TRY(parse_escape(out));
            } else if (c < 0x20) {
                return fail_here(
                    "control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++at_;
            } else {
                const base::Utf8Step step = base::utf8_step(input_, at_);
                if (!step.valid) return fail_here("invalid UTF-8 in string");
                out.append(input_.substr(at_, step.length));
                at_ += step.length;
            }
        }
    }

    base::Result<void> parse_escape(std::string& out) {
        ++at_;  // backslash
        if (at_end()) return fail_here("EOF while parsing a string");
        const char c = peek();
        ++at_;
        switch (c) {
            case '"':
                out += '"';
                return base::ok();
            case '\\':
                out += '\\';
                return base::ok();
            case '/':
                out += '/';
                return base::ok();
            case 'b':
                out += '\b';
                return base::ok();
            case 'f':
                out += '\f';
                return base::ok();
            case 'n':
                out += '\n';
                return base::ok();
            case 'r':
                out += '\r';
                return base::ok();
            case 't':
                out += '\t';
                return base::ok();
            case 'u':
                break;
            default:
                // Step back onto the bad letter so that fail_here counts it: a string starting
                // `"\x` at the top of the input fails at column 3.
                --at_;
                return fail_here("invalid escape");
        }
        TRY_ASSIGN(std::uint32_t unit, parse_hex4());
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return fail_here("lone trailing surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // at_ is at most the input's size, so substr cannot throw; near the end it gives a
            // shorter view, which does not match.
            if (input_.substr(at_, 2) != "\\u")
                return fail_here("lone leading surrogate in hex escape");
            at_ += 2;
            TRY_ASSIGN(std::uint32_t low, parse_hex4());
            if (low < 0xDC00 || low > 0xDFFF)
                return fail_here("lone leading surrogate in hex escape");
            // Each half carries ten bits. For D83D and DE00: 0x3D shifted by ten is 0xF400, the
            // low half adds 0x200, and with 0x10000 the code point is 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        base::append_utf8(out, unit);
        return base::ok();
    }

    // Reads exactly four hex digits of either case and stops after them. `00e9` gives 0xE9, and
    // the result cannot exceed 0xFFFF.
    base::Result<std::uint32_t> parse_hex4() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail_here("EOF while parsing a string");
            const char c = peek();
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail_here("invalid escape");
            }
            value = value * 16 + digit;
            ++at_;
        }
        return value;
    }

    base::Result<void> parse_array(Value& out, std::size_t depth) {
        // The root has depth 0, so 128 nested containers pass and the next one fails. Objects
        // apply the same limit to the same count, so mixed nesting adds up.
        if (depth >= MAX_DEPTH) return fail_here("recursion limit exceeded");
        ++at_;
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++at_;
            return base::ok();
        }
        while (true) {
            // The element is added first and parsed in place. Its reference stays valid because
            // the recursive call grows only the child's own vectors.
            out.items.emplace_back();
            TRY(parse_value(out.items.back(), depth + 1));
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing a list");
            if (peek() == ']') {
                ++at_;
                return base::ok();
            }
            if (peek() != ',') return fail_here("expected `,` or `]`");
            ++at_;
            skip_whitespace();
            // Without this check parse_value would report the bracket as "expected value". Input
            // that ends after the comma still goes on to parse_value for its EOF error.
            if (!at_end() && peek() == ']') return fail_here("trailing comma");
        }
    }

    base::Result<void> parse_object(Value& out, std::size_t depth) {
        if (depth >= MAX_DEPTH) return fail_here("recursion limit exceeded");
        ++at_;
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++at_;
            return base::ok();
        }
        while (true) {
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (peek() != '"') return fail_here("key must be a string");
            out.members.emplace_back();
            Member& member = out.members.back();
            TRY(parse_string(member.key));
            // Taken before any whitespace ahead of the colon, so it lies just past the closing
            // quote: column 4 in `{"a" :1}`.
            member.key_end = position();
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (peek() != ':') return fail_here("expected `:`");
            ++at_;
            TRY(parse_value(member.value, depth + 1));
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (peek() == '}') {
                ++at_;
                return base::ok();
            }
            if (peek() != ',') return fail_here("expected `,` or `}`");
            ++at_;
            skip_whitespace();
            // Otherwise the next round would report the brace as "key must be a string".
            if (!at_end() && peek() == '}') return fail_here("trailing comma");
        }
    }

    std::string_view input_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t line_start_ = 0;
};

}  // namespace

base::Result<Value> parse(std::string_view input) {
    return Parser(input).parse_document();
}

}  // namespace model::json
