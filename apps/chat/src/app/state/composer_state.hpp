#pragma once
// The app object's ComposerState record (ChatApp.composing): the fields, who sets them and when.

#include <optional>
#include <string>

#include "app/state/menu.hpp"
#include "doc/local_drafts.hpp"
#include "pelk_ui/widget/text_input.hpp"

namespace app {

using pelk_ui::widget::text_input::TextInput;

// A message input: 15 px, message input, submit on Enter, clipboard (app/services.cpp).
TextInput new_text_input();

// What the user is writing: the text inputs, the drafts and the edit or rename in progress.
// Keys change the inputs (app/input/input.cpp); each reload puts the drafts' texts in
// (app/sync.cpp); the commands start and end editing and renaming (app/commands/).
struct ComposerState {
    TextInput composer = new_text_input();
    TextInput thread_composer = new_text_input();
    TextInput edit_input = new_text_input();
    TextInput rename_input = new_text_input();
    // The composers' texts, read from `drafts` by each reload.
    std::string channel_draft;
    std::string thread_draft;
    // Unsent text stays on this device: it is never written into the shared document.
    doc::LocalDrafts drafts;
    bool thread_composer_focused = false;
    // The message being edited in place.
    std::optional<std::string> editing;
    // The channel or category whose rename field is open.
    std::optional<MenuSubject> renaming;
    // Only the screenshot scene "composer" sets it; every reload puts it into the composer.
    std::optional<std::string> screenshot_composer_text;
};

}  // namespace app
