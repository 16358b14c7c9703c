#pragma once
// A value or an error text: the form every failure a user or a peer can cause takes.

#include <string>
#include <utility>
#include <variant>

namespace base {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

inline Error error(std::string message) { return Error{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error err) : state_(std::in_place_index<1>, std::move(err)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(state_); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : error_(std::move(err)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }
    const std::string& message() const { return error_.message; }

private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> ok() { return {}; }

}  // namespace base

// Early return of the error of an expression that yields a Result.
#define TRY(expr)                                   \
    do {                                            \
        auto&& try_result_ = (expr);                \
        if (!try_result_.ok()) return try_result_.error(); \
    } while (0)

// Binds the value of a Result or returns its error: TRY_ASSIGN(auto x, parse(s));
#define PELK_CONCAT_INNER(a, b) a##b
#define PELK_CONCAT(a, b) PELK_CONCAT_INNER(a, b)
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(PELK_CONCAT(try_tmp_, __LINE__), decl, expr)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)       \
    auto tmp = (expr);                         \
    if (!tmp.ok()) return tmp.error();         \
    decl = std::move(tmp).value()
