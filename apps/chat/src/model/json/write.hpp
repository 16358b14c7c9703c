#pragma once
// The compact JSON writer's scalars. Writing never fails: a text that is not valid UTF-8 (which
// cannot come from outside, the readers refuse it) gets U+FFFD for each bad sequence.

#include <cstdint>
#include <string>
#include <string_view>

namespace model::json {

void write_string(std::string& out, std::string_view text);
void write_bool(std::string& out, bool value);
void write_i64(std::string& out, std::int64_t value);
void write_u64(std::string& out, std::uint64_t value);

}  // namespace model::json
