#pragma once
// Runtime log lines: one line on stderr each, or into a sink that tests install.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pelk_ui::log {

enum class Level : std::uint8_t { Info, Warning, Error };

struct Record {
    Level level = Level::Info;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;
    bool operator==(const Record&) const = default;
};

void write(Record record);
inline void warning(std::string message,
                    std::vector<std::pair<std::string, std::string>> fields = {}) {
    write({Level::Warning, std::move(message), std::move(fields)});
}

// Replaces the destination of every record (for the whole process); an empty sink restores
// stderr. Returns the sink that was installed before.
using Sink = std::function<void(const Record&)>;
Sink set_sink(Sink sink);

}  // namespace pelk_ui::log
