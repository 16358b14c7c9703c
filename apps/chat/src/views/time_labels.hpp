#pragma once
// The time of day and the day label of a message, in UTC.

#include <cstdint>
#include <string>

namespace views {

// "HH:MM" of t (seconds since the epoch); times before the epoch count back from midnight.
std::string format_time_of_day(std::int64_t t);
// "Today" (also for a time after now), "Yesterday" or "{} days ago", by calendar day.
std::string format_relative_day(std::int64_t t, std::int64_t now);

}  // namespace views
