// Hit regions, control ids, debug texts and the accessible description of every target kind.

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "base/overloaded.hpp"
#include "pelk_ui/a11y_codes.hpp"

namespace app {

namespace {

using base::Overloaded;
namespace role = pelk_ui::a11y::role;

constexpr std::array<std::string_view, std::variant_size_v<UiTarget>> kKindNames = {
    "Inbox",          "CurrentContext",
    "Channel",        "VoiceChannel",
    "CategoryToggle", "AddChannel",
    "AddCategory",    "FocusRename",
    "Reaction",       "AddReaction",
    "OpenThread",     "EditHistory",
    "MessageMenu",    "EditSave",
    "EditCancel",     "FocusEdit",
    "EmojiChoice",    "FocusMain",
    "FocusThread",    "Send",
    "JumpToLatest",   "ComposerEmoji",
    "Attach",         "AttachPick",
    "StartCall",      "CloseThread",
    "CallDragHandle", "CallParticipantsToggle",
    "CallMute",       "CallDeafen",
    "CallAudioOnly",  "CallShareScreen",
    "CallExpand",     "CallLeave",
    "ToggleLeftFlap", "ToggleRightFlap",
    "Dismiss",
    "ConfirmDelete",  "CancelDelete",
    "ArchivedToggle",
};

// A text in double quotes with backslash escapes, so ids that hold quotes stay unambiguous.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buffer[12];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

// The shortest text that reads back as the same value, with ".0" on whole numbers.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    std::string out = buffer;
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string point_text(pelk_ui::Point point) {
    return "Point { x: " + float_text(point.x) + ", y: " + float_text(point.y) + " }";
}

std::string with_fields(std::string_view kind,
                        std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    std::string out(kind);
    out += " {";
    bool first = true;
    for (const auto& [name, value] : fields) {
        out += first ? " " : ", ";
        first = false;
        out += name;
        out += ": ";
        out += value;
    }
    out += " }";
    return out;
}

std::string with_value(std::string_view kind, const std::string& value) {
    return std::string(kind) + "(" + value + ")";
}

// The final component of a path, as a file name: none for the root or a path ending in "..".
std::optional<std::string_view> final_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

std::string attach_label(std::string_view path) {
    auto name = final_component(path);
    if (name && actions::to_valid_utf8(*name) == *name) return "Attach " + std::string(*name);
    return "Attach " + std::string(path);
}

std::optional<std::string> workspace_name(const ChatApp& app, std::string_view id) {
    const doc::Workspace* workspace = app.workspace_with_id(id);
    return workspace ? std::optional<std::string>(workspace->name) : std::nullopt;
}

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

struct Description {
    std::string label;
    std::uint32_t role = 0;
    bool toggled = false;
};

Description button(std::string label) { return {std::move(label), role::kButton, false}; }
Description toggle(std::string label, bool on) { return {std::move(label), role::kToggleButton, on}; }

std::optional<Description> describe(const ChatApp& app, const UiTarget& target) {
    namespace tg = app::target;
    const CallState& call = app.call_state;
    return std::visit(
        Overloaded{
            [&](const tg::Inbox&) -> std::optional<Description> {
                std::uint32_t unread = total_unread(app.channels);
                std::string label = "Inbox";
                if (unread > 0) label += ", " + std::to_string(unread) + " unread";
                return Description{label, role::kNavigationEntry, app.inbox_mode};
            },
            [&](const tg::CurrentContext&) -> std::optional<Description> {
                std::string name = workspace_name(app, app.context_workspace).value_or("Current workspace");
                return Description{name + " channels, current workspace", role::kNavigationEntry, !app.inbox_mode};
            },
            [&](const tg::Channel& t) -> std::optional<Description> {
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
                auto category = app.find_category(t.id);
                if (!category) return toggle("Collapse category", true);
                if (category->collapsed) return toggle("Expand " + category->name, false);
                return toggle("Collapse " + category->name, true);
            },
            [&](const tg::AddChannel&) -> std::optional<Description> { return button("Add channel"); },
            [&](const tg::AddCategory&) -> std::optional<Description> { return button("Add category"); },
            [&](const tg::FocusRename&) -> std::optional<Description> {
                return Description{"Rename field", role::kTextField, false};
            },
            [&](const tg::Reaction& t) -> std::optional<Description> {
                bool remove = reacted(app, t.msg, t.emoji);
                return toggle((remove ? "Remove " : "Add ") + t.emoji + " reaction", remove);
            },
            [&](const tg::AddReaction&) -> std::optional<Description> { return button("Add reaction"); },
            [&](const tg::OpenThread&) -> std::optional<Description> { return button("Open message thread"); },
            [&](const tg::EditHistory&) -> std::optional<Description> { return button("Show edit history"); },
            [&](const tg::MessageMenu&) -> std::optional<Description> { return std::nullopt; },
            [&](const tg::EditSave&) -> std::optional<Description> { return button("Save message edit"); },
            [&](const tg::EditCancel&) -> std::optional<Description> { return button("Cancel message edit"); },
            [&](const tg::FocusEdit&) -> std::optional<Description> {
                return Description{"Edit message", role::kMultiLineText, false};
            },
            [&](const tg::EmojiChoice& t) -> std::optional<Description> { return button("Choose " + t.emoji); },
            [&](const tg::FocusMain&) -> std::optional<Description> {
                return Description{"Message composer", role::kMultiLineText, false};
            },
            [&](const tg::FocusThread&) -> std::optional<Description> {
                return Description{"Thread reply composer", role::kMultiLineText, false};
            },
            [&](const tg::Send&) -> std::optional<Description> { return button("Send message"); },
            [&](const tg::JumpToLatest&) -> std::optional<Description> { return button("Jump to latest message"); },
            [&](const tg::ComposerEmoji&) -> std::optional<Description> { return button("Insert emoji"); },
            [&](const tg::Attach&) -> std::optional<Description> { return button("Attach a workspace file"); },
            [&](const tg::AttachPick& t) -> std::optional<Description> { return button(attach_label(t.path)); },
            [&](const tg::StartCall&) -> std::optional<Description> { return button("Start or open call"); },
            [&](const tg::CloseThread&) -> std::optional<Description> { return button("Close thread"); },
            [&](const tg::CallDragHandle&) -> std::optional<Description> { return std::nullopt; },
            [&](const tg::CallParticipantsToggle&) -> std::optional<Description> {
                return toggle("Show call participants", call.participants_open);
            },
            [&](const tg::CallMute&) -> std::optional<Description> { return toggle("Mute microphone", call.muted); },
            [&](const tg::CallDeafen&) -> std::optional<Description> {
                return toggle("Deafen call audio", call.deafened);
            },
            [&](const tg::CallAudioOnly&) -> std::optional<Description> {
                return toggle("Turn camera off", call.audio_only);
            },
            [&](const tg::CallShareScreen&) -> std::optional<Description> {
                return toggle("Share screen", call.sharing);
            },
            [&](const tg::CallExpand&) -> std::optional<Description> {
                return Description{"Expand or restore call", role::kButton, call.expanded};
            },
            [&](const tg::CallLeave&) -> std::optional<Description> { return button("Leave call"); },
            [&](const tg::ToggleLeftFlap&) -> std::optional<Description> {
                bool open = app.navigation_toggle.target(app.narrow_navigation);
                return button(open ? "Hide conversation navigation" : "Show conversation navigation");
            },
            [&](const tg::ToggleRightFlap&) -> std::optional<Description> { return button("Show people or thread"); },
            [&](const tg::Dismiss&) -> std::optional<Description> { return std::nullopt; },
            [&](const tg::ConfirmDelete&) -> std::optional<Description> { return button("Delete"); },
            [&](const tg::CancelDelete&) -> std::optional<Description> { return button("Cancel"); },
            [&](const tg::ArchivedToggle&) -> std::optional<Description> {
                return toggle(app.archived_expanded ? "Collapse Archived" : "Expand Archived", app.archived_expanded);
            },
        },
        target);
}

bool non_empty(const pelk_ui::Rect& rect) { return rect.x1 > rect.x0 && rect.y1 > rect.y0; }

}  // namespace

bool rect_contains(const pelk_ui::Rect& rect, pelk_ui::Point point) {
    return rect.x0 <= point.x && point.x < rect.x1 && rect.y0 <= point.y && point.y < rect.y1;
}

bool topmost_hit(const std::vector<HitRegion>& regions, pelk_ui::Point point) {
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (std::holds_alternative<target::Dismiss>(region->target)) continue;
        if (rect_contains(region->rect, point)) return true;
    }
    return false;
}

std::optional<UiTarget> target_at(const std::vector<HitRegion>& regions, pelk_ui::Point point) {
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (rect_contains(region->rect, point)) return region->target;
    }
    return std::nullopt;
}

std::optional<UiTarget> ChatApp::hit_test(double x, double y) const { return target_at(hit_regions, {x, y}); }

std::string_view kind_name(const UiTarget& target) { return kKindNames[target.index()]; }

std::string debug_text(const UiTarget& target) {
    namespace tg = app::target;
    std::string_view kind = kind_name(target);
    return std::visit(
        Overloaded{
            [&](const tg::Channel& t) { return with_value(kind, quoted_text(t.id)); },
            [&](const tg::VoiceChannel& t) { return with_value(kind, quoted_text(t.id)); },
            [&](const tg::CategoryToggle& t) { return with_value(kind, quoted_text(t.id)); },
            [&](const tg::AddChannel& t) {
                return with_fields(kind, {{"workspace", quoted_text(t.workspace)}, {"category", quoted_text(t.category)}});
            },
            [&](const tg::AddCategory& t) { return with_value(kind, quoted_text(t.workspace)); },
            [&](const tg::Reaction& t) {
                return with_fields(kind, {{"msg", quoted_text(t.msg)}, {"emoji", quoted_text(t.emoji)}});
            },
            [&](const tg::AddReaction& t) {
                return with_fields(kind, {{"msg", quoted_text(t.msg)}, {"anchor", point_text(t.anchor)}});
            },
            [&](const tg::OpenThread& t) { return with_value(kind, quoted_text(t.msg)); },
            [&](const tg::EditHistory& t) {
                return with_fields(kind, {{"msg", quoted_text(t.msg)}, {"anchor", point_text(t.anchor)}});
            },
            [&](const tg::MessageMenu& t) { return with_fields(kind, {{"msg", quoted_text(t.msg)}}); },
            [&](const tg::EmojiChoice& t) { return with_value(kind, quoted_text(t.emoji)); },
            [&](const tg::ComposerEmoji& t) { return with_value(kind, point_text(t.anchor)); },
            [&](const tg::AttachPick& t) { return with_value(kind, quoted_text(t.path)); },
            [&](const auto&) { return std::string(kind); },
        },
        target);
}

std::string control_id(const UiTarget& target) {
    namespace tg = app::target;
    return std::visit(
        Overloaded{
            [](const tg::Inbox&) -> std::string { return "chat.inbox"; },
            [](const tg::CurrentContext&) -> std::string { return "chat.current-context"; },
            [](const tg::Channel& t) { return "chat.channel:" + t.id; },
            [](const tg::VoiceChannel& t) { return "chat.voice-channel:" + t.id; },
            [](const tg::CategoryToggle& t) { return "chat.category-toggle:" + t.id; },
            [](const tg::AddChannel& t) { return "chat.add-channel:" + t.workspace + ":" + t.category; },
            [](const tg::AddCategory& t) { return "chat.add-category:" + t.workspace; },
            [](const tg::FocusRename&) -> std::string { return "chat.rename"; },
            [](const tg::Reaction& t) { return "chat.reaction:" + t.msg + ":" + t.emoji; },
            [](const tg::AddReaction& t) { return "chat.add-reaction:" + t.msg; },
            [](const tg::OpenThread& t) { return "chat.open-thread:" + t.msg; },
            [](const tg::EditHistory& t) { return "chat.edit-history:" + t.msg; },
            [](const tg::EditSave&) -> std::string { return "chat.edit-save"; },
            [](const tg::EditCancel&) -> std::string { return "chat.edit-cancel"; },
            [](const tg::FocusEdit&) -> std::string { return "chat.message-edit"; },
            [](const tg::EmojiChoice& t) { return "chat.emoji-choice:" + t.emoji; },
            [](const tg::FocusMain&) -> std::string { return "chat.composer"; },
            [](const tg::FocusThread&) -> std::string { return "chat.thread-composer"; },
            [](const tg::Send&) -> std::string { return "chat.send"; },
            [](const tg::JumpToLatest&) -> std::string { return "chat.jump-to-latest"; },
            [](const tg::ComposerEmoji&) -> std::string { return "chat.composer-emoji"; },
            [](const tg::Attach&) -> std::string { return "chat.attach"; },
            [](const tg::AttachPick& t) { return "chat.attach-pick:" + t.path; },
            [](const tg::StartCall&) -> std::string { return "chat.start-call"; },
            [](const tg::CloseThread&) -> std::string { return "chat.close-thread"; },
            [](const tg::CallParticipantsToggle&) -> std::string { return "chat.call-participants"; },
            [](const tg::CallMute&) -> std::string { return "chat.call-mute"; },
            [](const tg::CallDeafen&) -> std::string { return "chat.call-deafen"; },
            [](const tg::CallAudioOnly&) -> std::string { return "chat.call-audio-only"; },
            [](const tg::CallShareScreen&) -> std::string { return "chat.call-share-screen"; },
            [](const tg::CallExpand&) -> std::string { return "chat.call-expand"; },
            [](const tg::CallLeave&) -> std::string { return "chat.call-leave"; },
            [](const tg::ToggleLeftFlap&) -> std::string { return "chat.toggle-navigation"; },
            [](const tg::ToggleRightFlap&) -> std::string { return "chat.toggle-details"; },
            // Message rows, the drag handle and backdrops are named by their debug text.
            [&](const tg::MessageMenu&) { return "chat.control:" + debug_text(target); },
            [&](const tg::CallDragHandle&) { return "chat.control:" + debug_text(target); },
            [&](const tg::Dismiss&) { return "chat.control:" + debug_text(target); },
            [](const tg::ConfirmDelete&) -> std::string { return "chat.confirm-delete"; },
            [](const tg::CancelDelete&) -> std::string { return "chat.cancel-delete"; },
            [](const tg::ArchivedToggle&) -> std::string { return "chat.archived-toggle"; },
        },
        target);
}

std::optional<SemanticTarget> describe_target(const ChatApp& app, const HitRegion& region) {
    auto description = describe(app, region.target);
    if (!description) return std::nullopt;
    // The people pane's own button closes it; the header's chip keeps the toggle's label.
    if (std::holds_alternative<target::ToggleRightFlap>(region.target) &&
        app.details_toggle.target(app.narrow_details) && rect_contains(app.details_rect(), region.rect.center())) {
        description->label = "Close";
    }
    pelk_ui::Rect rect = region.rect;
    // Inputs are described by where their text is laid out, once the layout has placed them.
    if (std::holds_alternative<target::FocusMain>(region.target) && non_empty(app.composer.rect())) {
        rect = app.composer.rect();
    } else if (std::holds_alternative<target::FocusThread>(region.target) && non_empty(app.thread_composer.rect())) {
        rect = app.thread_composer.rect();
    }
    return SemanticTarget{region.target, std::move(description->label), rect, description->role,
                          description->toggled};
}

}  // namespace app
