/*
 * Owns at most one T through a unique_ptr, where a null pointer means absent. Copying clones the
 * value, so two boxes never share one, while moving hands over the pointer. Implicit conversions
 * from and to T, nullopt and std::optional let a record field be filled and compared as if it were
 * a std::optional.
 */
#pragma once
// An optional value kept on the heap: a record holds one pointer while the value is absent,
// as most messages' attachment, agent work and reference are. It reads like std::optional.

#include <memory>
#include <optional>
#include <utility>

namespace doc {

template <typename T>
class Boxed {
  public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(const T& value) : value_(std::make_unique<T>(value)) {}
    Boxed(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    Boxed(const std::optional<T>& value) {
        if (value) value_ = std::make_unique<T>(*value);
    }
    Boxed(std::optional<T>&& value) {
        if (value) value_ = std::make_unique<T>(std::move(*value));
    }
    Boxed(const Boxed& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    // A moved-from box is empty, whereas a moved-from std::optional still holds a moved-from
    // value.
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        // Assigning a box to itself would only clone the value needlessly, so it is skipped.
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The caller must know that a value is present: like the arrows below, this does not check,
    // and only value() throws.
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return value_.get(); }
    T* operator->() { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <typename... Args>
    T& emplace(Args&&... args) {
        // The new value is built before the old one is destroyed, so a throwing constructor leaves
        // the box as it was.
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        // Two empty boxes are equal and an empty one never equals a full one. Full boxes compare
        // the values, not the pointers.
        if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
        return *a.value_ == *b.value_;
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.value_; }
    friend bool operator==(const Boxed& a, const T& b) { return a.value_ && *a.value_ == b; }
    friend bool operator==(const Boxed& a, const std::optional<T>& b) {
        if (!a.value_ || !b) return !a.value_ && !b;
        return *a.value_ == *b;
    }

  private:
    std::unique_ptr<T> value_;
};

}  // namespace doc
