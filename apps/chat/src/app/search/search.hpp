#pragma once
// The "Chat" search provider: the runtime's search catalogue filled with the chat's workspaces,
// conversations, categories, messages and people, answering the global search with hits that
// carry the address of an "open" action, and resolving such an address to a resource whose
// action navigates the chat.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crdt/document.hpp"
#include "doc/records.hpp"
#include "pelk_actions/door.hpp"
#include "pelk_actions/resource.hpp"
#include "pelk_ui/search.hpp"
#include "pelk_ui/search_provider.hpp"

namespace app {

using pelk_ui::search::SearchCatalog;
using pelk_ui::search::SearchCursor;
using pelk_ui::search::SearchEntry;
using pelk_ui::search::SearchPage;
using pelk_ui::search::SearchResult;
using pelk_ui::search::SearchStats;

inline constexpr std::size_t kSearchLimit = 256;
inline constexpr std::uint32_t kConversationIcon = 83;

// The catalogue entries of the lists other than messages, in the provider's group order.
std::vector<SearchEntry> list_entries(const std::vector<doc::Category>& categories,
                                      const std::vector<doc::Channel>& channels,
                                      const std::vector<doc::Workspace>& workspaces,
                                      const std::vector<doc::Person>& people);

// What a message's entry is made from: its channel, that channel's workspace name and the
// names of the people, looked up by id.
class MessageEntryNames {
  public:
    MessageEntryNames(const std::vector<doc::Channel>& channels,
                      const std::vector<doc::Workspace>& workspaces,
                      const std::vector<doc::Person>& people);
    // Nothing for a message whose channel is not among the channels.
    std::optional<SearchEntry> entry(const doc::Message& message) const;

  private:
    struct Place {
        const doc::Channel* channel;
        std::string workspace;
    };
    std::unordered_map<std::string_view, Place> channels_;
    std::unordered_map<std::string_view, std::string_view> names_;
};

// The scope of a channel's message entries in the catalogue.
std::string message_scope(std::string_view channel);
inline constexpr std::string_view kListScope = "lists";

class ChatSearchProvider final : public pelk_ui::search::SearchProvider {
  public:
    // A provider over its own in-memory catalogue, filled from the lists.
    ChatSearchProvider(std::vector<doc::Category> categories, std::vector<doc::Channel> channels,
                       std::vector<doc::Workspace> workspaces, std::vector<doc::Message> messages,
                       std::vector<doc::Person> people);
    // A provider over a catalogue that the app keeps current.
    ChatSearchProvider(std::vector<doc::Category> categories, std::vector<doc::Channel> channels,
                       std::vector<doc::Workspace> workspaces, std::vector<doc::Person> people,
                       std::shared_ptr<SearchCatalog> catalog);

    std::optional<std::string> preferred_scope() const override { return std::nullopt; }
    std::string_view name() const override { return "Chat"; }
    SearchStats stats() const override { return catalog()->stats(); }
    bool cursor_is_current(const SearchCursor& cursor) const override {
        return catalog()->cursor_is_current(cursor);
    }
    std::vector<SearchResult> search(std::string_view query) const override {
        return search_limited(query, kSearchLimit);
    }
    // The first page only, at most 256 hits.
    std::vector<SearchResult> search_limited(std::string_view query,
                                             std::size_t limit) const override;
    SearchPage query_page(std::string_view query, std::size_t start, std::size_t page_size,
                          std::size_t limit) const override;
    std::optional<pelk_actions::resource::Resource> resource_for(
        const pelk_actions::door::ActionAddress& address) const override;

  private:
    std::shared_ptr<SearchCatalog> catalog() const { return catalog_; }

    std::vector<doc::Category> categories_;
    std::vector<doc::Channel> channels_;
    std::vector<doc::Workspace> workspaces_;
    std::vector<doc::Person> people_;
    std::shared_ptr<SearchCatalog> catalog_;
};

// The hits of a stored document for a query: from the catalogue file beside it when that is
// current, else from an index made in memory for this one query. Writes nothing.
std::vector<SearchResult> search_stored_document(
    crdt::Document& doc, std::string_view query,
    const std::optional<std::filesystem::path>& catalog_file);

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
// "# name" / "🔊 name", the trimmed name or "channel" (app/runtime/resources.cpp).
std::string channel_label(const doc::Channel& channel);

}  // namespace app
