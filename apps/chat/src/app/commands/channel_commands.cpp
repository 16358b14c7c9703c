// The sidebar's organising commands: creating channels and categories, the rename field,
// moving, archiving and deleting channels, and the category menu's items. Every change is a
// ChatAction; the document's writers decide orders and what a delete removes.

#include <variant>

#include "actions/chat_action_builders.hpp"
#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "doc/ids.hpp"

namespace app {
namespace {

// False when no rename is open. Variants holding different alternatives compare unequal, so a
// channel and a category sharing an id do not match.
bool renames(const std::optional<MenuSubject>& renaming, const MenuSubject& subject) {
    return renaming && *renaming == subject;
}

}  // namespace

// Opens the shared rename field on one item. A rename already open is replaced without being
// written, since only commit_rename dispatches a name.
void ChatApp::begin_rename(MenuSubject subject) {
    // The lists as last read: an item created by the same command is not in them yet.
    std::string name;
    // These pointers look into subject, so the lookups must finish before it is moved into
    // renaming below.
    if (const auto* channel = std::get_if<subject::Channel>(&subject)) {
        if (auto found = find_channel(channel->id)) name = found->name;
    } else if (const auto* category = std::get_if<subject::Category>(&subject)) {
        if (auto found = find_category(category->id)) name = found->name;
    }
    // An item that was not found leaves the field empty. The two takes below discard any pending
    // change or submit, so commit_rename cannot mistake an old submit for one on this item.
    rename_input.set_text(name);
    rename_input.set_cursor(name.size());
    (void)rename_input.take_changed_text();
    (void)rename_input.take_submit();
    renaming = std::move(subject);
    sync_input_focus();
}

// Drops the typed text and writes nothing to the document.
void ChatApp::cancel_rename() {
    rename_input.set_text("");
    renaming.reset();
    sync_input_focus();
}

// Feeds one input event to the rename field. Until a submit arrives the result says whether the
// field handled the event; a submit always counts as handled.
bool ChatApp::commit_rename(const pelk_ui::input::InputEvent& event,
                            const pelk_ui::input::Modifiers& modifiers, crdt::Document& doc) {
    bool handled = route_text_input_event(rename_input, event, modifiers, scale);
    // Nothing is written while typing; the name changes only on submit.
    (void)rename_input.take_changed_text();
    if (!rename_input.take_submit()) return handled;

    // Emptying renaming before the dispatch closes the rename whatever happens next, while the
    // local copy still says which item to write to.
    auto subject = std::exchange(renaming, std::nullopt);
    if (!subject) return true;
    // Permission can be withdrawn while the field is open: the item then keeps its name.
    std::string name = actions::limit_name(actions::trim_white_space(rename_input.text()));
    // A name of only spaces trims to nothing: the field closes and the old name stays.
    if (!name.empty() && can_write()) {
        if (const auto* channel = std::get_if<subject::Channel>(&*subject)) {
            dispatch_action(doc, actions::build::rename_channel(channel->id, name));
        } else if (const auto* category = std::get_if<subject::Category>(&*subject)) {
            dispatch_action(doc, actions::build::rename_category(category->id, name));
        }
    }
    rename_input.set_text("");
    sync_input_focus();
    reload_from_doc(doc);
    return true;
}

void ChatApp::channel_command(std::string_view channel_id, MenuItemKind kind, crdt::Document& doc) {
    // An owned copy keeps the id usable even if the view points at a string changed below, such as
    // current_channel when it is cleared.
    std::string id(channel_id);
    switch (kind) {
        case MenuItemKind::Rename:
            begin_rename(subject::Channel{id});
            break;
        case MenuItemKind::Delete:
            // Only asks; no delete is dispatched from here.
            ask_delete(subject::Channel{id});
            break;
        case MenuItemKind::MoveUp:
            // The flag is the direction: true moves up, false moves down.
            dispatch_action(doc, actions::build::reorder_channel(id, true));
            break;
        case MenuItemKind::MoveDown:
            dispatch_action(doc, actions::build::reorder_channel(id, false));
            break;
        case MenuItemKind::Unarchive:
            dispatch_action(doc, actions::build::archive_channel(id, false));
            break;
        case MenuItemKind::ArchiveUnarchive: {
            auto listed = find_channel(id);
            // Toggles the listed state: an archived channel gives false, an unarchived one true. A
            // channel missing from the lists also gives true, so it is archived.
            bool archive = !(listed && listed->archived);
            dispatch_action(doc, actions::build::archive_channel(id, archive));
            // Archiving the open channel deselects it, and a rename open on it is dropped;
            // unarchiving touches neither.
            if (archive && current_channel == id) current_channel.clear();
            if (archive && renames(renaming, subject::Channel{id})) cancel_rename();
            break;
        }
        default:
            break;
    }
    reload_from_doc(doc);
}

void ChatApp::create_channel_and_rename(std::string_view workspace, std::string_view category,
                                        std::string_view name, model::ChannelKind kind,
                                        crdt::Document& doc) {
    // The id is made here, not by the writer, so the create action and the rename refer to the
    // same channel.
    std::string id = doc::new_channel_id();
    dispatch_action(doc, actions::build::create_channel(workspace, category, id, name, kind));
    // Runs before the reload, so the field starts empty instead of showing the given name.
    // Submitting it untouched writes nothing, and the channel keeps that name.
    begin_rename(subject::Channel{id});
    reload_from_doc(doc);
}

void ChatApp::create_category_and_rename(std::string_view workspace, crdt::Document& doc) {
    std::string id = doc::new_category_id();
    // This name stays if the rename is cancelled or submitted empty.
    dispatch_action(doc, actions::build::create_category(workspace, id, "New Category"));
    begin_rename(subject::Category{id});
    reload_from_doc(doc);
}

void ChatApp::toggle_category_collapsed(std::string_view category_id, crdt::Document& doc) {
    auto listed = find_category(category_id);
    // Writes the opposite of the listed state: collapsed gives false, expanded gives true. A
    // category not in the lists is set collapsed.
    dispatch_action(
        doc, actions::build::set_category_collapsed(category_id, !(listed && listed->collapsed)));
    reload_from_doc(doc);
}

void ChatApp::category_command(std::string_view category_id, MenuItemKind kind,
                               crdt::Document& doc) {
    std::string id(category_id);
    switch (kind) {
        case MenuItemKind::Rename:
            begin_rename(subject::Category{id});
            break;
        case MenuItemKind::Delete:
            ask_delete(subject::Category{id});
            break;
        case MenuItemKind::NewTextChannel:
            // The new channel goes into the category whose menu was used, and its rename field
            // opens at once.
            create_channel_and_rename(current_workspace, id, "new-channel",
                                      model::ChannelKind::Text, doc);
            break;
        case MenuItemKind::NewVoiceChannel:
            create_channel_and_rename(current_workspace, id, "New Voice", model::ChannelKind::Voice,
                                      doc);
            break;
        case MenuItemKind::CollapseExpand:
            toggle_category_collapsed(id, doc);
            break;
        default:
            break;
    }
    // The create and collapse helpers have already reloaded by now; this reload also covers the
    // kinds that dispatch nothing here.
    reload_from_doc(doc);
}

}  // namespace app
