/*
 * Makes the chat's workspaces, channels, categories, messages and people searchable, and turns a
 * hit back into something that can be opened. A provider takes its own lists, indexes them once in
 * its constructor into a shared catalogue of lowercased texts, and answers queries from that. Each
 * hit id carries an encoded address of the form "kind:id" with the action "open"; resource_for
 * takes such an address, looks the item up in the provider's lists and attaches the matching chat
 * operation. The address builders serve both directions, so indexing and resolving agree on the
 * format.
 */
#include "app/search.hpp"

#include <algorithm>
#include <variant>

#include "actions/action_specs.hpp"
#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"

namespace app {
namespace {

using pelk_actions::door::ActionAddress;
using pelk_actions::resource::Resource;

constexpr std::size_t kMessageTitleCharacters = 96;
// Written in pieces because a hex escape takes in as many hex digits as follow: joined to
// "action", the "\x01" would swallow the "a" and the "c". The prefix is 8 bytes long.
constexpr std::string_view kHitPrefix =
    "\x01"
    "action"
    "\x1f";

// Counts UTF-8 code points, not bytes: the inner loop takes the continuation bytes (10xxxxxx)
// along with their lead byte, so a character is not cut in half. One character of "é!" is thus two
// bytes. Shorter text comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

// Changes A to Z alone and leaves other bytes as they are, which keeps UTF-8 intact. Entries and
// queries both pass through here, so ASCII case does not matter in a match, while "É" and "é" stay
// different.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Runs of blanks count as one break and leading or trailing ones give no empty word, so a query of
// blanks gives an empty list.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
        std::size_t end = at;
        while (end < text.size() &&
               !(text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r')) {
            ++end;
        }
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The resource address a hit id names, when it is one of ours.
std::optional<std::string> hit_resource(std::string_view id) {
    // An id without the prefix, or with a rest that does not decode, gives none, which upsert
    // treats as a mismatch with its key.
    if (id.substr(0, kHitPrefix.size()) != kHitPrefix) return std::nullopt;
    auto address = ActionAddress::decode(id.substr(kHitPrefix.size()));
    if (!address) return std::nullopt;
    return address->resource;
}

std::string_view channel_sign(const doc::Channel& channel) {
    return channel.kind == model::ChannelKind::Voice ? "\U0001F50A" : "#";
}

std::string attachment_name(const doc::Message& message) {
    if (!message.attachment) return "";
    return std::visit([](const auto& value) { return value.name; }, message.attachment->value);
}

// A linear search that returns the first match, or null. The pointer leads into the vector given,
// so it holds only as long as that vector is left unchanged.
template <typename T>
const T* with_id(const std::vector<T>& items, std::string_view id) {
    for (const auto& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

ActionAddress open_address(std::string_view kind, std::string_view id) {
    std::string resource(kind);
    resource += ':';
    resource += id;
    return {std::move(resource), "open"};
}

}  // namespace

// Adds an entry, or replaces the one with the same key in its old place, so the order of the hits
// stays stable. False means that the key is empty or is not the resource named by the result's id,
// and nothing is stored.
bool SearchCatalog::upsert(const std::string& key, std::string_view search_text,
                           SearchResult result) {
    if (key.empty() || hit_resource(result.id) != key) return false;
    std::string text = ascii_lower(search_text);
    for (auto& entry : entries_) {
        if (entry.key != key) continue;
        // An identical entry leaves the revision alone. The revision goes into the cursors, so it
        // moves only when the content does.
        if (entry.text == text && entry.result == result) return true;
        entry.text = std::move(text);
        entry.result = std::move(result);
        ++revision_;
        return true;
    }
    entries_.push_back({key, std::move(text), std::move(result)});
    ++revision_;
    return true;
}

// Walks the entries in the order they were added, without ranking. An entry matches when each
// query word occurs somewhere in its text, also inside a longer word: "des rev" finds "design
// review".
SearchPage SearchCatalog::query_page(std::string_view query, std::size_t start,
                                     std::size_t page_size, std::size_t limit) const {
    SearchPage page;
    const auto terms = words(ascii_lower(query));
    // An empty query finds nothing rather than everything: std::all_of is true for an empty list
    // and would let each entry through.
    if (terms.empty() || page_size == 0 || limit == 0) return page;
    std::size_t matched = 0;
    for (const auto& entry : entries_) {
        bool all = std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
            return entry.text.find(term) != std::string::npos;
        });
        if (!all) continue;
        // The limit counts matches from the very first, including those skipped before start, so
        // it bounds all pages together and not each one.
        if (matched >= limit) break;
        if (matched++ < start) continue;
        if (page.hits.size() == page_size) {
            // A next cursor is set only once a further match within the limit has been seen. With
            // start 0, a page size of 20 and a limit of 50, the 21st match sets it to 20; with a
            // limit of 20 the loop stops before that and there is no next page.
            page.next = SearchCursor{revision_, start + page_size};
            break;
        }
        page.hits.push_back(entry.result);
    }
    return page;
}

ChatSearchProvider::ChatSearchProvider(std::vector<doc::Category> categories,
                                       std::vector<doc::Channel> channels,
                                       std::vector<doc::Workspace> workspaces,
                                       std::vector<doc::Message> messages,
                                       std::vector<doc::Person> people)
    : categories_(std::move(categories)),
      channels_(std::move(channels)),
      workspaces_(std::move(workspaces)),
      messages_(std::move(messages)),
      people_(std::move(people)),
      catalog_(std::make_shared<SearchCatalog>("Chat")) {
    // Runs in the body, when the lists and the catalogue have been constructed, as it reads the
    // first and fills the second.
    index();
}

// The order of the loops is the order of the hits: workspaces, conversations, categories,
// messages, people. The text passed last is what a query is matched against, and it can hold more
// than the hit shows, such as a person's id.
void ChatSearchProvider::index() {
    auto add = [&](const ActionAddress& address, std::string_view group, std::string title,
                   std::optional<std::string> subtitle, std::optional<std::uint32_t> icon,
                   std::string_view text) {
        SearchResult result{std::move(title),
                            std::string(group),
                            search_hit_id(address),
                            std::move(subtitle),
                            std::nullopt,
                            0,
                            icon};
        catalog_->upsert(address.resource, text, std::move(result));
    };
    for (const auto& workspace : workspaces_) {
        add(workspace_address(workspace.id), "Workspaces", workspace.name, "Workspace",
            std::nullopt, workspace.name);
    }
    for (const auto& channel : channels_) {
        const std::string ws = workspace_name_or_default(workspaces_, channel.workspace);
        std::string subtitle = ws;
        // A topic of nothing but white space adds no separator, so the subtitle is then just the
        // workspace name.
        if (!actions::trim_white_space(channel.topic).empty())
            subtitle += " \u00B7 " + channel.topic;
        add(channel_address(channel.id), "Conversations",
            std::string(channel_sign(channel)) + channel.name, std::move(subtitle),
            kConversationIcon, channel.name + " " + channel.topic + " " + ws);
    }
    for (const auto& category : categories_) {
        const std::string ws = workspace_name_or_default(workspaces_, category.workspace);
        add(category_address(category.id), "Categories", category.name,
            ws + " \u00B7 " + (category.collapsed ? "collapsed" : "expanded"), std::nullopt,
            category.name + " " + ws);
    }
    for (const auto& message : messages_) {
        const doc::Channel* channel = with_id(channels_, message.channel);
        // Title and subtitle need the channel, so a message whose channel is not in the list is
        // left out of the index. A missing author is milder: the author's id stands in for the
        // name.
        if (!channel) continue;
        const doc::Person* author = with_id(people_, message.author);
        const std::string author_name = author ? author->name : message.author;
        const std::string attachment = attachment_name(message);
        std::string title =
            first_chars(actions::trim_white_space(message.text), kMessageTitleCharacters);
        if (title.empty()) title = message.attachment ? attachment : "Attachment";
        std::string subtitle = author_name + " \u00B7 " + std::string(channel_sign(*channel)) +
                               channel->name + " \u00B7 " +
                               workspace_name_or_default(workspaces_, channel->workspace);
        add(message_address(message.id), "Messages", std::move(title), std::move(subtitle),
            kConversationIcon, author_name + " " + message.text + " " + attachment);
    }
    for (const auto& person : people_) {
        add(person_address(person.id), "People", person.name, person.agent ? "Agent" : "Person",
            std::nullopt, person.name + " " + person.id);
    }
}

std::vector<SearchResult> ChatSearchProvider::search_limited(std::string_view query,
                                                             std::size_t limit) const {
    // The limit is capped at kSearchLimit, which is also the page size. One page therefore holds
    // the whole answer and the cursor can be dropped.
    return query_page(query, 0, kSearchLimit, std::min(limit, kSearchLimit)).hits;
}

SearchPage ChatSearchProvider::query_page(std::string_view query, std::size_t start,
                                          std::size_t page_size, std::size_t limit) const {
    // The local copy of the shared pointer keeps the catalogue alive for the length of the query.
    auto catalog = catalog_;
    return catalog->query_page(query, start, page_size, limit);
}

// The prefix of the resource picks the list, and the rest is the id. An unknown prefix, an id that
// is not in the list or an action other than "open" gives none.
std::optional<Resource> ChatSearchProvider::resource_for(const ActionAddress& address) const {
    using model::ChatOperation;
    auto resolved = [&](const ActionAddress& expected, std::string kind, std::string label,
                        std::string action_label,
                        ChatOperation operation) -> std::optional<Resource> {
        // The expected address is rebuilt from the same id, so the resources already agree and
        // this comparison is what turns away a different action.
        if (address != expected) return std::nullopt;
        return Resource(address.resource, std::move(kind), std::move(label))
            .with_action(actions::chat_operation_spec("open", std::move(action_label), operation));
    };
    auto rest_after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        std::string_view text = address.resource;
        if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
        return text.substr(prefix.size());
    };
    if (auto id = rest_after("chat.workspace:")) {
        const auto* workspace = with_id(workspaces_, *id);
        if (!workspace) return std::nullopt;
        return resolved(workspace_address(*id), "chat.workspace", workspace->name, "Open workspace",
                        {ChatOperation::OpenWorkspace{workspace->id}});
    }
    if (auto id = rest_after("chat.channel:")) {
        const auto* channel = with_id(channels_, *id);
        if (!channel) return std::nullopt;
        return resolved(channel_address(*id), "chat.channel",
                        std::string(channel_sign(*channel)) + " " + channel->name,
                        "Open conversation",
                        {ChatOperation::OpenChannel{channel->workspace, channel->id}});
    }
    if (auto id = rest_after("chat.category:")) {
        const auto* category = with_id(categories_, *id);
        if (!category) return std::nullopt;
        return resolved(category_address(*id), "chat.category", category->name, "Open category",
                        {ChatOperation::OpenCategory{category->workspace, category->id}});
    }
    if (auto id = rest_after("chat.person:")) {
        const auto* person = with_id(people_, *id);
        if (!person) return std::nullopt;
        return resolved(person_address(*id), "chat.person", person->name, "Open person",
                        {ChatOperation::OpenPerson{person->id}});
    }
    if (auto id = rest_after("chat.message:")) {
        const auto* message = with_id(messages_, *id);
        if (!message) return std::nullopt;
        const auto* channel = with_id(channels_, message->channel);
        // The workspace must be in the list too, since revealing a message names workspace,
        // channel and message together.
        if (!channel || !with_id(workspaces_, channel->workspace)) return std::nullopt;
        return resolved(message_address(*id), "chat.message", message->text, "Reveal message",
                        {ChatOperation::RevealMessage{channel->workspace, channel->id, message->id,
                                                      message->parent}});
    }
    return std::nullopt;
}

std::string search_hit_id(const ActionAddress& address) {
    return std::string(kHitPrefix) + address.encode();
}

ActionAddress workspace_address(std::string_view id) {
    return open_address("chat.workspace", id);
}
ActionAddress channel_address(std::string_view id) {
    return open_address("chat.channel", id);
}
ActionAddress category_address(std::string_view id) {
    return open_address("chat.category", id);
}
ActionAddress message_address(std::string_view id) {
    return open_address("chat.message", id);
}
ActionAddress person_address(std::string_view id) {
    return open_address("chat.person", id);
}

std::string workspace_name_or_default(const std::vector<doc::Workspace>& workspaces,
                                      std::string_view id) {
    // Falls back to the plain word "Workspace" for an unknown id, so subtitles are not left with a
    // gap.
    const auto* workspace = with_id(workspaces, id);
    return workspace ? workspace->name : "Workspace";
}

std::vector<std::shared_ptr<ChatSearchProvider>> ChatApp::search_providers() const {
    // The provider gets copies of the document's lists, so it is a snapshot: later changes show up
    // only in a provider built after them.
    return {std::make_shared<ChatSearchProvider>(categories, channels, workspaces, all_messages(),
                                                 users)};
}

}  // namespace app
