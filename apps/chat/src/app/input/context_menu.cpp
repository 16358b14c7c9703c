// The context menu: the toolkit menu filled with the chosen item kinds, and what each chosen
// kind does to the menu's subject. The menu's own callbacks stay empty: the chat acts on the
// position the toolkit reports, so a chosen item runs only where the caller allowed writing.

#include <variant>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"

namespace app {
namespace {

namespace menu = pelk_ui::widget::context_menu;

constexpr double kItemHeight = 44.0;
constexpr double kMenuWidth = 220.0;
constexpr double kMenuScale = 1.0;

struct ItemLook {
    const char* label;
    std::uint32_t icon;
    bool destructive;
};

// Labels never follow the subject's state ("Pin / unpin" either way); equal icons are shared.
ItemLook look_of(MenuItemKind kind) {
    namespace icon = menu::icon;
    switch (kind) {
        case MenuItemKind::Rename:
            return {"Rename", icon::kEdit, false};
        case MenuItemKind::Delete:
            return {"Delete", icon::kDelete, true};
        case MenuItemKind::MoveUp:
            return {"Move up", icon::kMoveUp, false};
        case MenuItemKind::MoveDown:
            return {"Move down", icon::kMoveDown, false};
        case MenuItemKind::NewTextChannel:
            return {"New text channel", icon::kAdd, false};
        case MenuItemKind::NewVoiceChannel:
            return {"New voice channel", icon::kAdd, false};
        case MenuItemKind::NewCategory:
            return {"New category", icon::kAdd, false};
        case MenuItemKind::CollapseExpand:
            return {"Collapse / expand", icon::kMoveDown, false};
        case MenuItemKind::ArchiveUnarchive:
            return {"Archive / unarchive", icon::kArchive, false};
        case MenuItemKind::EditMessage:
            return {"Edit message", icon::kEdit, false};
        case MenuItemKind::PinUnpin:
            return {"Pin / unpin", icon::kPin, false};
        case MenuItemKind::DeleteMessage:
            return {"Delete message", icon::kDelete, true};
        case MenuItemKind::AddReaction:
            return {"Add reaction", icon::kAdd, false};
        case MenuItemKind::ReplyInThread:
            return {"Reply in thread", icon::kEdit, false};
        case MenuItemKind::Unarchive:
            return {"Unarchive", icon::kArchive, false};
    }
    return {"", 0, false};
}

}  // namespace

// Opening a thread needs no permission: a reader may read its replies.
bool item_writes(MenuItemKind kind) {
    return kind != MenuItemKind::ReplyInThread;
}

OpenContextMenu open_context_menu(MenuSubject subject, std::vector<MenuItemKind> kinds,
                                  const pelk_ui::Rect& anchor, pelk_ui::Point point,
                                  bool writable) {
    menu::ContextMenu popup(kItemHeight, kMenuWidth, kMenuScale);
    for (MenuItemKind kind : kinds) {
        ItemLook look = look_of(kind);
        menu::MenuItem item = look.destructive ? menu::MenuItem::destructive_item(look.label)
                                               : menu::MenuItem::plain(look.label);
        item.with_icon(look.icon);
        item.enabled = writable || !item_writes(kind);
        popup.push(std::move(item));
    }
    auto x = static_cast<float>(point.x);
    auto y = static_cast<float>(point.y);
    if (anchor.width() > 0 && anchor.height() > 0) {
        popup.open_at_clamped(x, y, anchor);
    } else {
        popup.open_at(x, y);
    }
    return OpenContextMenu{std::move(popup), std::move(subject), std::move(kinds)};
}

void ChatApp::run_context_menu_item(const MenuSubject& subject, MenuItemKind kind,
                                    crdt::Document& doc) {
    // The toolkit reports no disabled item; asking again keeps a forgotten check from writing.
    if (item_writes(kind) && !can_write()) return;
    if (const auto* channel = std::get_if<subject::Channel>(&subject)) {
        channel_command(channel->id, kind, doc);
    } else if (const auto* category = std::get_if<subject::Category>(&subject)) {
        category_command(category->id, kind, doc);
    } else if (const auto* message = std::get_if<subject::Message>(&subject)) {
        switch (kind) {
            case MenuItemKind::AddReaction:
                // The picker opens where the menu was asked for.
                reaction_picker_open = true;
                reaction_picker_for = message->id;
                picker_anchor = pointer_position;
                break;
            case MenuItemKind::ReplyInThread:
                if (editing) cancel_edit();
                thread_parent = message->id;
                thread_composer_focused = true;
                details_toggle.user_override = true;
                sync_input_focus();
                break;
            case MenuItemKind::EditMessage:
                start_edit(message->id);
                break;
            case MenuItemKind::PinUnpin: {
                auto listed = find_message(message->id);
                dispatch_action(doc, actions::build::pin_message(current_channel, message->id,
                                                                 !(listed && listed->pinned)));
                break;
            }
            case MenuItemKind::DeleteMessage:
                ask_delete(*message);
                break;
            default:
                break;
        }
    } else if (const auto* workspace = std::get_if<subject::Workspace>(&subject)) {
        if (kind == MenuItemKind::NewCategory) create_category_and_rename(workspace->id, doc);
    }
    reload_from_doc(doc);
}

}  // namespace app
