// The screenshot scenes. Each row of the table names every setting it changes; the rest keeps
// the screenshot app object's initial value (workspace "ws_acme", channel "c_crit", thread
// "m_concept", panes as built).

#include "app/scenes/scenes.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/attachments/attachments.hpp"
#include "app/attachments/image_loader.hpp"
#include "app/chat_app.hpp"

namespace app {
namespace {

constexpr std::string_view kHuddle = "c_huddle";
constexpr std::string_view kFloatingPrefix = "floating-call";
// Begins with kFloatingPrefix itself, so these names also pass the first check of
// apply_floating_call_scene.
constexpr std::string_view kCollapsePrefix = "floating-call-collapse-";
constexpr auto kImageWait = std::chrono::seconds(3);

// Sets the override and the value together so that the two agree; open_pane is the mirror image
// with true and 1.
void close_pane(PaneToggle& toggle) {
    toggle.user_override = false;
    toggle.value = 0;
}

void open_pane(PaneToggle& toggle) {
    toggle.user_override = true;
    toggle.value = 1;
}

void reset_call(ChatApp& app) {
    app.call_state = CallState{};
}

void enter_huddle(ChatApp& app) {
    app.call_state.enter(std::string(kHuddle));
}

// Details pane closed, no thread: the start of most rows.
void plain_conversation(ChatApp& app) {
    close_pane(app.details_toggle);
    app.thread_parent.reset();
}

// Besides closing the details pane and the thread this drops the call, so a scene that wants one
// must enter it afterwards.
void defaults(ChatApp& app) {
    plain_conversation(app);
    reset_call(app);
}

void attachment_panel(ChatApp& app) {
    defaults(app);
    app.attachment_listing = {
        FolderEntry{"pelk-demo://call-grid", "call-overlay-v3.png", 85000, false},
        FolderEntry{"pelk-demo://shared-shot", "design-handoff.png", 132480, false},
    };
    app.attachment_panel_open = true;
}

// The N of "floating-call-collapse-N": an unsigned 16-bit decimal with an optional "+".
std::optional<std::uint16_t> collapse_millis(std::string_view name) {
    // "floating-call-collapse-250" and "floating-call-collapse-+250" both give 250. Nothing after
    // the prefix, a second sign or a letter gives none.
    if (name.substr(0, kCollapsePrefix.size()) != kCollapsePrefix) return std::nullopt;
    std::string_view rest = name.substr(kCollapsePrefix.size());
    // std::from_chars takes no leading plus, so it is removed by hand.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint16_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The digits are already checked, so what is left to fail here is the range: 65535 passes,
    // 70000 does not.
    if (error != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    return value;
}

}  // namespace

// The names are compared whole and the first match wins. Each branch changes the app object in
// place and undoes nothing of an earlier scene, so it relies on a fresh object.
void apply_screenshot_scene(ChatApp& app, std::string_view name) {
    if (name == "narrow") {
        close_pane(app.navigation_toggle);
        defaults(app);
    } else if (name == "history") {
        defaults(app);
        // Older messages, 220 logical pixels above the newest.
        app.conversation_scroll = 220;
        // Cleared along with the offset, because a view that sticks to the newest message and one
        // scrolled 220 above it contradict each other.
        app.stick_to_latest = false;
    } else if (name == "starter") {
        // Unlike most rows this one does not touch the details pane, which stays as the app object
        // was built.
        app.starter_seed = true;
        app.thread_parent.reset();
        reset_call(app);
    } else if (name == "people") {
        app.thread_parent.reset();
        open_pane(app.details_toggle);
        reset_call(app);
    } else if (name == "thread-narrow") {
        app.thread_parent = "m_concept";
        open_pane(app.details_toggle);
        reset_call(app);
    } else if (name == "collaboration") {
        app.thread_parent = "m_concept";
        // Only the override is set; the value stays as built, where open_pane would also set it to
        // 1.
        app.details_toggle.user_override = true;
        enter_huddle(app);
    } else if (name == "context") {
        // Nothing but the menu: the thread stays open. The app rectangle is still empty, so the
        // menu opens at the point unclamped.
        app.context_menu =
            open_context_menu(subject::Channel{"c_frontend"},
                              {MenuItemKind::Rename, MenuItemKind::MoveUp, MenuItemKind::MoveDown,
                               MenuItemKind::ArchiveUnarchive, MenuItemKind::Delete},
                              app.app_rect, {240, 230});
    } else if (name == "msgmenu") {
        // Run before the menu is opened, so the menu lies over a plain conversation, whereas the
        // "context" scene leaves the thread as it is.
        defaults(app);
        app.context_menu = open_context_menu(
            subject::Message{"m_me2"},
            {MenuItemKind::AddReaction, MenuItemKind::ReplyInThread, MenuItemKind::EditMessage,
             MenuItemKind::PinUnpin, MenuItemKind::DeleteMessage},
            app.app_rect, {360, 300});
    } else if (name == "attach") {
        attachment_panel(app);
    } else if (name == "attach-loading") {
        attachment_panel(app);
        // Takes out the two rows that attachment_panel has just put in, leaving an open panel with
        // an empty listing and a pending one.
        app.attachment_listing.clear();
        app.pending_listing = 0;
        app.status_line = "Loading attachments…";
    } else if (name == "attach-error") {
        attachment_panel(app);
        app.status_line = "Attachment import failed: file is unavailable";
    } else if (name == "edit") {
        defaults(app);
        const std::string text =
            "That's the one. Starting a huddle to walk through the grid — jump in. Moving it to "
            "3pm so the "
            "west-coast folks can make it.";
        app.edit_input.set_text(text);
        // The cursor follows the text because it names a place in it: the end, counted in bytes,
        // of which the dash alone takes three in UTF-8.
        app.edit_input.set_cursor(text.size());
        app.editing = "m_me2";
        app.thread_composer_focused = false;
        // Comes last, once the edited message and the composer flag are both set.
        app.sync_input_focus();
    } else if (name == "composer") {
        defaults(app);
        app.thread_composer_focused = false;
        app.screenshot_composer_text =
            "Shipping the composer on the shared TextInput — real caret, selection, and Ctrl+C/V "
            "now.\n"
            "Enter sends, Shift+Enter for a new line.\n"
            "Please check teh adress";
    } else if (name == "call" || name == "share") {
        // The call is entered before its flags are set. The two scenes differ only in sharing.
        plain_conversation(app);
        enter_huddle(app);
        app.call_state.expanded = true;
        app.call_state.sharing = name == "share";
    } else if (name == "floating-call-attached" || name == "floating-call" ||
               name == "floating-call-hover" || name == "floating-call-returning" ||
               name == "floating-call-returned") {
        // These five names get the same start here, a huddle that is not expanded. What sets them
        // apart works on the surface's rectangles, so it waits for apply_floating_call_scene after
        // layout.
        plain_conversation(app);
        enter_huddle(app);
        app.call_state.expanded = false;
    } else {
        // "compact" and every name that matches no scene.
        defaults(app);
    }
}

// The loads are requested first, for messages and then for the listing, and waited for together.
// The time limit thus covers the whole batch and not each picture. Without an image store there is
// nothing to wait for, which counts as idle.
bool wait_for_screenshot_images(ChatApp& app) {
    if (!app.image_store) return true;
    for (const auto& message : app.messages) {
        if (!message.attachment) continue;
        const auto* image = std::get_if<model::Attachment::Image>(&message.attachment->value);
        // Attachments that are not images, and images the app may not view, are passed over and so
        // do not hold up the wait.
        if (image == nullptr || !can_view_image_source(app, image->blob)) continue;
        app.image_store->get(blob_url(image->blob));
    }
    for (const auto& entry : app.attachment_listing) app.image_store->get(entry.path.string());
    return app.image_store->block_until_idle(kImageWait);
}

// Starts from the call state that apply_screenshot_scene left and replays the steps on its
// placement: detach, then for some names a drag, then for one of them the return. The order
// matters, since each step works on the placement the one before has produced.
void apply_floating_call_scene(ChatApp& app, std::string_view name) {
    if (name.substr(0, kFloatingPrefix.size()) != kFloatingPrefix) return;
    auto& placement = app.call_state.placement;
    // Leaves before the detach below, so this is the one floating scene whose surface stays in the
    // window.
    if (name == "floating-call-attached") {
        placement.pin_handoff_for_visual_review(1000);
        return;
    }
    // On the desktop, its window just closed: the return flags are up as a host's report
    // without a rectangle leaves them.
    pelk_ui::Rect surface = app.call_surface_rect();
    placement.set_size(surface.size());
    placement.detach_to_desktop(pelk_ui::Rect::from_origin_size({760, 300}, surface.size()));
    placement.set_return_flags();
    if (name == "floating-call-hover") app.hovered_call_control = UiTarget{target::CallLeave{}};
    if (auto millis = collapse_millis(name)) {
        // The roster is stopped and pinned at the value given below, so the picture shows one
        // chosen moment of the collapse.
        app.call_state.participants_open = false;
        app.call_state.roster.animating = false;
        app.call_state.roster.pinned = true;
        // N = 0 gives 1, 250 gives 0.75, and 1000 or more gives 0, as larger numbers are capped.
        app.call_state.roster.value = 1.0 - std::min<double>(*millis, 1000) / 1000.0;
    }
    bool returning = name == "floating-call-returning" || name == "floating-call-returned";
    if (returning) {
        // Read before the drag starts, because the grip is taken from it: the middle of its width,
        // 18 above its top edge. The drag then moves to (720, 210).
        pelk_ui::Rect desktop = placement.rect(app.app_rect, app.call_anchor_rect());
        placement.begin_drag(app.app_rect, app.call_anchor_rect(),
                             {desktop.center().x, desktop.y0 - 18});
        placement.update_drag(app.app_rect, app.call_anchor_rect(), {720, 210});
    }
    // Goes one step beyond "returning": after the same drag, a return message is passed to the
    // app's own handler. Its id is built from the current call's channel, so it names the surface
    // of this call.
    if (name == "floating-call-returned") {
        pelk_ui::widget::SurfaceMessage message;
        message.kind = pelk_ui::widget::SurfaceMessage::Kind::ReturnToWindow;
        message.surface_id = "chat-call:" + app.call_state.channel;
        app.handle_surface_message(message);
    }
    // Pinned last, after the steps that change the placement: 500 for the two return scenes, 1000
    // for the others.
    placement.pin_handoff_for_visual_review(returning ? 500 : 1000);
}

}  // namespace app
