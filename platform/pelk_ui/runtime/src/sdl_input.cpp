/*
 * Converts SDL events into the runtime's input events and returns nothing for those it has no use
 * for. translate picks the conversion by event type, and small helpers map keys, buttons,
 * positions and text offsets. A key event carries a named key or the character of its keycode,
 * while typed text comes separately as TextInput.
 */
#include "sdl_input.hpp"

#include <string>

#include "base/utf8.hpp"

namespace pelk_ui::window {
namespace {

std::optional<input::NamedKey> named_key(SDL_Keycode key) {
    using input::NamedKey;
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return NamedKey::Enter;
        case SDLK_TAB:
            return NamedKey::Tab;
        case SDLK_ESCAPE:
            return NamedKey::Escape;
        case SDLK_BACKSPACE:
            return NamedKey::Backspace;
        case SDLK_DELETE:
            return NamedKey::Delete;
        case SDLK_LEFT:
            return NamedKey::ArrowLeft;
        case SDLK_RIGHT:
            return NamedKey::ArrowRight;
        case SDLK_UP:
            return NamedKey::ArrowUp;
        case SDLK_DOWN:
            return NamedKey::ArrowDown;
        case SDLK_HOME:
            return NamedKey::Home;
        case SDLK_END:
            return NamedKey::End;
        case SDLK_PAGEUP:
            return NamedKey::PageUp;
        case SDLK_PAGEDOWN:
            return NamedKey::PageDown;
        default:
            return std::nullopt;
    }
}

// Byte offset of the n-th code point of a UTF-8 text (its end when it has fewer).
int byte_offset(const char* text, int code_points) {
    // For the text aéb and 2 code points the result is 3: one byte for a and two for é. The inner
    // loop skips continuation bytes and stops at the closing NUL, which is not one.
    int bytes = 0;
    for (int seen = 0; text[bytes] != '\0' && seen < code_points; ++seen) {
        ++bytes;
        while ((static_cast<unsigned char>(text[bytes]) & 0xc0) == 0x80) ++bytes;
    }
    return bytes;
}

Point physical(int x, int y, float scale) {
    // Computed in double and not rounded: at scale 1.5, x 101 becomes 151.5.
    return {x * double(scale), y * double(scale)};
}

std::optional<input::Button> button_of(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return input::Button::Primary;
        case SDL_BUTTON_RIGHT:
            return input::Button::Secondary;
        case SDL_BUTTON_MIDDLE:
            return input::Button::Middle;
        // Further buttons, such as back and forward on a mouse, have no counterpart, and translate
        // then drops the whole event.
        default:
            return std::nullopt;
    }
}

}  // namespace

input::Modifiers modifiers_from(Uint16 mod) {
    // Each mask covers the left and the right key. The values fill Modifiers by position, so their
    // order has to match its fields.
    return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
            (mod & KMOD_GUI) != 0};
}

std::optional<input::InputEvent> translate(const SDL_Event& event, float scale) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            input::Key key;
            key.pressed = event.type == SDL_KEYDOWN;
            key.modifiers = modifiers_from(event.key.keysym.mod);
            SDL_Keycode code = event.key.keysym.sym;
            // Named keys have to be looked up first: Enter, Tab, Escape, Backspace and Delete have
            // control-character keycodes, which the range check below would drop.
            if (auto named = named_key(code)) {
                key.key = *named;
                return key;
            }
            // Keycodes below the scancode mask are the Unicode character the key types.
            if ((code & SDLK_SCANCODE_MASK) != 0 || code < 0x20 || code == 0x7f ||
                code > 0x10ffff) {
                return std::nullopt;
            }
            std::string text;
            // The keycode ignores Shift, so Shift+A gives the text a with the shift modifier set.
            base::append_utf8(text, static_cast<std::uint32_t>(code));
            key.key = std::move(text);
            return key;
        }
        case SDL_TEXTINPUT:
            return input::TextInput{event.text.text};
        case SDL_TEXTEDITING:
            // SDL gives the cursor in characters, so it is converted to a byte position in the
            // same text.
            return input::Composition{event.edit.text,
                                      byte_offset(event.edit.text, event.edit.start)};
        case SDL_MOUSEMOTION:
            return input::PointerMove{physical(event.motion.x, event.motion.y, scale)};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            auto button = button_of(event.button.button);
            if (!button) return std::nullopt;
            return input::PointerButton{*button, event.type == SDL_MOUSEBUTTONDOWN,
                                        physical(event.button.x, event.button.y, scale),
                                        event.button.clicks > 0 ? int(event.button.clicks) : 1};
        }
        case SDL_MOUSEWHEEL: {
            // With natural scrolling SDL marks the event as flipped and its values are reversed;
            // the sign turns them back, so -0.25 becomes 0.25. The precise fields keep such
            // fractions of a line.
            double sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            input::Wheel wheel;
            wheel.line_delta = {sign * event.wheel.preciseX, sign * event.wheel.preciseY};
            return wheel;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace pelk_ui::window
