// Lookups over the app object's lists as last read, and the sidebar's channel lists.

#include <algorithm>
#include <unordered_map>

#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "doc/orders.hpp"

namespace app {
namespace {

// A linear search that returns a copy, so the result outlives later changes to the list. With
// duplicate ids the first one wins.
template <typename T>
std::optional<T> first_with_id(const std::vector<T>& list, std::string_view id) {
    for (const T& item : list) {
        if (item.id == id) return item;
    }
    return std::nullopt;
}

bool is_voice(const doc::Channel& channel) { return channel.kind == model::ChannelKind::Voice; }

// The last `count` characters of UTF-8 text (all of it when shorter).
std::string last_chars(std::string_view text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t seen = 0; at > 0 && seen < count; ++seen) {
        // Steps back over UTF-8 continuation bytes, those of the form 10xxxxxx, to the lead byte,
        // so a character is never cut. For "é", bytes C3 A9, A9 masks to 80 and the walk goes on;
        // C3 masks to C0 and it stops.
        do {
            --at;
        } while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return std::string(text.substr(at));
}

// With the transparent equal_to<>, lets the maps below be searched by string_view without building
// a string. This works because a string and a view of the same text hash alike.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

// Valid for the lists of one reload, brought up to date as the open channel's list changes.
// Places are kept as `place - shift`: older messages read in before the first one move no entry.
struct MessageIndex {
    ReloadKey reload;  // without its revision: a draft changes no message
    std::uint64_t generation = 0;
    std::size_t size = 0;
    // Added to a kept place to get the present one. A message kept at 5 with shift 0 is found at 8
    // once 3 older ones raise the shift to 3; those three are kept at -3 to -1.
    std::int64_t shift = 0;
    std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> first_place;
    // The places of the replies to each parent id, in list order.
    std::unordered_map<std::string, std::vector<std::int64_t>, TextHash, std::equal_to<>> replies;
    std::size_t place(std::int64_t kept) const { return static_cast<std::size_t>(kept + shift); }
};

bool in_workspace(const doc::Channel& channel, std::string_view workspace) { return channel.workspace == workspace; }
bool in_current_workspace(const doc::Channel& channel, std::string_view current_workspace) {
    return channel.workspace == current_workspace;
}
bool in_current_workspace(const doc::Category& category, std::string_view current_workspace) {
    return category.workspace == current_workspace;
}
bool in_current_workspace_unarchived(const doc::Channel& channel, std::string_view current_workspace) {
    return channel.workspace == current_workspace && !channel.archived;
}
bool in_current_workspace_category(const doc::Channel& channel, std::string_view current_workspace,
                                   std::string_view category) {
    return channel.workspace == current_workspace && channel.category == category && !channel.archived;
}
// Takes archived voice channels too, unlike the text counterpart below.
bool in_workspace_voice(const doc::Channel& channel, std::string_view workspace) {
    return channel.workspace == workspace && is_voice(channel);
}
bool in_workspace_text_unarchived(const doc::Channel& channel, std::string_view workspace) {
    return channel.workspace == workspace && !is_voice(channel) && !channel.archived;
}

// The first text channel in the order of the list given, as a copy; nothing is remembered between
// calls.
std::optional<doc::Channel> next_text_channel(const std::vector<doc::Channel>& list) {
    for (const auto& channel : list) {
        if (!is_voice(channel)) return channel;
    }
    return std::nullopt;
}

std::optional<doc::Channel> next_voice_channel(const std::vector<doc::Channel>& list) {
    for (const auto& channel : list) {
        if (is_voice(channel)) return channel;
    }
    return std::nullopt;
}

// Adds in 64 bits and clamps at the end: a sum of 5,000,000,000 gives 4,294,967,295, where plain
// narrowing would give 705,032,704.
std::uint32_t total_unread(const std::vector<doc::Channel>& list) {
    std::uint64_t sum = 0;
    for (const auto& channel : list) sum += channel.unread;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
}

std::optional<doc::Person> ChatApp::find_person(std::string_view id) const { return first_with_id(people, id); }
std::optional<doc::Channel> ChatApp::find_channel(std::string_view id) const { return first_with_id(channels, id); }
std::optional<doc::Message> ChatApp::find_message(std::string_view id) const {
    const doc::Message* message = message_with_id(id);
    return message ? std::optional<doc::Message>(*message) : std::nullopt;
}

// Brings the index up to date on demand and returns it, or null before the first reload, when
// callers scan the list themselves. It is reused as it stands while both the reload key and the
// change generation match.
const MessageIndex* ChatApp::current_message_index() const {
    if (!last_reload) return nullptr;
    ReloadKey reload = *last_reload;
    // Cleared before comparing and storing, so a new revision alone does not cause a rebuild.
    reload.revision = 0;
    const MessageIndex* index = message_index.get();
    if (!index || index->reload != reload || index->generation != message_changes.generation()) {
        // A list that only grew at its end, or only by older messages before its first, extends
        // the index it had.
        std::optional<doc::ListChange> change;
        if (index && index->reload == reload) change = message_changes.since(index->generation);
        // The index is extended in place, so it must have no other owner, and the change must
        // start from exactly the size it covers. The count is read before `fresh` takes its own
        // reference.
        bool fits = change && change->old_size == index->size && message_index.use_count() == 1;
        bool extend = fits && change->appended_only() && messages.size() >= index->size;
        // The sizes must add up exactly, since this path reads only the prepended messages and
        // trusts the entries it has for the rest.
        bool older = fits && change->prepended > 0 && change->rewritten.empty() &&
                     messages.size() == index->size + change->prepended;
        std::shared_ptr<MessageIndex> fresh =
            extend || older ? message_index : std::make_shared<MessageIndex>();
        // Reads the shift at the time of the call, so the places computed after it is raised below
        // come out negative.
        auto at = [&](std::size_t i) { return static_cast<std::int64_t>(i) - fresh->shift; };
        if (older) {
            std::size_t count = change->prepended;
            fresh->shift += static_cast<std::int64_t>(count);
            std::unordered_map<std::string_view, std::vector<std::int64_t>> replies;
            // Backwards, so that the first place of an id is the one kept.
            for (std::size_t i = count; i-- > 0;) {
                // Overwrites on purpose: an older message with an id already listed now comes
                // first in the list.
                fresh->first_place.insert_or_assign(messages[i].id, at(i));
                if (messages[i].parent) replies[*messages[i].parent].push_back(at(i));
            }
            for (auto& [parent, places] : replies) {
                auto& listed = fresh->replies[std::string(parent)];
                // The places were gathered from the back, so they are inserted reversed, ahead of
                // the known ones, to keep list order. Replies at 0 and 2 of 3 older messages are
                // gathered as -1, -3 and stored as -3, -1.
                listed.insert(listed.begin(), places.rbegin(), places.rend());
            }
        } else {
            // `size` still holds the old length here, so only the new tail is read; it is updated
            // after both branches.
            std::size_t from = extend ? fresh->size : 0;
            fresh->first_place.reserve(messages.size());
            for (std::size_t i = from; i < messages.size(); ++i) {
                // Unlike the backward pass, emplace leaves an existing entry alone, which keeps
                // the first place when walking forwards.
                fresh->first_place.emplace(messages[i].id, at(i));
                if (messages[i].parent) fresh->replies[*messages[i].parent].push_back(at(i));
            }
        }
        fresh->reload = std::move(reload);
        fresh->generation = message_changes.generation();
        fresh->size = messages.size();
        message_index = std::move(fresh);
        // Fetched again because a rebuild puts a different object in place.
        index = message_index.get();
    }
    return index;
}

// Points into `messages`, so it must not be kept across a change to that list. Both paths give the
// first message with the id.
const doc::Message* ChatApp::message_with_id(std::string_view id) const {
    const MessageIndex* index = current_message_index();
    if (!index) {
        auto found = std::find_if(messages.begin(), messages.end(),
                                  [&](const doc::Message& m) { return m.id == id; });
        return found == messages.end() ? nullptr : &*found;
    }
    auto found = index->first_place.find(id);
    return found == index->first_place.end() ? nullptr : &messages[index->place(found->second)];
}

std::vector<std::size_t> ChatApp::reply_places(std::string_view id) const {
    std::vector<std::size_t> places;
    if (const MessageIndex* index = current_message_index()) {
        auto found = index->replies.find(id);
        if (found == index->replies.end()) return places;
        places.reserve(found->second.size());
        // Kept places are turned into present positions here, so callers can index `messages`
        // directly; the order is ascending.
        for (std::int64_t place : found->second) places.push_back(index->place(place));
        return places;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (doc::is_reply_to(messages[i], id)) places.push_back(i);
    }
    return places;
}

std::optional<doc::Category> ChatApp::find_category(std::string_view id) const {
    return first_with_id(categories, id);
}

const doc::Workspace* ChatApp::workspace_with_id(std::string_view id) const {
    auto found = std::find_if(workspaces.begin(), workspaces.end(),
                              [&](const doc::Workspace& workspace) { return workspace.id == id; });
    return found == workspaces.end() ? nullptr : &*found;
}

std::vector<doc::VoiceMember> ChatApp::voice_members_of(std::string_view channel) const {
    auto found = voice_members.find(std::string(channel));
    if (found == voice_members.end()) return {};
    return found->second;
}

bool ChatApp::is_self(std::string_view id) const {
    if (id == identity.id) return true;
    return std::find(former_self_ids.begin(), former_self_ids.end(), id) != former_self_ids.end();
}

// Tries the presence name, the person record, the own identity, then the id itself. Trimming only
// tests for a blank presence name; the name is returned untrimmed.
std::string ChatApp::display_name(std::string_view id) const {
    auto named = presence_names.find(std::string(id));
    if (named != presence_names.end() && !actions::trim_white_space(named->second).empty()) return named->second;
    if (auto person = find_person(id)) return person->name;
    if (id == identity.id) return identity.name;
    return std::string(id);
}

std::string ChatApp::author_label(std::string_view id) const {
    if (is_self(id)) return "You";
    std::string name = display_name(id);
    // A name equal to the id means that no better one was found, so the short form is used.
    if (name != id && !actions::trim_white_space(name).empty()) return name;
    std::size_t separator = id.find_last_of("@:");
    // For "user@device:12ab34" the tail is "12ab34" and the label "Someone (ab34)". An id ending
    // in a separator leaves an empty tail, and the whole id is shown instead.
    std::string_view tail = separator == std::string_view::npos ? id : id.substr(separator + 1);
    std::string short_form = last_chars(tail, 4);
    if (short_form.empty()) short_form = std::string(id);
    return "Someone (" + short_form + ")";
}

std::vector<doc::Channel> ChatApp::current_workspace_channels() const {
    std::vector<doc::Channel> out;
    for (const auto& channel : channels) {
        if (in_current_workspace_unarchived(channel, current_workspace)) out.push_back(channel);
    }
    // Stable, so channels that order_before() ranks equal keep their order from the list.
    std::stable_sort(out.begin(), out.end(),
                     [](const doc::Channel& a, const doc::Channel& b) { return doc::order_before(a, b); });
    return out;
}

}  // namespace app
