#pragma once
// SDL events as the runtime's input events.

#include <SDL.h>

#include <optional>

#include "pelk_ui/input.hpp"

namespace pelk_ui::window {

input::Modifiers modifiers_from(Uint16 mod);
// Nothing for events that are not input (window events, quit) or keys without a meaning here.
// Pointer positions come out in physical pixels: window units times `scale`.
std::optional<input::InputEvent> translate(const SDL_Event& event, float scale);

}  // namespace pelk_ui::window
