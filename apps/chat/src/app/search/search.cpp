/*
 * Builds catalogue entries from the chat's records, hands queries to the catalogue and turns the
 * address in a hit back into something that can be opened. Each entry is keyed by its resource
 * address, and a message's entry also stores a payload, because the provider keeps no list of
 * messages. Queries read the catalogue alone. Resolving reads the provider's own copies of the
 * lists and, for a message, the payload as well. Entry building and resolving therefore have to
 * agree on the address prefixes and on the payload layout.
 */
#include "app/search/search.hpp"

#include <algorithm>
#include <climits>
#include <variant>

#include "actions/action_specs.hpp"
#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "base/utf8.hpp"

namespace app {
namespace {

using pelk_actions::door::ActionAddress;
using pelk_actions::resource::Resource;

// Counted in code points, not bytes, so a cut title never ends inside a UTF-8 sequence.
constexpr std::size_t kMessageTitleCharacters = 96;
// Places and people come before messages of the same relevance.
constexpr std::int64_t kPlaceTime = INT64_MAX;
// Splits the payload into channel, parent and text. The first two must not contain it; the text
// may, since parsing looks only for the first two separators.
constexpr char kPayloadSeparator = '\x1f';
// Kept as separate literals because a hex escape takes every hex digit after it: joined, the "ac"
// of "action" would become part of the \x01 escape.
constexpr std::string_view kHitPrefix =
    "\x01"
    "action"
    "\x1f";

// Gives the bare sign with no space. Hit titles join it directly to the name, while the resource
// label for a channel puts a space between.
std::string_view channel_sign(const doc::Channel& channel) {
    return channel.kind == model::ChannelKind::Voice ? "\U0001F50A" : "#";
}

// Empty when the message has no attachment. The generic lambda needs every alternative of the
// variant to have a name member of one and the same type.
std::string attachment_name(const doc::Message& message) {
    if (!message.attachment) return "";
    return std::visit([](const auto& value) { return value.name; }, message.attachment->value);
}

// Linear scan in which the first of several equal ids wins. The pointer leads into the vector, so
// it holds only while that vector is left unchanged; null means no match.
template <typename T>
const T* with_id(const std::vector<T>& items, std::string_view id) {
    for (const auto& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// Kind "chat.channel" and id "c1" give the resource "chat.channel:c1" with the action "open".
ActionAddress open_address(std::string_view kind, std::string_view id) {
    std::string resource(kind);
    resource += ':';
    resource += id;
    return {std::move(resource), "open"};
}

// A message's payload: what resolving its hit needs and the catalogue does not show.
std::string message_payload(const doc::Message& message) {
    // Channel "c1", no parent and text "hi" give "c1\x1f\x1fhi". A missing parent is written as an
    // empty field, so both separators are present in every payload.
    std::string payload = message.channel;
    payload += kPayloadSeparator;
    payload += message.parent.value_or("");
    payload += kPayloadSeparator;
    payload += message.text;
    return payload;
}

struct MessagePayload {
    std::string channel;
    std::optional<std::string> parent;
    std::string text;
};

// Reverses message_payload; fewer than two separators means no result. Everything after the second
// one is text, including further separators.
std::optional<MessagePayload> parse_payload(std::string_view payload) {
    auto first = payload.find(kPayloadSeparator);
    if (first == std::string_view::npos) return std::nullopt;
    auto second = payload.find(kPayloadSeparator, first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    MessagePayload out{std::string(payload.substr(0, first)), std::nullopt,
                       std::string(payload.substr(second + 1))};
    // For "c1\x1fm9\x1fhi", first is 2 and second is 5, so the parent is the 2 bytes from position
    // 3, "m9". With adjacent separators, second equals first + 1 and the parent stays unset.
    if (second > first + 1) out.parent = std::string(payload.substr(first + 1, second - first - 1));
    return out;
}

// Takes both the entry's key and the hit's id from one address, so the two cannot disagree. The
// initialiser is positional and has to follow the field order of SearchEntry and its result.
SearchEntry make_entry(const ActionAddress& address, std::string scope, std::string_view group,
                       std::string title, std::optional<std::string> subtitle,
                       std::optional<std::uint32_t> icon, std::string text, std::int64_t time,
                       std::string payload = {}) {
    return {address.resource,
            std::move(scope),
            std::move(text),
            time,
            {std::move(title), std::string(group), search_hit_id(address), std::move(subtitle),
             std::nullopt, 0, icon},
            std::move(payload)};
}

}  // namespace

// The prefix keeps a channel whose id happens to be "lists" out of the scope that the list entries
// use.
std::string message_scope(std::string_view channel) {
    return "channel:" + std::string(channel);
}

std::vector<SearchEntry> list_entries(const std::vector<doc::Category>& categories,
                                      const std::vector<doc::Channel>& channels,
                                      const std::vector<doc::Workspace>& workspaces,
                                      const std::vector<doc::Person>& people) {
    std::vector<SearchEntry> entries;
    const std::string scope(kListScope);
    for (const auto& workspace : workspaces) {
        entries.push_back(make_entry(workspace_address(workspace.id), scope, "Workspaces",
                                     workspace.name, "Workspace", std::nullopt, workspace.name,
                                     kPlaceTime));
    }
    for (const auto& channel : channels) {
        // A channel of an unknown workspace gets the fallback "Workspace" here, which goes into
        // its search text as well as its subtitle.
        const std::string ws = workspace_name_or_default(workspaces, channel.workspace);
        std::string subtitle = ws;
        // A topic of white space alone adds no separator. Any other topic is appended as stored,
        // giving for example "Acme · Releases".
        if (!actions::trim_white_space(channel.topic).empty())
            subtitle += " \u00B7 " + channel.topic;
        entries.push_back(make_entry(channel_address(channel.id), scope, "Conversations",
                                     std::string(channel_sign(channel)) + channel.name,
                                     std::move(subtitle), kConversationIcon,
                                     channel.name + " " + channel.topic + " " + ws, kPlaceTime));
    }
    for (const auto& category : categories) {
        const std::string ws = workspace_name_or_default(workspaces, category.workspace);
        // The collapsed or expanded state is only shown; the search text holds just the category's
        // name and its workspace's name.
        entries.push_back(
            make_entry(category_address(category.id), scope, "Categories", category.name,
                       ws + " \u00B7 " + (category.collapsed ? "collapsed" : "expanded"),
                       std::nullopt, category.name + " " + ws, kPlaceTime));
    }
    // The id is part of the search text, so a person can be found by it although the hit shows
    // only the name.
    for (const auto& person : people) {
        entries.push_back(make_entry(person_address(person.id), scope, "People", person.name,
                                     person.agent ? "Agent" : "Person", std::nullopt,
                                     person.name + " " + person.id, kPlaceTime));
    }
    return entries;
}

// The map keys, the channel pointers and the people's names all refer into the vectors passed in,
// so channels and people must outlive this object unchanged. Workspace names are copied, so that
// list may go away.
MessageEntryNames::MessageEntryNames(const std::vector<doc::Channel>& channels,
                                     const std::vector<doc::Workspace>& workspaces,
                                     const std::vector<doc::Person>& people) {
    // emplace leaves an existing key alone, so the first channel of a repeated id is kept, in line
    // with with_id.
    for (const auto& channel : channels) {
        channels_.emplace(
            channel.id, Place{&channel, workspace_name_or_default(workspaces, channel.workspace)});
    }
    // The first person of an id names it, as a search through the list would find.
    for (const auto& person : people) names_.emplace(person.id, person.name);
}

std::optional<SearchEntry> MessageEntryNames::entry(const doc::Message& message) const {
    auto place = channels_.find(message.channel);
    if (place == channels_.end()) return std::nullopt;
    const doc::Channel& channel = *place->second.channel;
    auto name = names_.find(message.author);
    // An author who is not among the people is shown and indexed by the raw author id.
    const std::string author_name(name != names_.end() ? name->second : message.author);
    const std::string attachment = attachment_name(message);
    // Trimming comes before cutting, so leading white space uses up none of the 96 code points.
    // Text that trims to nothing falls back to the attachment's name, or to "Attachment" when
    // there is none.
    std::string title =
        base::first_code_points(actions::trim_white_space(message.text), kMessageTitleCharacters);
    if (title.empty()) title = message.attachment ? attachment : "Attachment";
    std::string subtitle = author_name + " \u00B7 " + std::string(channel_sign(channel)) +
                           channel.name + " \u00B7 " + place->second.workspace;
    // The search text takes the whole message, not the shortened title, so words beyond the cut
    // are indexed too. The message's own time is passed on for ordering.
    return make_entry(message_address(message.id), message_scope(channel.id), "Messages",
                      std::move(title), std::move(subtitle), kConversationIcon,
                      author_name + " " + message.text + " " + attachment, message.ts,
                      message_payload(message));
}

ChatSearchProvider::ChatSearchProvider(std::vector<doc::Category> categories,
                                       std::vector<doc::Channel> channels,
                                       std::vector<doc::Workspace> workspaces,
                                       std::vector<doc::Message> messages,
                                       std::vector<doc::Person> people)
    : categories_(std::move(categories)),
      channels_(std::move(channels)),
      workspaces_(std::move(workspaces)),
      people_(std::move(people)),
      catalog_(SearchCatalog::in_memory("Chat")) {
    pelk_ui::search::SearchBatch batch;
    // Reads the members, since the parameters of the same names have already been moved from.
    batch.upserts = list_entries(categories_, channels_, workspaces_, people_);
    // Its views point into channels_ and people_, which stay untouched until the loop is done.
    MessageEntryNames names(channels_, workspaces_, people_);
    for (const auto& message : messages) {
        if (auto entry = names.entry(message)) batch.upserts.push_back(std::move(*entry));
    }
    // Lists and messages go in as one batch. The messages themselves are dropped after this; what
    // resolving needs of them is in the payloads.
    catalog_->submit(std::move(batch));
}

// Submits nothing: the catalogue's content is the business of whoever shares it, and the lists
// given here serve resource_for alone.
ChatSearchProvider::ChatSearchProvider(std::vector<doc::Category> categories,
                                       std::vector<doc::Channel> channels,
                                       std::vector<doc::Workspace> workspaces,
                                       std::vector<doc::Person> people,
                                       std::shared_ptr<SearchCatalog> catalog)
    : categories_(std::move(categories)),
      channels_(std::move(channels)),
      workspaces_(std::move(workspaces)),
      people_(std::move(people)),
      catalog_(std::move(catalog)) {}

std::vector<SearchResult> ChatSearchProvider::search_limited(std::string_view query,
                                                             std::size_t limit) const {
    // Caps the limit at 256: a request for 500 asks for 256, one for 10 asks for 10. The page size
    // is 256 as well, so one page can hold everything allowed.
    return query_page(query, 0, kSearchLimit, std::min(limit, kSearchLimit)).hits;
}

SearchPage ChatSearchProvider::query_page(std::string_view query, std::size_t start,
                                          std::size_t page_size, std::size_t limit) const {
    auto catalog = catalog_;  // a copy of the handle for the query, held no longer
    return catalog->query_page(query, start, page_size, limit);
}

// Picks the branch by the resource's prefix, looks the id up and builds the matching operation. An
// unknown prefix, an unknown id or an action other than "open" gives nothing.
std::optional<Resource> ChatSearchProvider::resource_for(const ActionAddress& address) const {
    using model::ChatOperation;
    // Compares the whole address with the one rebuilt from the id, which is what turns away a
    // known resource paired with another action.
    auto resolved = [&](const ActionAddress& expected, std::string kind, std::string label,
                        std::string action_label,
                        ChatOperation operation) -> std::optional<Resource> {
        if (address != expected) return std::nullopt;
        return Resource(address.resource, std::move(kind), std::move(label))
            .with_action(actions::chat_operation_spec("open", std::move(action_label), operation));
    };
    // For "chat.channel:c1" and the prefix "chat.channel:" this gives "c1", a view into the
    // address. Text shorter than the prefix just fails to match, as substr clamps the length. A
    // bare prefix gives an empty id, not nothing.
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
        // Messages are not in the provider's lists, so the payload stored under the resource
        // address stands in for the record. A missing payload and an unreadable one both end in no
        // resource.
        auto stored = catalog()->payload(address.resource);
        auto message = stored ? parse_payload(*stored) : std::nullopt;
        if (!message) return std::nullopt;
        const auto* channel = with_id(channels_, message->channel);
        // A message needs its channel and that channel's workspace in the lists, whereas a channel
        // address needs only the channel. The workspace comes from the channel record, as the
        // payload holds none.
        if (!channel || !with_id(workspaces_, channel->workspace)) return std::nullopt;
        // The label is the full message text, not the title cut to 96 code points.
        return resolved(message_address(*id), "chat.message", message->text, "Reveal message",
                        {ChatOperation::RevealMessage{channel->workspace, channel->id,
                                                      std::string(*id), message->parent}});
    }
    return std::nullopt;
}

std::string search_hit_id(const ActionAddress& address) {
    return std::string(kHitPrefix) + address.encode();
}

// The kinds given here and in the four functions below must match the prefixes tested in
// resource_for, which add the colon; a kind changed on one side only would leave its hits
// unresolvable.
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
    // The default covers a missing id only; a workspace found with an empty name returns that
    // empty name.
    const auto* workspace = with_id(workspaces, id);
    return workspace ? workspace->name : "Workspace";
}

// Each call copies the current lists into a new provider but shares the one catalogue. A hit for a
// channel added after the copy can thus be found, yet resolves to nothing until a newer provider
// is asked.
std::vector<std::shared_ptr<pelk_ui::search::SearchProvider>> ChatApp::search_providers() const {
    return {std::make_shared<ChatSearchProvider>(categories, channels, workspaces, users,
                                                 search_index.catalog())};
}

}  // namespace app
