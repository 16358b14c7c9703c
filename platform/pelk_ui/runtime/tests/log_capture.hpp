#pragma once
// Catches the log records of one test; records may come from the runtime's other threads.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_ui/log.hpp"

namespace runtime_test_support {

class LogCapture {
  public:
    LogCapture() {
        previous_ = pelk_ui::log::set_sink([this](const pelk_ui::log::Record& r) {
            std::lock_guard guard(lock_);
            records_.push_back(r);
        });
    }
    ~LogCapture() { pelk_ui::log::set_sink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<pelk_ui::log::Record> records() const {
        std::lock_guard guard(lock_);
        return records_;
    }
    // A record whose message holds the text.
    bool saw(std::string_view message) const {
        std::lock_guard guard(lock_);
        for (const auto& r : records_) {
            if (r.message.find(message) != std::string::npos) return true;
        }
        return false;
    }
    // A record with the field set to the value.
    bool saw_field(std::string_view key, std::string_view value) const {
        std::lock_guard guard(lock_);
        for (const auto& r : records_) {
            for (const auto& [k, v] : r.fields) {
                if (k == key && v == value) return true;
            }
        }
        return false;
    }

  private:
    mutable std::mutex lock_;
    std::vector<pelk_ui::log::Record> records_;
    pelk_ui::log::Sink previous_;
};

}  // namespace runtime_test_support
