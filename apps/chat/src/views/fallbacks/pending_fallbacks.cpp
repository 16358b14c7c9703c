// Do-nothing stand-ins for what the event handler calls before its engineer has landed it (the
// context menu's opening and items). Each is used only while no real definition exists (see
// CMakeLists.txt); weak as well, so a definition in any object file wins.

#include "app/chat_app.hpp"

#define PELK_FALLBACK __attribute__((weak))

namespace app {

PELK_FALLBACK void ChatApp::run_context_menu_item(const MenuSubject&, MenuItemKind, crdt::Document&) {}

PELK_FALLBACK OpenContextMenu open_context_menu(MenuSubject subject, std::vector<MenuItemKind> kinds,
                                                const pelk_ui::Rect&, pelk_ui::Point) {
    // A menu that never opened: the next event drops it.
    return OpenContextMenu{pelk_ui::widget::context_menu::ContextMenu(), std::move(subject), std::move(kinds)};
}

}  // namespace app
