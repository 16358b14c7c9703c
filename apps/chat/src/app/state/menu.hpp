#pragma once
// What a context menu or a rename is about, the menu's item kinds and the open menu.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pelk_ui/widget/context_menu.hpp"

namespace app {

namespace subject {
struct Channel {
    std::string id;
    bool operator==(const Channel&) const = default;
};
struct Category {
    std::string id;
    bool operator==(const Category&) const = default;
};
struct Message {
    std::string id;
    bool operator==(const Message&) const = default;
};
struct Workspace {
    std::string id;
    bool operator==(const Workspace&) const = default;
};
}  // namespace subject

using MenuSubject =
    std::variant<subject::Channel, subject::Category, subject::Message, subject::Workspace>;

enum class MenuItemKind : std::uint8_t {
    Rename = 0,
    Delete = 1,
    MoveUp = 2,
    MoveDown = 3,
    NewTextChannel = 4,
    NewVoiceChannel = 5,
    NewCategory = 6,
    CollapseExpand = 7,
    ArchiveUnarchive = 8,
    EditMessage = 9,
    PinUnpin = 10,
    DeleteMessage = 11,
    AddReaction = 12,
    ReplyInThread = 13,
    Unarchive = 14,
};

// Whether running the item changes the document (or opens what only leads to a change): such
// items are disabled without write permission.
bool item_writes(MenuItemKind kind);

// A delete the user asked for, waiting for their answer to `question`.
struct PendingDelete {
    MenuSubject subject;
    std::string question;
    bool operator==(const PendingDelete&) const = default;
};

// The toolkit menu with its subject; the menu reports the chosen item by position in `kinds`.
struct OpenContextMenu {
    pelk_ui::widget::context_menu::ContextMenu menu;
    MenuSubject subject;
    std::vector<MenuItemKind> kinds;
};

// Implemented with the context menu (app/input/context_menu.cpp). Without `writable` the items that
// write are shown disabled.
OpenContextMenu open_context_menu(MenuSubject subject, std::vector<MenuItemKind> kinds,
                                  const pelk_ui::Rect& anchor, pelk_ui::Point point,
                                  bool writable = true);

}  // namespace app
