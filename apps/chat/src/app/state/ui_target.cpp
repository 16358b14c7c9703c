// What a target is called: its kind, its debug text and the control id that accessibility
// nodes and semantic actions name it by, and which target lies under a point.

#include "app/state/ui_target.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <utility>

#include "base/overloaded.hpp"

namespace app {

namespace {

using base::Overloaded;

// Turns a target into text in two ways and finds targets by point or by id. The debug text starts
// from the kind's name, looked up in this table by the variant's index, so the entries must stand
// in exactly the order of UiTarget's alternatives; the array's size follows the variant, but a
// swapped pair would still compile. Control ids are built separately, though three kinds embed
// their debug text, so changing a name here or the quoting below also changes those ids. The
// lookups by point read the region list backwards, while those by id read forwards and keep the
// first match.
constexpr std::array<std::string_view, std::variant_size_v<UiTarget>> kKindNames = {
    "Inbox",          "CurrentContext", "Channel",        "VoiceChannel",
    "CategoryToggle", "AddChannel",     "AddCategory",    "FocusRename",
    "Reaction",       "AddReaction",    "OpenThread",     "EditHistory",
    "MessageMenu",    "EditSave",       "EditCancel",     "FocusEdit",
    "EmojiChoice",    "FocusMain",      "FocusThread",    "Send",
    "JumpToLatest",   "ComposerEmoji",  "Attach",         "AttachPick",
    "StartCall",      "CloseThread",    "CallDragHandle", "CallParticipantsToggle",
    "CallMute",       "CallDeafen",     "CallAudioOnly",  "CallShareScreen",
    "CallExpand",     "CallLeave",      "ToggleLeftFlap", "ToggleRightFlap",
    "Dismiss",        "ConfirmDelete",  "CancelDelete",   "ArchivedToggle",
};

// A text in double quotes with backslash escapes, so ids that hold quotes stay unambiguous.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up pass through unchanged; as negative signed
    // chars they would fall under the control-character test below.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // The view carries its own length, so an embedded NUL reaches this case instead of
            // ending the text.
            case '\0':
                out += "\\0";
                break;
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
    // NaN is answered before the search because it equals nothing, itself included, so no
    // precision would ever read back as equal.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[40];
    // Tries one more significant digit until the text parses to the same double. For 12.5 the
    // tries are "1e+01", "12" and "12.5", and the third stops the loop. Seventeen digits are
    // enough for a finite double, so the last try reads back too.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    std::string out = buffer;
    // A text with neither point nor exponent gets the suffix, so 5 gives "5.0"; one that already
    // has either is left as it is.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string point_text(pelk_ui::Point point) {
    return "Point { x: " + float_text(point.x) + ", y: " + float_text(point.y) + " }";
}

// Values arrive already rendered, so text fields must go through quoted_text first; nothing is
// escaped here. Fields appear in the order given.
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

}  // namespace

// The half-open test gives a shared edge to one neighbour alone: with x ranges 0 to 10 and 10 to
// 20, x = 10 belongs to the second. A rectangle of zero width or height holds no point.
bool rect_contains(const pelk_ui::Rect& rect, pelk_ui::Point point) {
    return rect.x0 <= point.x && point.x < rect.x1 && rect.y0 <= point.y && point.y < rect.y1;
}

// Walks from the last region back, since later ones lie on top. A Dismiss region is passed over,
// not treated as a stop, so the search goes on to the regions below it.
bool topmost_hit(const std::vector<HitRegion>& regions, pelk_ui::Point point) {
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (std::holds_alternative<target::Dismiss>(region->target)) continue;
        if (rect_contains(region->rect, point)) return true;
    }
    return false;
}

// Unlike topmost_hit, a Dismiss region ends the search here: with Send below and Dismiss above at
// the same point, this returns Dismiss while topmost_hit returns true.
std::optional<UiTarget> target_at(const std::vector<HitRegion>& regions, pelk_ui::Point point) {
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (rect_contains(region->rect, point)) return region->target;
    }
    return std::nullopt;
}

// The view points at a string literal, so it stays valid after the target is gone.
std::string_view kind_name(const UiTarget& target) {
    return kKindNames[target.index()];
}

std::string debug_text(const UiTarget& target) {
    namespace tg = app::target;
    std::string_view kind = kind_name(target);
    // Kinds without an arm of their own fall to the generic one and print their bare name. A new
    // kind with fields therefore compiles without an arm, but its fields stay out of the text.
    return std::visit(
        Overloaded{
            [&](const tg::Channel& t) { return with_value(kind, quoted_text(t.id)); },
            [&](const tg::VoiceChannel& t) { return with_value(kind, quoted_text(t.id)); },
            [&](const tg::CategoryToggle& t) { return with_value(kind, quoted_text(t.id)); },
            [&](const tg::AddChannel& t) {
                return with_fields(kind, {{"workspace", quoted_text(t.workspace)},
                                          {"category", quoted_text(t.category)}});
            },
            [&](const tg::AddCategory& t) { return with_value(kind, quoted_text(t.workspace)); },
            [&](const tg::Reaction& t) {
                return with_fields(kind,
                                   {{"msg", quoted_text(t.msg)}, {"emoji", quoted_text(t.emoji)}});
            },
            [&](const tg::AddReaction& t) {
                // The anchor is printed here but left out of the control id, so the same button at
                // another position differs in debug text only.
                return with_fields(kind,
                                   {{"msg", quoted_text(t.msg)}, {"anchor", point_text(t.anchor)}});
            },
            [&](const tg::OpenThread& t) { return with_value(kind, quoted_text(t.msg)); },
            [&](const tg::EditHistory& t) {
                return with_fields(kind,
                                   {{"msg", quoted_text(t.msg)}, {"anchor", point_text(t.anchor)}});
            },
            [&](const tg::MessageMenu& t) {
                return with_fields(kind, {{"msg", quoted_text(t.msg)}});
            },
            [&](const tg::EmojiChoice& t) { return with_value(kind, quoted_text(t.emoji)); },
            [&](const tg::ComposerEmoji& t) { return with_value(kind, point_text(t.anchor)); },
            [&](const tg::AttachPick& t) { return with_value(kind, quoted_text(t.path)); },
            [&](const auto&) { return std::string(kind); },
        },
        target);
}

// There is no generic arm, so a kind added to UiTarget does not compile until it gets an id here.
// The explicit std::string return types are needed because std::visit requires one common type,
// and a bare literal would return a pointer.
std::string control_id(const UiTarget& target) {
    namespace tg = app::target;
    return std::visit(
        Overloaded{
            [](const tg::Inbox&) -> std::string { return "chat.inbox"; },
            [](const tg::CurrentContext&) -> std::string { return "chat.current-context"; },
            [](const tg::Channel& t) { return "chat.channel:" + t.id; },
            [](const tg::VoiceChannel& t) { return "chat.voice-channel:" + t.id; },
            [](const tg::CategoryToggle& t) { return "chat.category-toggle:" + t.id; },
            [](const tg::AddChannel& t) {
                return "chat.add-channel:" + t.workspace + ":" + t.category;
            },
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
            [](const tg::CallParticipantsToggle&) -> std::string {
                return "chat.call-participants";
            },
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

std::vector<SemanticTarget> dedupe_by_control_id(std::vector<SemanticTarget> targets) {
    std::set<std::string, std::less<>> seen;
    std::vector<SemanticTarget> out;
    out.reserve(targets.size());
    for (auto& target : targets) {
        // The id is computed before the target is moved from, and insert reports whether it was
        // new. A later duplicate is dropped whole, so the label, rectangle and anchor of the first
        // one stay.
        if (seen.insert(control_id(target.target)).second) out.push_back(std::move(target));
    }
    return out;
}

// Ids are rebuilt for each comparison rather than parsed, so the returned target carries what the
// id omits, such as the anchor of an AddReaction. Taking the first match agrees with
// dedupe_by_control_id, so a list gives the same answer before and after that step. An unknown id
// gives nullopt.
std::optional<UiTarget> find_target_by_control_id(const std::vector<SemanticTarget>& targets,
                                                  std::string_view id) {
    for (const auto& target : targets) {
        if (control_id(target.target) == id) return target.target;
    }
    return std::nullopt;
}

}  // namespace app
