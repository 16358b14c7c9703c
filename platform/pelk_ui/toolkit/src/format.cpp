/*
 * Turns a byte count into a short label in steps of 1024, with one decimal below ten and none
 * above.
 */
#include "pelk_ui/format.hpp"

#include <cmath>
#include <cstdio>

namespace pelk_ui::format {

std::string bytes(std::uint64_t count) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    if (count < 1024) return std::to_string(count) + " B";
    double value = static_cast<double>(count);
    int unit = 0;
    // Terabytes are the last unit, so larger counts just grow in number.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char buffer[32];
    // Round as printed, then move up when the rounding reaches a whole next unit.
    if (value < 10) {
        double shown = std::floor(value * 10 + 0.5) / 10;
        // 9.96 KB rounds to 10 and prints as "10 KB", not "10.0 KB".
        if (shown >= 10) {
            std::snprintf(buffer, sizeof buffer, "%.0f %s", shown, kUnits[unit]);
        } else {
            std::snprintf(buffer, sizeof buffer, "%.1f %s", shown, kUnits[unit]);
        }
    } else {
        double shown = std::floor(value + 0.5);
        // 1048500 bytes are 1023.9 KB, which would print as "1024 KB"; this gives "1.0 MB".
        if (shown >= 1024 && unit < 4) {
            std::snprintf(buffer, sizeof buffer, "1.0 %s", kUnits[unit + 1]);
        } else {
            std::snprintf(buffer, sizeof buffer, "%.0f %s", shown, kUnits[unit]);
        }
    }
    return buffer;
}

}  // namespace pelk_ui::format
