#pragma once
// The action system's error value and its result type.

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace pelk_actions {

enum class ErrorKind : std::uint8_t {
    Document,     // the document library failed; message is its text
    UnknownType,  // no decoder for the payload kind; type_id names it
    Decode,       // the payload did not decode; type_id is the kind, message the reader's error
    Encode,       // an action could not be written; message is the writer's error
    Refused,      // the action system declined; message says why
};

struct ActionError {
    ErrorKind kind = ErrorKind::Refused;
    std::string type_id;
    std::string message;

    static ActionError document(std::string message) {
        return {ErrorKind::Document, {}, std::move(message)};
    }
    static ActionError unknown_type(std::string type) {
        return {ErrorKind::UnknownType, std::move(type), {}};
    }
    static ActionError decode(std::string type_id, std::string source) {
        return {ErrorKind::Decode, std::move(type_id), std::move(source)};
    }
    static ActionError encode(std::string message) {
        return {ErrorKind::Encode, {}, std::move(message)};
    }
    static ActionError refused(std::string message) {
        return {ErrorKind::Refused, {}, std::move(message)};
    }

    // One line for people: "cannot decode chat.action: expected value at line 1".
    std::string display() const;
    // The structured form for logs: Decode { type_id: "chat.action", source: "..." }.
    std::string debug() const;
    bool operator==(const ActionError&) const = default;
};

template <typename T>
using Result = base::Result<T, ActionError>;

}  // namespace pelk_actions
