#pragma once
// Everything in the window that can be pressed, focused or described: one UiTarget per kind,
// in the kinds' order, and the rectangles the painters push for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelk_ui/geometry.hpp"

namespace app {

namespace target {
struct Inbox {
    bool operator==(const Inbox&) const = default;
};
struct CurrentContext {
    bool operator==(const CurrentContext&) const = default;
};
struct Channel {
    std::string id;
    bool operator==(const Channel&) const = default;
};
struct VoiceChannel {
    std::string id;
    bool operator==(const VoiceChannel&) const = default;
};
struct CategoryToggle {
    std::string id;
    bool operator==(const CategoryToggle&) const = default;
};
struct AddChannel {
    std::string workspace;
    std::string category;
    bool operator==(const AddChannel&) const = default;
};
struct AddCategory {
    std::string workspace;
    bool operator==(const AddCategory&) const = default;
};
struct FocusRename {
    bool operator==(const FocusRename&) const = default;
};
struct Reaction {
    std::string msg;
    std::string emoji;
    bool operator==(const Reaction&) const = default;
};
struct AddReaction {
    std::string msg;
    pelk_ui::Point anchor;
    bool operator==(const AddReaction&) const = default;
};
struct OpenThread {
    std::string msg;
    bool operator==(const OpenThread&) const = default;
};
struct EditHistory {
    std::string msg;
    pelk_ui::Point anchor;
    bool operator==(const EditHistory&) const = default;
};
struct MessageMenu {
    std::string msg;
    bool operator==(const MessageMenu&) const = default;
};
struct EditSave {
    bool operator==(const EditSave&) const = default;
};
struct EditCancel {
    bool operator==(const EditCancel&) const = default;
};
struct FocusEdit {
    bool operator==(const FocusEdit&) const = default;
};
struct EmojiChoice {
    std::string emoji;
    bool operator==(const EmojiChoice&) const = default;
};
struct FocusMain {
    bool operator==(const FocusMain&) const = default;
};
struct FocusThread {
    bool operator==(const FocusThread&) const = default;
};
struct Send {
    bool operator==(const Send&) const = default;
};
struct JumpToLatest {
    bool operator==(const JumpToLatest&) const = default;
};
struct ComposerEmoji {
    pelk_ui::Point anchor;
    bool operator==(const ComposerEmoji&) const = default;
};
struct Attach {
    bool operator==(const Attach&) const = default;
};
struct AttachPick {
    std::string path;
    bool operator==(const AttachPick&) const = default;
};
struct StartCall {
    bool operator==(const StartCall&) const = default;
};
struct CloseThread {
    bool operator==(const CloseThread&) const = default;
};
struct CallDragHandle {
    bool operator==(const CallDragHandle&) const = default;
};
struct CallParticipantsToggle {
    bool operator==(const CallParticipantsToggle&) const = default;
};
struct CallMute {
    bool operator==(const CallMute&) const = default;
};
struct CallDeafen {
    bool operator==(const CallDeafen&) const = default;
};
struct CallAudioOnly {
    bool operator==(const CallAudioOnly&) const = default;
};
struct CallShareScreen {
    bool operator==(const CallShareScreen&) const = default;
};
struct CallExpand {
    bool operator==(const CallExpand&) const = default;
};
struct CallLeave {
    bool operator==(const CallLeave&) const = default;
};
struct ToggleLeftFlap {
    bool operator==(const ToggleLeftFlap&) const = default;
};
struct ToggleRightFlap {
    bool operator==(const ToggleRightFlap&) const = default;
};
struct Dismiss {
    bool operator==(const Dismiss&) const = default;
};
// The two buttons of the question asked before anything is deleted.
struct ConfirmDelete {
    bool operator==(const ConfirmDelete&) const = default;
};
struct CancelDelete {
    bool operator==(const CancelDelete&) const = default;
};
// The header of the sidebar's Archived group.
struct ArchivedToggle {
    bool operator==(const ArchivedToggle&) const = default;
};
}  // namespace target

// The variant index is the kind's number.
using UiTarget = std::variant<
    target::Inbox, target::CurrentContext, target::Channel, target::VoiceChannel,
    target::CategoryToggle, target::AddChannel, target::AddCategory, target::FocusRename,
    target::Reaction, target::AddReaction, target::OpenThread, target::EditHistory,
    target::MessageMenu, target::EditSave, target::EditCancel, target::FocusEdit,
    target::EmojiChoice, target::FocusMain, target::FocusThread, target::Send, target::JumpToLatest,
    target::ComposerEmoji, target::Attach, target::AttachPick, target::StartCall,
    target::CloseThread, target::CallDragHandle, target::CallParticipantsToggle, target::CallMute,
    target::CallDeafen, target::CallAudioOnly, target::CallShareScreen, target::CallExpand,
    target::CallLeave, target::ToggleLeftFlap, target::ToggleRightFlap, target::Dismiss,
    target::ConfirmDelete, target::CancelDelete, target::ArchivedToggle>;

// A painted rectangle bound to a target; contains (x, y) when x0 <= x < x1 and y0 <= y < y1.
struct HitRegion {
    pelk_ui::Rect rect;
    UiTarget target;
    bool operator==(const HitRegion&) const = default;
};

// The accessible description of one region.
struct SemanticTarget {
    UiTarget target;
    std::string label;
    pelk_ui::Rect rect;
    std::uint32_t role = 0;  // a code of pelk_ui::a11y::role
    bool toggled = false;
    bool operator==(const SemanticTarget&) const = default;
};

// The rectangle holds the point: left and top edges inside, right and bottom edges outside.
bool rect_contains(const pelk_ui::Rect& rect, pelk_ui::Point point);

// True when a region other than a Dismiss backdrop lies under the point: the pointer is over a
// control rather than over bare chrome or an overlay's backdrop.
bool topmost_hit(const std::vector<HitRegion>& regions, pelk_ui::Point point);

// The target of the topmost region holding the point, Dismiss backdrops included.
std::optional<UiTarget> target_at(const std::vector<HitRegion>& regions, pelk_ui::Point point);

// The kind's name, as written in code ("Inbox", "MessageMenu").
std::string_view kind_name(const UiTarget& target);

// The target written out for debugging: `Dismiss`, `Channel("c1")`, `MessageMenu { msg: "m1" }`.
std::string debug_text(const UiTarget& target);

// The stable control id that accessibility nodes and semantic actions name a target by.
std::string control_id(const UiTarget& target);

// Keeps the first target of each control id, in order (a target painted twice is one node).
std::vector<SemanticTarget> dedupe_by_control_id(std::vector<SemanticTarget> targets);

// A copy of the first target with that control id.
std::optional<UiTarget> find_target_by_control_id(const std::vector<SemanticTarget>& targets,
                                                  std::string_view id);

}  // namespace app
