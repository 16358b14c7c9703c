// The read model's lookups over the lists as last read, and its answers about the local user.

#include <algorithm>
#include <unordered_map>

#include "actions/unicode_text.hpp"
#include "app/state/app_view.hpp"

#include "base/utf8.hpp"
#include "app/state/attachment_files.hpp"
#include "app/state/channel_filters.hpp"
#include "base/utf8.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/permissions.hpp"

namespace app {
namespace {

template <typename T>
std::optional<T> first_with_id(const std::vector<T>& list, std::string_view id) {
    for (const T& item : list) {
        if (item.id == id) return item;
    }
    return std::nullopt;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

}  // namespace

// Valid for the lists of one reload; lists set by hand (no reload key) are searched instead.
struct MessageIndex {
    ReloadKey reload;  // without its revision: a draft changes no message
    std::uint64_t generation = 0;
    const doc::Message* data = nullptr;
    std::size_t size = 0;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> first_place;
    // The places of the replies to each parent id, in list order.
    std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>> replies;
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

const MessageIndex* AppView::current_message_index() const {
    if (!last_reload) return nullptr;
    ReloadKey reload = *last_reload;
    reload.revision = 0;
    const MessageIndex* index = lists.message_index.get();
    if (!index || index->reload != reload || index->generation != message_changes.generation() ||
        index->data != lists.messages.data() || index->size != lists.messages.size()) {
        // A list that only grew at its end extends the index it had.
        std::optional<doc::ListChange> change;
        if (index && index->reload == reload) change = message_changes.since(index->generation);
        bool extend = change && change->appended_only() && change->old_size == index->size &&
                      lists.messages.size() >= index->size && lists.message_index.use_count() == 1;
        std::shared_ptr<MessageIndex> fresh =
            extend ? lists.message_index : std::make_shared<MessageIndex>();
        std::size_t from = extend ? fresh->size : 0;
        fresh->reload = std::move(reload);
        fresh->generation = message_changes.generation();
        fresh->data = lists.messages.data();
        fresh->size = lists.messages.size();
        fresh->first_place.reserve(lists.messages.size());
        for (std::size_t i = from; i < lists.messages.size(); ++i) {
            fresh->first_place.emplace(lists.messages[i].id, i);
            if (lists.messages[i].parent) fresh->replies[*lists.messages[i].parent].push_back(i);
        }
        lists.message_index = std::move(fresh);
        index = lists.message_index.get();
    }
    return index;
}

const doc::Message* AppView::message_with_id(std::string_view id) const {
    auto walk = [&]() -> const doc::Message* {
        auto found = std::find_if(lists.messages.begin(), lists.messages.end(),
                                  [&](const doc::Message& m) { return m.id == id; });
        return found == lists.messages.end() ? nullptr : &*found;
    };
    const MessageIndex* index = current_message_index();
    if (!index) return walk();
    auto found = index->first_place.find(id);
    if (found == index->first_place.end()) return nullptr;
    const doc::Message& message = lists.messages[found->second];
    // A list edited in place since the index was built is searched instead.
    return message.id == id ? &message : walk();
}

std::vector<std::size_t> AppView::reply_places(std::string_view id) const {
    std::vector<std::size_t> places;
    const MessageIndex* index = current_message_index();
    if (index) {
        auto found = index->replies.find(id);
        if (found == index->replies.end()) return places;
        for (std::size_t place : found->second) {
            // A list edited in place since the index was built is searched instead.
            if (place >= lists.messages.size() || !doc::is_reply_to(lists.messages[place], id)) {
                places.clear();
                index = nullptr;
                break;
            }
            places.push_back(place);
        }
        if (index) return places;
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
    if (name != id && !actions::trim_white_space(name).empty()) return name;
    std::size_t separator = id.find_last_of("@:");
    std::string_view tail = separator == std::string_view::npos ? id : id.substr(separator + 1);
    std::string short_form = base::last_code_points(tail, 4);
    if (short_form.empty()) short_form = std::string(id);
    return "Someone (" + short_form + ")";
}

std::vector<doc::Channel> AppView::current_workspace_channels() const {
    std::vector<doc::Channel> out;
    for (const auto& channel : lists.channels) {
        if (in_current_workspace_unarchived(channel, selection.current_workspace))
            out.push_back(channel);
    }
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
