// Small services of the app object that the composers, panes and commands share: the write
// permission, the thread's draft key, input focus, people and presence.

#include <algorithm>
#include <set>

#include "actions/mentions.hpp"
#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "doc/ids.hpp"

namespace app {

// Turns the app object's state into what the composers and panes ask for, and folds the host's
// presence into that state. apply_presence keeps the local identity, the former ids and the two
// presence maps current; known_people then merges those names with the document's people, and the
// mention list is built from its rows. Input focus is recomputed from the editing, renaming and
// thread state, so it has to be synced again after any of them changes.
TextInput new_text_input() {
    TextInput input = TextInput::local();
    input.set_font_size(15);
    input.set_message_input(true);
    input.set_submit_on_enter(true);
    input.set_clipboard_enabled(true);
    return input;
}

// Channel "c1" with thread parent "m7" gives "c1::t::m7"; without an open thread there is no key.
std::optional<std::string> ChatApp::thread_draft_key() const {
    if (!thread_parent) return std::nullopt;
    return current_channel + "::t::" + *thread_parent;
}

// An edit or a rename takes the focus from both composers, and ending it gives the focus back to
// the one thread_composer_focused selects.
void ChatApp::sync_input_focus() {
    bool edit = editing.has_value();
    bool rename = renaming.has_value();
    edit_input.set_focused(edit);
    rename_input.set_focused(rename);
    thread_composer.set_focused(thread_composer_focused && thread_parent.has_value() && !edit &&
                                !rename);
    composer.set_focused(!thread_composer_focused && !edit && !rename);
}

std::vector<KnownPeopleRow> ChatApp::known_people() const {
    std::vector<KnownPeopleRow> rows;
    std::set<std::string, std::less<>> listed;
    for (const auto& person : people) {
        rows.push_back({person.id, display_name(person.id), person.agent});
        listed.insert(person.id);
    }
    // The presence map is unordered: take its ids in byte order so the result is the same
    // every time before the stable sort by name.
    std::vector<std::string> extra;
    for (const auto& [id, name] : presence_names) {
        if (!listed.count(id)) extra.push_back(id);
    }
    std::sort(extra.begin(), extra.end());
    for (const auto& id : extra) rows.push_back({id, display_name(id), false});
    // People with equal names keep the order they were added in: the document's people first, then
    // those known from presence alone, by id.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const KnownPeopleRow& a, const KnownPeopleRow& b) { return a.name < b.name; });
    return rows;
}

std::vector<actions::KnownPerson> ChatApp::known_people_for_mentions() const {
    std::vector<actions::KnownPerson> out;
    for (auto& row : known_people())
        out.push_back({std::move(row.id), std::move(row.name), row.agent});
    return out;
}

void ChatApp::apply_presence(const pelk_ui::presence::PresenceCtx& presence) {
    if (presence.self_id && *presence.self_id != identity.id) {
        // The old id is copied before it is overwritten, since former_self_ids is what keeps
        // content under that id recognised as the local user's. An id already in the list is not
        // added twice.
        std::string old = identity.id;
        identity.id = *presence.self_id;
        identity.color_idx = doc::color_index(identity.id);
        if (std::find(former_self_ids.begin(), former_self_ids.end(), old) ==
            former_self_ids.end()) {
            former_self_ids.push_back(std::move(old));
        }
    }
    if (auto name = presence.self_name(); name && *name != identity.name) {
        identity.name = *name;
        identity.initials = doc::local_initials(identity.name);
    }
    std::erase_if(presence_names,
                  [&](const auto& entry) { return !presence.known_users.count(entry.first); });
    std::erase_if(presence_colors,
                  [&](const auto& entry) { return !presence.known_users.count(entry.first); });
    for (const auto& [id, name] : presence.known_users) {
        std::string trimmed = actions::trim_white_space(name);
        // A known user whose name is blank keeps the name and colour of an earlier call, because
        // the erasing above drops only ids absent from known_users.
        if (trimmed.empty()) continue;
        presence_names[id] = trimmed;
        presence_colors[id] = presence.color_for(id);
    }
}

}  // namespace app
