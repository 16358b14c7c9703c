#pragma once
// The "Chat" search provider: a snapshot of the app object's lists indexed once, answering the
// runtime's global search with hits that carry the address of an "open" action, and resolving
// such an address to a resource whose action navigates the chat.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/records.hpp"
#include "pelk_actions/door.hpp"
#include "pelk_actions/resource.hpp"

namespace app {

// One search hit.
struct SearchResult {
    std::string title;
    std::string group;
    std::string id;  // "\x01action\x1f" + the encoded action address
    std::optional<std::string> subtitle;
    std::optional<std::string> detail;  // never set by the chat
    std::uint32_t score = 0;            // always 0 here
    std::optional<std::uint32_t> icon;
    bool operator==(const SearchResult&) const = default;
};

struct SearchStats {
    std::size_t entries = 0;
    std::uint64_t revision = 0;  // grows with every change to the index
    bool operator==(const SearchStats&) const = default;
};

// Where a further page starts, valid while the catalogue's revision is unchanged.
struct SearchCursor {
    std::uint64_t revision = 0;
    std::size_t start = 0;
    bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
    std::vector<SearchResult> hits;
    std::optional<SearchCursor> next;
    bool operator==(const SearchPage&) const = default;
};

// A small keyed index. A query matches an entry when every white-space-separated word of it
// occurs in the entry's search text, ignoring ASCII case; hits come in insertion order.
class SearchCatalog {
  public:
    explicit SearchCatalog(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    // False (and nothing changes) when the key is empty or is not the resource address that
    // the result's id names.
    bool upsert(const std::string& key, std::string_view search_text, SearchResult result);
    SearchStats stats() const { return {entries_.size(), revision_}; }
    bool cursor_is_current(const SearchCursor& cursor) const {
        return cursor.revision == revision_;
    }
    SearchPage query_page(std::string_view query, std::size_t start, std::size_t page_size,
                          std::size_t limit) const;

  private:
    struct Entry {
        std::string key;
        std::string text;  // normalised
        SearchResult result;
    };
    std::string name_;
    std::vector<Entry> entries_;
    std::uint64_t revision_ = 0;
};

inline constexpr std::size_t kSearchLimit = 256;
inline constexpr std::uint32_t kConversationIcon = 83;

class ChatSearchProvider {
  public:
    ChatSearchProvider(std::vector<doc::Category> categories, std::vector<doc::Channel> channels,
                       std::vector<doc::Workspace> workspaces, std::vector<doc::Message> messages,
                       std::vector<doc::Person> people);

    std::optional<std::string> preferred_scope() const { return std::nullopt; }
    std::string_view name() const { return "Chat"; }
    SearchStats stats() const { return catalog_->stats(); }
    bool cursor_is_current(const SearchCursor& cursor) const {
        return catalog_->cursor_is_current(cursor);
    }
    std::vector<SearchResult> search(std::string_view query) const {
        return search_limited(query, kSearchLimit);
    }
    // The first page only, at most 256 hits.
    std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const;
    SearchPage query_page(std::string_view query, std::size_t start, std::size_t page_size,
                          std::size_t limit) const;
    std::optional<pelk_actions::resource::Resource> resource_for(
        const pelk_actions::door::ActionAddress& address) const;

  private:
    void index();

    std::vector<doc::Category> categories_;
    std::vector<doc::Channel> channels_;
    std::vector<doc::Workspace> workspaces_;
    std::vector<doc::Message> messages_;
    std::vector<doc::Person> people_;
    std::shared_ptr<SearchCatalog> catalog_;
};

// A hit's id for an action address.
std::string search_hit_id(const pelk_actions::door::ActionAddress& address);
// The "open" action of each resource address.
pelk_actions::door::ActionAddress workspace_address(std::string_view id);
pelk_actions::door::ActionAddress channel_address(std::string_view id);
pelk_actions::door::ActionAddress category_address(std::string_view id);
pelk_actions::door::ActionAddress message_address(std::string_view id);
pelk_actions::door::ActionAddress person_address(std::string_view id);
// The workspace's name, or "Workspace" when none has the id.
std::string workspace_name_or_default(const std::vector<doc::Workspace>& workspaces,
                                      std::string_view id);
// "# name" / "🔊 name", the trimmed name or "channel" (app/resources.cpp).
std::string channel_label(const doc::Channel& channel);

}  // namespace app
