/*
 * Sends log records to an installed sink or, without one, prints them as a line on stderr; one
 * mutex guards both the sink and the writing.
 */
#include "pelk_ui/log.hpp"

#include <cstdio>
#include <mutex>

namespace pelk_ui::log {
namespace {

std::mutex& lock() {
    static std::mutex instance;
    return instance;
}
Sink& sink() {
    static Sink instance;
    return instance;
}

const char* level_name(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Warning:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "log";
}

}  // namespace

void write(Record record) {
    // The lock is held while the sink runs, so records reach it one at a time. The mutex is not
    // recursive: a sink must not call write or set_sink itself.
    std::lock_guard guard(lock());
    if (sink()) {
        sink()(record);
        return;
    }
    std::string line = std::string(level_name(record.level)) + ": " + record.message;
    for (const auto& [key, value] : record.fields) line += " " + key + "=" + value;
    std::fprintf(stderr, "%s\n", line.c_str());
}

Sink set_sink(Sink next) {
    std::lock_guard guard(lock());
    Sink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

}  // namespace pelk_ui::log
