#pragma once
// A value or an error (a text unless a component names its own error type): the form every
// failure a user or a peer can cause takes.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

inline Error error(std::string message) {
    return Error{std::move(message)};
}

// E is the error type: the text form by default; a component with structured errors names its
// own (base::Result<T, ActionError>).
template <typename T, typename E = Error>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E err) : state_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const { return std::get<1>(state_); }
    const std::string& message() const requires std::is_same_v<E, Error> { return error().message; }

  private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
  public:
    Result() = default;
    Result(E err) : error_(std::move(err)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return error_; }
    const std::string& message() const requires std::is_same_v<E, Error> { return error_.message; }

  private:
    E error_;
    bool failed_ = false;
};

inline Result<void> ok() {
    return {};
}

}  // namespace base

// Early return of the error of an expression that yields a Result.
#define TRY(expr)                                          \
    do {                                                   \
        auto&& try_result_ = (expr);                       \
        if (!try_result_.ok()) return try_result_.error(); \
    } while (0)

// Binds the value of a Result or returns its error: TRY_ASSIGN(auto x, parse(s));
#define PELK_CONCAT_INNER(a, b) a##b
#define PELK_CONCAT(a, b) PELK_CONCAT_INNER(a, b)
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(PELK_CONCAT(try_tmp_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr) \
    auto tmp = (expr);                   \
    if (!tmp.ok()) return tmp.error();   \
    decl = std::move(tmp).value()
