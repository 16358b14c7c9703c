/*
 * Turns epoch seconds into a clock time and a day label by integer arithmetic on days of 86400
 * seconds, without a time zone or locale.
 */
#include "views/time_labels.hpp"

#include <cstdio>

namespace views {
namespace {

constexpr std::int64_t kDay = 86400;

// Rounds towards negative infinity, where C++ division truncates towards zero: t = -1 falls on day
// -1, not on day 0 with the epoch.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::string format_time_of_day(std::int64_t t) {
    std::int64_t s = t % kDay;
    // The remainder keeps the sign of t: -60 becomes 86340, which prints as 23:59.
    if (s < 0) s += kDay;
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(s / 3600),
                  static_cast<int>(s % 3600 / 60));
    return buffer;
}

std::string format_relative_day(std::int64_t t, std::int64_t now) {
    // Each quotient is within ±2^47, so the difference cannot overflow.
    std::int64_t days = floor_div(now, kDay) - floor_div(t, kDay);
    if (days < 1) return "Today";
    if (days == 1) return "Yesterday";
    return std::to_string(days) + " days ago";
}

}  // namespace views
