#pragma once
// The action system's error value and its result type.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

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

    static ActionError document(std::string message) { return {ErrorKind::Document, {}, std::move(message)}; }
    static ActionError unknown_type(std::string type) { return {ErrorKind::UnknownType, std::move(type), {}}; }
    static ActionError decode(std::string type_id, std::string source) {
        return {ErrorKind::Decode, std::move(type_id), std::move(source)};
    }
    static ActionError encode(std::string message) { return {ErrorKind::Encode, {}, std::move(message)}; }
    static ActionError refused(std::string message) { return {ErrorKind::Refused, {}, std::move(message)}; }

    // One line for people: "cannot decode chat.action: expected value at line 1".
    std::string display() const;
    // The structured form for logs: Decode { type_id: "chat.action", source: "..." }.
    std::string debug() const;
    bool operator==(const ActionError&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(ActionError err) : state_(std::in_place_index<1>, std::move(err)) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const ActionError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, ActionError> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ActionError err) : error_(std::move(err)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const ActionError& error() const { return error_; }

private:
    ActionError error_;
    bool failed_ = false;
};

}  // namespace pelk_actions
