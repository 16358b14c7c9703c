// Time of day and day labels, in UTC.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "views/time_labels.hpp"

namespace {

// Checks two labels computed from seconds since the epoch: the time of day, and the distance in
// days from a given "now". Passing "now" as an argument keeps the results independent of the
// clock. Both must round towards the past, also for times before the epoch.
constexpr std::int64_t kNow = 1782477600;  // 2026-06-26 12:40:00 UTC
constexpr std::int64_t kDay = 86400;

TEST(views_TimeOfDay, Table) {
    struct Row {
        const char* name;
        std::int64_t t;
        const char* expected;
    };
    // Seconds are cut off, not rounded. For -61 the remainder within the day is 86400 - 61 =
    // 86339, which is 23:58:59 and shows as 23:58.
    const std::vector<Row> rows = {
        {"epoch", 0, "00:00"},
        {"one second before the epoch", -1, "23:59"},
        {"a minute before the epoch", -60, "23:59"},
        {"61 seconds before the epoch", -61, "23:58"},
        {"a whole day before the epoch", -kDay, "00:00"},
        {"morning", 1782471840, "11:04"},
        {"the fixed now", kNow, "12:40"},
        {"last second of a day", kDay - 1, "23:59"},
        {"smallest time", std::numeric_limits<std::int64_t>::min(), "08:29"},
        {"largest time", std::numeric_limits<std::int64_t>::max(), "15:30"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(views::format_time_of_day(row.t), row.expected);
    }
}

TEST(views_RelativeDay, Table) {
    struct Row {
        const char* name;
        std::int64_t t;
        std::int64_t now;
        const char* expected;
    };
    // Each time is first turned into a day number, and those are subtracted. One second across
    // midnight is therefore "Yesterday", and -86401 falls on day -2, where truncation would give
    // -1. Subtracting the extreme times directly would overflow, but their day numbers fit easily.
    const std::vector<Row> rows = {
        {"same day, earlier", 1782471840, kNow, "Today"},
        {"one day less", 1782471840 - kDay, kNow, "Yesterday"},
        {"five days earlier", kNow - 5 * kDay, kNow, "5 days ago"},
        {"a day in the future", kNow + kDay, kNow, "Today"},
        {"calendar days, not 24-hour spans", 1782431999, 1782432000, "Yesterday"},
        {"just before the epoch against just after", -1, 0, "Yesterday"},
        {"negative days floor correctly", -kDay - 1, 0, "2 days ago"},
        {"extremes do not overflow", std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::max(), "213503982334601 days ago"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(views::format_relative_day(row.t, row.now), row.expected);
    }
}

}  // namespace
