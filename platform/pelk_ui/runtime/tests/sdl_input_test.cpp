/*
 * Checks how SDL events become the toolkit's input events. Each event is filled in by hand and
 * passed to translate, and the whole optional result is compared with the expected value. An event
 * that has no counterpart must give an empty optional. The second argument is the factor for
 * pointer positions, which is 1 except in the motion case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sdl_input.hpp"

namespace {

using namespace pelk_ui;
using pelk_ui::window::translate;

SDL_Event key_event(Uint32 type, SDL_Keycode sym, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

TEST(runtime_SdlInput, KeysBecomeNamedKeysOrCharacterTextsWithModifiers) {
    struct Row {
        const char* name;
        SDL_Event event;
        std::optional<input::InputEvent> want;
    };
    // In the expected modifiers shift sets the first flag, control the second, and alt with GUI
    // the last two. Left and right keys both occur, as only the kind of modifier counts.
    const Row rows[] = {
        {"enter", key_event(SDL_KEYDOWN, SDLK_RETURN),
         input::Key{input::NamedKey::Enter, true, {}}},
        {"keypad enter", key_event(SDL_KEYDOWN, SDLK_KP_ENTER),
         input::Key{input::NamedKey::Enter, true, {}}},
        {"shift tab released", key_event(SDL_KEYUP, SDLK_TAB, KMOD_LSHIFT),
         input::Key{input::NamedKey::Tab, false, {true, false, false, false}}},
        {"ctrl end", key_event(SDL_KEYDOWN, SDLK_END, KMOD_RCTRL),
         input::Key{input::NamedKey::End, true, {false, true, false, false}}},
        {"letter", key_event(SDL_KEYDOWN, SDLK_a, KMOD_LALT | KMOD_LGUI),
         input::Key{std::string("a"), true, {false, false, true, true}}},
        {"space is a character key", key_event(SDL_KEYDOWN, SDLK_SPACE),
         input::Key{std::string(" "), true, {}}},
        {"non-ascii keycode", key_event(SDL_KEYDOWN, 0xe9), input::Key{std::string("é"), true, {}}},
        {"function key has no meaning here", key_event(SDL_KEYDOWN, SDLK_F5), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(translate(row.event, 1.0f), row.want);
    }
}

TEST(runtime_SdlInput, TextCompositionPointerAndWheelEvents) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "héllo");
    EXPECT_EQ(translate(text, 1.0f), (input::InputEvent{input::TextInput{"héllo"}}));

    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    // In UTF-8 ñ and ú take two bytes and the other letters one, so character and byte offsets
    // differ from the first letter on.
    std::strcpy(edit.edit.text, "ñandú");
    edit.edit.start = 2;  // characters: the cursor after "ña" is byte 3
    EXPECT_EQ(translate(edit, 1.0f), (input::InputEvent{input::Composition{"ñandú", 3}}));

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 10;
    motion.motion.y = 20;
    // The factor 2 turns (10, 20) into (20, 40).
    EXPECT_EQ(translate(motion, 2.0f), (input::InputEvent{input::PointerMove{{20, 40}}}));

    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 3;
    press.button.y = 4;
    press.button.clicks = 2;
    EXPECT_EQ(translate(press, 1.0f),
              (input::InputEvent{input::PointerButton{input::Button::Secondary, true, {3, 4}, 2}}));
    // Nothing but the button number changes from the press above, so the empty result is due to
    // it.
    press.button.button = 8;  // a side button
    EXPECT_EQ(translate(press, 1.0f), std::nullopt);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = 1.5f;
    // A flipped wheel reports its delta with the sign reversed, so 1.5 must come out as -1.5. Only
    // preciseY is set, so the fraction has to come from there.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    input::Wheel want;
    want.line_delta = {0, -1.5};
    EXPECT_EQ(translate(wheel, 1.0f), (input::InputEvent{want}));

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(translate(quit, 1.0f), std::nullopt);
}

}  // namespace
