#pragma once
// The text of a reader's error without its position suffix, or "ok" for a success.

#include <string>

#include "base/result.hpp"

namespace model_test {

template <typename T>
std::string error_text(const base::Result<T>& result) {
    if (result.ok()) return "ok";
    const std::string& message = result.message();
    const std::size_t suffix = message.rfind(" at line ");
    return suffix == std::string::npos ? message : message.substr(0, suffix);
}

}  // namespace model_test
