// Do-nothing stand-ins for what the window frame and the event handler call before their
// engineers have landed it. Each is used only while no real definition exists (see
// CMakeLists.txt); weak as well, so a definition in any object file wins.

#include "app/chat_app.hpp"
#include "views/painters.hpp"

#define PELK_FALLBACK __attribute__((weak))

namespace views {

PELK_FALLBACK void draw_header_and_conversation(app::ChatApp&, Canvas&) {}
PELK_FALLBACK void draw_composer(app::ChatApp&, Canvas&) {}
PELK_FALLBACK void draw_thread_pane(app::ChatApp&, Canvas&, const pelk_ui::Rect&, const doc::Message&) {}
PELK_FALLBACK void draw_people_pane(app::ChatApp&, Canvas&, const pelk_ui::Rect&) {}
PELK_FALLBACK void draw_sidebar(app::ChatApp&, Canvas&, double) {}

}  // namespace views

namespace app {

PELK_FALLBACK void ChatApp::activate_target(UiTarget, crdt::Document&) {}
PELK_FALLBACK bool ChatApp::composer_event(const pelk_ui::input::InputEvent&, const pelk_ui::input::Modifiers&,
                                           crdt::Document&) {
    return false;
}
PELK_FALLBACK void ChatApp::send_from_composer(crdt::Document&) {}
PELK_FALLBACK void ChatApp::cancel_edit() {}
PELK_FALLBACK bool ChatApp::edit_input_event(const pelk_ui::input::InputEvent&, const pelk_ui::input::Modifiers&,
                                             crdt::Document&) {
    return false;
}
PELK_FALLBACK void ChatApp::insert_emoji(crdt::Document&, std::string_view) {}
PELK_FALLBACK bool ChatApp::commit_rename(const pelk_ui::input::InputEvent&, const pelk_ui::input::Modifiers&,
                                          crdt::Document&) {
    return false;
}
PELK_FALLBACK void ChatApp::channel_command(std::string_view, MenuItemKind, crdt::Document&) {}
PELK_FALLBACK void ChatApp::run_context_menu_item(const MenuSubject&, MenuItemKind, crdt::Document&) {}

PELK_FALLBACK OpenContextMenu open_context_menu(MenuSubject subject, std::vector<MenuItemKind> kinds,
                                                const pelk_ui::Rect&, pelk_ui::Point) {
    // A menu that never opened: the next event drops it.
    return OpenContextMenu{pelk_ui::widget::context_menu::ContextMenu(), std::move(subject), std::move(kinds)};
}

}  // namespace app
