#pragma once
// Input events as the runtime delivers them to widgets. Pointer positions are in physical
// pixels; widgets divide by the scale they are given.

#include <cstdint>
#include <string>
#include <variant>

#include "pelk_ui/geometry.hpp"

namespace pelk_ui::input {

enum class NamedKey : std::uint8_t {
    Enter,
    Tab,
    Escape,
    Backspace,
    Delete,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    Space,
};

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;  // the toolkit's further flag; passed on unchanged
    bool operator==(const Modifiers&) const = default;
};

// A key press or release: a named key, or a character key with its text.
struct Key {
    std::variant<NamedKey, std::string> key;
    bool pressed = true;
    Modifiers modifiers;
    bool operator==(const Key&) const = default;
    bool is_named(NamedKey k) const {
        auto* n = std::get_if<NamedKey>(&key);
        return n && *n == k;
    }
    const std::string* text() const { return std::get_if<std::string>(&key); }
};

// Committed text from the keyboard or an input method.
struct TextInput {
    std::string text;
    bool operator==(const TextInput&) const = default;
};

// Input-method pre-edit text; an empty text ends the composition.
struct Composition {
    std::string text;
    int cursor = 0;  // byte offset within text
    bool operator==(const Composition&) const = default;
};

struct PointerMove {
    Point position;
    bool operator==(const PointerMove&) const = default;
};

enum class Button : std::uint8_t { Primary, Secondary, Middle };

struct PointerButton {
    Button button = Button::Primary;
    bool pressed = true;
    Point position;
    int clicks = 1;  // 2 for a double click
    bool operator==(const PointerButton&) const = default;
};

// Positive y scrolls toward older content (up).
struct Wheel {
    Point pixel_delta;  // from touchpads; zero when the device gives lines
    Point line_delta;
    bool operator==(const Wheel&) const = default;
};

using InputEvent = std::variant<Key, TextInput, Composition, PointerMove, PointerButton, Wheel>;

}  // namespace pelk_ui::input
