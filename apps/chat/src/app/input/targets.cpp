// The accessible description of every target kind, read from the app object (what a target is
// called and where it lies is app/state/ui_target.cpp).

#include <utility>

#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "app/input/semantic_targets.hpp"
#include "base/overloaded.hpp"
#include "pelk_ui/a11y_codes.hpp"

namespace app {

namespace {

using base::Overloaded;
namespace role = pelk_ui::a11y::role;

// The final component of a path, as a file name: none for the root or a path ending in "..".
std::optional<std::string_view> final_component(std::string_view path) {
    // The result is a view into the caller's text, so it can be used only while that text lives.
    std::optional<std::string_view> last;
    std::size_t start = 0;
    // The bound is inclusive, so an empty path still gets one pass, with an empty part. The final
    // pass sets start to one past the size, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // Empty and "." parts are passed over, so "docs/a.txt/./" still yields "a.txt". A ".."
        // replaces the candidate like any other part and is turned away only after the loop:
        // "a/../b" yields "b", while "a/.." yields none.
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

// The short name is used only when it is already valid UTF-8, which is tested by whether the
// conversion leaves it unchanged. Otherwise, or when there is no final component, the path is used
// as given: "docs/plan.md" reads "Attach plan.md" and "/" reads "Attach /".
std::string attach_label(std::string_view path) {
    auto name = final_component(path);
    if (name && actions::to_valid_utf8(*name) == *name) return "Attach " + std::string(*name);
    return "Attach " + std::string(path);
}

// Copies the name out of the workspace list; none when no workspace there has the id, so that each
// caller can supply its own fallback words.
std::optional<std::string> workspace_name(const ChatApp& app, std::string_view id) {
    const doc::Workspace* workspace = app.workspace_with_id(id);
    return workspace ? std::optional<std::string>(workspace->name) : std::nullopt;
}

// Builds the label in the order kind, name, workspace, unread, the last two only when they apply.
// In inbox mode a text channel "general" of workspace "Acme" with 3 unread reads "# general, from
// Acme, 3 unread". None for an id that is not in the channel list, which in turn drops the target.
std::optional<std::string> channel_label(const ChatApp& app, std::string_view id) {
    auto channel = app.find_channel(id);
    if (!channel) return std::nullopt;
    // The prefix follows the record, so a voice channel drawn as a text row still reads as voice.
    std::string label = channel->kind == model::ChannelKind::Voice ? "🔊" : "#";
    label += " ";
    label += channel->name;
    if (app.inbox_mode) {
        label += ", from ";
        label += workspace_name(app, channel->workspace).value_or("Pelk workspace");
    }
    if (channel->unread > 0) label += ", " + std::to_string(channel->unread) + " unread";
    return label;
}

// A message that is not in the list counts as not reacted. A group with the right emoji but
// without the user does not end the search, so a further group for the same emoji is still looked
// at.
bool reacted(const ChatApp& app, std::string_view msg, std::string_view emoji) {
    const doc::Message* message = app.message_with_id(msg);
    if (!message) return false;
    for (const auto& group : message->reactions) {
        if (group.emoji != emoji) continue;
        for (const auto& user : group.users) {
            if (user == app.identity.id) return true;
        }
    }
    return false;
}

// What describe() settles about a target; describe_target() adds the target itself and its
// rectangle. Besides the on state of toggle buttons, `toggled` carries the selected state of
// navigation entries and list items.
struct Description {
    std::string label;
    std::uint32_t role = 0;
    bool toggled = false;
};

// Has no on state, so where the action flips something the label must say which way it goes.
Description button(std::string label) {
    return {std::move(label), role::kButton, false};
}
Description toggle(std::string label, bool on) {
    return {std::move(label), role::kToggleButton, on};
}

// Visits the target with one handler per kind and no catch-all, so a new alternative in UiTarget
// does not compile until it has a handler here. The handlers spell out their return type because
// std::visit needs the same type from all of them, and a bare nullopt and a Description would
// deduce differently. Labels and states are read from the app on each call, so they follow its
// present lists and inputs.
std::optional<Description> describe(const ChatApp& app, const UiTarget& target) {
    namespace tg = app::target;
    const CallState& call = app.call_state;
    return std::visit(
        Overloaded{
            [&](const tg::Inbox&) -> std::optional<Description> {
                // Sums every channel in the list, whatever its workspace or archived state, and
                // stops at the largest 32-bit value.
                std::uint32_t unread = total_unread(app.channels);
                std::string label = "Inbox";
                if (unread > 0) label += ", " + std::to_string(unread) + " unread";
                return Description{label, role::kNavigationEntry, app.inbox_mode};
            },
            [&](const tg::CurrentContext&) -> std::optional<Description> {
                std::string name =
                    workspace_name(app, app.context_workspace).value_or("Current workspace");
                // The opposite of the Inbox entry's state, so exactly one of the two entries reads
                // as selected.
                return Description{name + " channels, current workspace", role::kNavigationEntry,
                                   !app.inbox_mode};
            },
            [&](const tg::Channel& t) -> std::optional<Description> {
                // A region can name a channel that has since left the list; returning none keeps
                // it from being announced.
                auto label = channel_label(app, t.id);
                if (!label) return std::nullopt;
                return Description{*label, role::kListItem, t.id == app.current_channel};
            },
            [&](const tg::VoiceChannel& t) -> std::optional<Description> {
                auto label = channel_label(app, t.id);
                if (!label) return std::nullopt;
                return Description{*label, role::kListItem, t.id == app.current_channel};
            },
            [&](const tg::CategoryToggle& t) -> std::optional<Description> {
                // The state means expanded, while the label names what a press would do: a
                // collapsed "Ops" reads "Expand Ops", off, and an open one "Collapse Ops", on. A
                // category that is not found is described as open, without a name.
                auto category = app.find_category(t.id);
                if (!category) return toggle("Collapse category", true);
                if (category->collapsed) return toggle("Expand " + category->name, false);
                return toggle("Collapse " + category->name, true);
            },
            [&](const tg::AddChannel&) -> std::optional<Description> {
                return button("Add channel");
            },
            [&](const tg::AddCategory&) -> std::optional<Description> {
                return button("Add category");
            },
            [&](const tg::FocusRename&) -> std::optional<Description> {
                return Description{"Rename field", role::kTextField, false};
            },
            [&](const tg::Reaction& t) -> std::optional<Description> {
                // One lookup drives both the verb and the state, so "Remove" goes with on and
                // "Add" with off.
                bool remove = reacted(app, t.msg, t.emoji);
                return toggle((remove ? "Remove " : "Add ") + t.emoji + " reaction", remove);
            },
            [&](const tg::AddReaction&) -> std::optional<Description> {
                return button("Add reaction");
            },
            [&](const tg::OpenThread&) -> std::optional<Description> {
                return button("Open message thread");
            },
            [&](const tg::EditHistory&) -> std::optional<Description> {
                return button("Show edit history");
            },
            [&](const tg::MessageMenu&) -> std::optional<Description> { return std::nullopt; },
            [&](const tg::EditSave&) -> std::optional<Description> {
                return button("Save message edit");
            },
            [&](const tg::EditCancel&) -> std::optional<Description> {
                return button("Cancel message edit");
            },
            [&](const tg::FocusEdit&) -> std::optional<Description> {
                return Description{"Edit message", role::kMultiLineText, false};
            },
            [&](const tg::EmojiChoice& t) -> std::optional<Description> {
                return button("Choose " + t.emoji);
            },
            [&](const tg::FocusMain&) -> std::optional<Description> {
                return Description{"Message composer", role::kMultiLineText, false};
            },
            [&](const tg::FocusThread&) -> std::optional<Description> {
                return Description{"Thread reply composer", role::kMultiLineText, false};
            },
            [&](const tg::Send&) -> std::optional<Description> { return button("Send message"); },
            [&](const tg::JumpToLatest&) -> std::optional<Description> {
                return button("Jump to latest message");
            },
            [&](const tg::ComposerEmoji&) -> std::optional<Description> {
                return button("Insert emoji");
            },
            [&](const tg::Attach&) -> std::optional<Description> {
                return button("Attach a workspace file");
            },
            [&](const tg::AttachPick& t) -> std::optional<Description> {
                return button(attach_label(t.path));
            },
            [&](const tg::StartCall&) -> std::optional<Description> {
                return button("Start or open call");
            },
            [&](const tg::CloseThread&) -> std::optional<Description> {
                return button("Close thread");
            },
            [&](const tg::CallDragHandle&) -> std::optional<Description> { return std::nullopt; },
            [&](const tg::CallParticipantsToggle&) -> std::optional<Description> {
                // From here to the expand button the call controls keep a fixed label and let the
                // state carry the change: a muted microphone reads "Mute microphone", on. Swapping
                // the words as well would tell the change twice.
                return toggle("Show call participants", call.participants_open);
            },
            [&](const tg::CallMute&) -> std::optional<Description> {
                return toggle("Mute microphone", call.muted);
            },
            [&](const tg::CallDeafen&) -> std::optional<Description> {
                return toggle("Deafen call audio", call.deafened);
            },
            [&](const tg::CallAudioOnly&) -> std::optional<Description> {
                // The label is worded for the camera being off, so that audio-only maps to on
                // without negation.
                return toggle("Turn camera off", call.audio_only);
            },
            [&](const tg::CallShareScreen&) -> std::optional<Description> {
                return toggle("Share screen", call.sharing);
            },
            [&](const tg::CallExpand&) -> std::optional<Description> {
                return Description{"Expand or restore call", role::kButton, call.expanded};
            },
            [&](const tg::CallLeave&) -> std::optional<Description> {
                return button("Leave call");
            },
            [&](const tg::ToggleLeftFlap&) -> std::optional<Description> {
                // Asks for the state the pane is heading to, not its eased value, so the label
                // changes at once and not when the slide ends.
                bool open = app.navigation_toggle.target(app.narrow_navigation);
                return button(open ? "Hide conversation navigation"
                                   : "Show conversation navigation");
            },
            [&](const tg::ToggleRightFlap&) -> std::optional<Description> {
                // The label for the closed pane and for the header's chip; describe_target()
                // replaces it for the button inside the open pane, since that depends on the
                // region's place, which is not known here.
                return button("Show people or thread");
            },
            [&](const tg::Dismiss&) -> std::optional<Description> { return std::nullopt; },
            [&](const tg::ConfirmDelete&) -> std::optional<Description> {
                return button("Delete");
            },
            [&](const tg::CancelDelete&) -> std::optional<Description> { return button("Cancel"); },
            [&](const tg::ArchivedToggle&) -> std::optional<Description> {
                return toggle(app.archived_expanded ? "Collapse Archived" : "Expand Archived",
                              app.archived_expanded);
            },
        },
        target);
}

// Both comparisons are strict, so a rectangle with no width or no height counts as empty, as does
// one with its edges reversed.
bool non_empty(const pelk_ui::Rect& rect) {
    return rect.x1 > rect.x0 && rect.y1 > rect.y0;
}

}  // namespace

std::optional<UiTarget> ChatApp::hit_test(double x, double y) const {
    return target_at(hit_regions, {x, y});
}

std::optional<SemanticTarget> describe_target(const ChatApp& app, const HitRegion& region) {
    // The label, role and state depend on the target alone; the steps after this one need the
    // region's rectangle.
    auto description = describe(app, region.target);
    if (!description) return std::nullopt;
    // The people pane's own button closes it; the header's chip keeps the toggle's label.
    if (std::holds_alternative<target::ToggleRightFlap>(region.target) &&
        app.details_toggle.target(app.narrow_details) &&
        rect_contains(app.details_rect(), region.rect.center())) {
        // Two regions can share this target, so the region's centre tells them apart: only one
        // lying inside the details pane, while that pane is open or opening, is renamed. Role and
        // state stay as they were.
        description->label = "Close";
    }
    // The hit rectangle stands unless a composer below has a non-empty one of its own. Keeping it
    // as the default means an input that is not laid out yet still has a place.
    pelk_ui::Rect rect = region.rect;
    // Inputs are described by where their text is laid out, once the layout has placed them.
    if (std::holds_alternative<target::FocusMain>(region.target) &&
        non_empty(app.composer.rect())) {
        rect = app.composer.rect();
    } else if (std::holds_alternative<target::FocusThread>(region.target) &&
               non_empty(app.thread_composer.rect())) {
        rect = app.thread_composer.rect();
    }
    // The target is copied from the region, so the result does not depend on the region list
    // staying alive.
    return SemanticTarget{region.target, std::move(description->label), rect, description->role,
                          description->toggled};
}

}  // namespace app
