/*
 * Holds the chat's en-US messages as compiled-in Fluent text and looks them up by key. Both
 * functions go through one constant catalogue.
 */
#include "views/i18n_text.hpp"

namespace views {
namespace {

// Adjacent literals join into one string, so each message needs its own \n or it would run into
// the next. The keys are looked up by exact name, as add_category_chip_size does.
constexpr std::string_view kEnUs =
    "# Chat: user-facing strings of the chat window, en-US.\n"
    "\n"
    "## Mention picker: tag beside a participant that is an agent, not a person\n"
    "chat-mention-agent-tag = agent\n"
    "\n"
    "## Sidebar identity bar: the status line under your own name\n"
    "chat-identity-available = Available\n"
    "chat-identity-in-voice = In voice\n"
    "\n"
    "## Sidebar: the chip under the workspace title that adds a category\n"
    "chat-sidebar-add-category = ＋ Category\n"
    "\n"
    "## Expanded call overlay: the buttons of the control bar\n"
    "chat-call-mute = Mute\n"
    "chat-call-unmute = Unmute\n"
    "chat-call-deafen = Deafen\n"
    "chat-call-undeafen = Undeafen\n"
    "chat-call-audio-only = Audio only\n"
    "chat-call-share-screen = Share screen\n"
    "chat-call-stop-sharing = Stop sharing\n"
    "chat-call-collapse = Collapse\n"
    "chat-call-leave = Leave\n"
    "\n"
    "## Translators: the call bar holds all nine buttons: keep them short.\n";

constexpr pelk_ui::i18n::EmbeddedResource kResources[] = {{"en-US", kEnUs}};
// The probe key has to stay in kEnUs; renaming it means changing both places.
constexpr pelk_ui::i18n::EmbeddedCatalog kCatalog{"en-US", kResources, "chat-mention-agent-tag"};

}  // namespace

const pelk_ui::i18n::EmbeddedCatalog& chat_catalog() {
    return kCatalog;
}

std::string i18n_text(std::string_view key) {
    return kCatalog.t(key);
}

}  // namespace views
