#pragma once
// The headless screenshot scenes: a handful of settings applied to a fresh screenshot app
// object, the wait for the pictures its first frame shows, and the floating-call steps.

#include <string_view>

namespace app {

class ChatApp;

// Before the first sync. A name that matches no scene (the empty one too) gets the defaults:
// details pane closed, no thread, call reset.
void apply_screenshot_scene(ChatApp& app, std::string_view name);
// After the first sync: starts the loads of the current channel's viewable images and of the
// attachment listing, then waits (at most 3 seconds) for the image store to go idle. Answers
// whether it went idle.
bool wait_for_screenshot_images(ChatApp& app);
// After layout, before draw; nothing for a name that does not begin with "floating-call".
void apply_floating_call_scene(ChatApp& app, std::string_view name);

}  // namespace app
