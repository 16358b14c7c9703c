#pragma once
// A strict JSON reader producing a small tree that keeps every object member in input order,
// duplicates included: the record readers decide what a repeated key means, so the parser must
// not silently keep one of them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace model::json {

// Where an error was found, for the " at line L column C" suffix of error texts.
struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

struct Member;

struct Value {
    enum class Kind : unsigned char { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    bool integral = false;  // a number written without fraction or exponent
    std::string text;       // a string's content, or a number's literal
    std::vector<Value> items;
    std::vector<Member> members;
    Position end;  // just past the value
    // The value's own bytes in the input, [source_begin, source_end): what a reader hands on
    // as sent, such as an envelope's payload.
    std::size_t source_begin = 0;
    std::size_t source_end = 0;
};

struct Member {
    std::string key;
    Position key_end;
    Value value;
};

// The one JSON value of `input` (whitespace around it allowed). Strings must be valid UTF-8;
// nesting is limited so that hostile input cannot exhaust the stack.
base::Result<Value> parse(std::string_view input);

inline constexpr std::size_t MAX_DEPTH = 128;

// "<message> at line L column C"
base::Error error_at(Position where, std::string_view message);

}  // namespace model::json
