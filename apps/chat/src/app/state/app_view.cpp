// The read model's lookups over the lists as last read, and its answers about the local user.

#include <algorithm>
#include <unordered_map>

#include "actions/unicode_text.hpp"
#include "app/state/app_view.hpp"

#include "app/state/attachment_files.hpp"
#include "app/state/channel_filters.hpp"
#include "base/utf8.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/permissions.hpp"

namespace app {
namespace {

// Answers the painters' questions from the lists and the local user's state. The short lists are
// walked on each call, while message and reply lookups share an index that current_message_index
// checks first, then reuses, extends or rebuilds. Lists that did not come from a reload have no
// index, and both lookups walk the messages instead. Names and colours prefer what presence
// reports, and is_self also accepts the ids the local user had before.
template <typename T>
std::optional<T> first_with_id(const std::vector<T>& list, std::string_view id) {
    for (const T& item : list) {
        if (item.id == id) return item;
    }
    return std::nullopt;
}

// Together with std::equal_to<> this lets the maps be searched by string_view without building a
// string. It relies on the standard's promise that a string and a view of the same text hash
// alike.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

}  // namespace

// Valid for the lists of one reload, brought up to date as the open channel's list changes.
// Places are kept as `place - shift`: older messages read in before the first one move no entry.
struct MessageIndex {
    ReloadKey reload;  // without its revision: a draft changes no message
    std::uint64_t generation = 0;
    std::size_t size = 0;
    // Three older messages raise the shift from 0 to 3: an entry kept as 5 now means place 8, and
    // the new messages are kept as -3, -2 and -1.
    std::int64_t shift = 0;
    std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> first_place;
    // The places of the replies to each parent id, in list order.
    std::unordered_map<std::string, std::vector<std::int64_t>, TextHash, std::equal_to<>> replies;
    std::size_t place(std::int64_t kept) const { return static_cast<std::size_t>(kept + shift); }
};

std::optional<doc::Person> AppView::find_person(std::string_view id) const {
    return first_with_id(lists.people, id);
}
std::optional<doc::Channel> AppView::find_channel(std::string_view id) const {
    return first_with_id(lists.channels, id);
}
std::optional<doc::Message> AppView::find_message(std::string_view id) const {
    const doc::Message* message = message_with_id(id);
    return message ? std::optional<doc::Message>(*message) : std::nullopt;
}

// The index stays owned by lists.message_index, and a later call may change or replace it, so the
// pointer is for immediate use.
const MessageIndex* AppView::current_message_index() const {
    if (!last_reload) return nullptr;
    ReloadKey reload = *last_reload;
    // The stored key has its revision zeroed too, so the comparison below ignores revisions on
    // both sides.
    reload.revision = 0;
    const auto& messages = lists.messages;
    const MessageIndex* index = lists.message_index.get();
    if (!index || index->reload != reload || index->generation != message_changes.generation()) {
        // A list that only grew at its end, or only by older messages before its first, extends
        // the index it had.
        std::optional<doc::ListChange> change;
        if (index && index->reload == reload) change = message_changes.since(index->generation);
        // The index is changed in place only if it describes the list the change started from and
        // nobody else holds it: another holder would find places that do not fit its own list.
        bool fits =
            change && change->old_size == index->size && lists.message_index.use_count() == 1;
        bool extend = fits && change->appended_only() && messages.size() >= index->size;
        // With 10 messages indexed and 3 prepended, the list must now hold exactly 13. Had
        // messages also arrived at the end, the sizes would differ and the index would be rebuilt.
        bool older = fits && change->prepended > 0 && change->rewritten.empty() &&
                     messages.size() == index->size + change->prepended;
        std::shared_ptr<MessageIndex> fresh =
            extend || older ? lists.message_index : std::make_shared<MessageIndex>();
        // The inverse of MessageIndex::place. It reads the shift at each call, so the shift has to
        // be raised before new places are computed.
        auto at = [&](std::size_t i) { return static_cast<std::int64_t>(i) - fresh->shift; };
        if (older) {
            std::size_t count = change->prepended;
            fresh->shift += static_cast<std::int64_t>(count);
            // Grouped by parent first, so that each existing reply list is moved up once rather
            // than once per older reply. The keys view the messages' own strings, which outlive
            // this map.
            std::unordered_map<std::string_view, std::vector<std::int64_t>> replies;
            // Backwards, so that the first place of an id is the one kept.
            for (std::size_t i = count; i-- > 0;) {
                fresh->first_place.insert_or_assign(messages[i].id, at(i));
                if (messages[i].parent) replies[*messages[i].parent].push_back(at(i));
            }
            for (auto& [parent, places] : replies) {
                auto& listed = fresh->replies[std::string(parent)];
                // The places were gathered from newest to oldest; inserting them reversed at the
                // front restores list order.
                listed.insert(listed.begin(), places.rbegin(), places.rend());
            }
        } else {
            std::size_t from = extend ? fresh->size : 0;
            fresh->first_place.reserve(messages.size());
            for (std::size_t i = from; i < messages.size(); ++i) {
                // emplace leaves an existing entry alone, so the earliest message with a repeated
                // id wins, as it does in the plain walk.
                fresh->first_place.emplace(messages[i].id, at(i));
                if (messages[i].parent) fresh->replies[*messages[i].parent].push_back(at(i));
            }
        }
        fresh->reload = std::move(reload);
        fresh->generation = message_changes.generation();
        fresh->size = messages.size();
        lists.message_index = std::move(fresh);
        index = lists.message_index.get();
    }
    return index;
}

// The result points into lists.messages and holds only until that list changes. It is null for an
// unknown id.
const doc::Message* AppView::message_with_id(std::string_view id) const {
    const MessageIndex* index = current_message_index();
    if (!index) {
        auto found = std::find_if(lists.messages.begin(), lists.messages.end(),
                                  [&](const doc::Message& m) { return m.id == id; });
        return found == lists.messages.end() ? nullptr : &*found;
    }
    auto found = index->first_place.find(id);
    return found == index->first_place.end() ? nullptr
                                             : &lists.messages[index->place(found->second)];
}

std::vector<std::size_t> AppView::reply_places(std::string_view id) const {
    std::vector<std::size_t> places;
    if (const MessageIndex* index = current_message_index()) {
        auto found = index->replies.find(id);
        if (found == index->replies.end()) return places;
        places.reserve(found->second.size());
        for (std::int64_t place : found->second) places.push_back(index->place(place));
        return places;
    }
    for (std::size_t i = 0; i < lists.messages.size(); ++i) {
        if (doc::is_reply_to(lists.messages[i], id)) places.push_back(i);
    }
    return places;
}

std::optional<doc::Category> AppView::find_category(std::string_view id) const {
    return first_with_id(lists.categories, id);
}

const doc::Workspace* AppView::workspace_with_id(std::string_view id) const {
    auto found = std::find_if(lists.workspaces.begin(), lists.workspaces.end(),
                              [&](const doc::Workspace& workspace) { return workspace.id == id; });
    return found == lists.workspaces.end() ? nullptr : &*found;
}

std::vector<doc::VoiceMember> AppView::voice_members_of(std::string_view channel) const {
    auto found = lists.voice_members.find(std::string(channel));
    if (found == lists.voice_members.end()) return {};
    return found->second;
}

bool AppView::is_self(std::string_view id) const {
    if (id == local.identity.id) return true;
    return std::find(local.former_self_ids.begin(), local.former_self_ids.end(), id) !=
           local.former_self_ids.end();
}

// Tries the presence name, the document's person, the local identity and finally the id itself. A
// blank presence name counts as none, but a person's name is returned even when it is empty.
std::string AppView::display_name(std::string_view id) const {
    auto named = local.presence_names.find(std::string(id));
    if (named != local.presence_names.end() && !actions::trim_white_space(named->second).empty())
        return named->second;
    if (auto person = find_person(id)) return person->name;
    if (id == local.identity.id) return local.identity.name;
    return std::string(id);
}

std::string AppView::author_label(std::string_view id) const {
    if (is_self(id)) return "You";
    std::string name = display_name(id);
    // A name equal to the id means that no name was found, so the label is built from the id
    // instead.
    if (name != id && !actions::trim_white_space(name).empty()) return name;
    // For "ana@host:ab12cd" the tail after the last separator is "ab12cd", which gives "Someone
    // (12cd)".
    std::size_t separator = id.find_last_of("@:");
    std::string_view tail = separator == std::string_view::npos ? id : id.substr(separator + 1);
    std::string short_form = base::last_code_points(tail, 4);
    // An id that ends in a separator has an empty tail, so the whole id is shown.
    if (short_form.empty()) short_form = std::string(id);
    return "Someone (" + short_form + ")";
}

std::vector<doc::Channel> AppView::current_workspace_channels() const {
    std::vector<doc::Channel> out;
    for (const auto& channel : lists.channels) {
        if (in_current_workspace_unarchived(channel, selection.current_workspace))
            out.push_back(channel);
    }
    // Channels that compare equal in order stay as they are in the document's list, so they do not
    // swap between frames.
    std::stable_sort(out.begin(), out.end(), [](const doc::Channel& a, const doc::Channel& b) {
        return doc::order_before(a, b);
    });
    return out;
}

bool AppView::can_write() const {
    return local.permissions.check(pelk_ui::permissions::PermissionRequest::write());
}

bool AppView::can_view_image_source(std::string_view reference) const {
    // Anything but a picture reference is refused without asking the permission context.
    if (!is_image_source_reference(reference)) return false;
    return local.permissions.check(pelk_ui::permissions::PermissionRequest::read());
}

pelk_ui::presence::Rgb AppView::user_color(std::string_view id) const {
    auto found = local.presence_colors.find(std::string(id));
    if (found != local.presence_colors.end()) return found->second;
    return pelk_ui::presence::user_color(id);
}

bool AppView::has_other_people() const {
    return std::any_of(lists.people.begin(), lists.people.end(),
                       [&](const doc::Person& p) { return !is_self(p.id); });
}

}  // namespace app
