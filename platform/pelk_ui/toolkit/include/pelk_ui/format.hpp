#pragma once
// Fixed, locale-free formatting of quantities for the interface.

#include <cstdint>
#include <string>

namespace pelk_ui::format {

// Byte counts in binary units with one decimal below 10 of a unit and none above:
// 0 → "0 B", 999 → "999 B", 1536 → "1.5 KB", 10240 → "10 KB", 5242880 → "5.0 MB",
// 1073741824 → "1.0 GB". Units: B, KB, MB, GB, TB (each 1024 of the one before); values round
// half up, and a value that rounds to 1024 moves to the next unit ("1023.9 KB" is "1.0 MB").
std::string bytes(std::uint64_t count);

}  // namespace pelk_ui::format
