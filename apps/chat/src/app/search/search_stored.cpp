// Search over a stored document without a running chat: the catalogue file when it holds the
// document's state, else a one-off index in memory.

#include "app/search/search.hpp"
#include "app/search/search_index.hpp"
#include "doc/readers.hpp"

namespace app {

// The four lists are read first because both ways of answering need them. A catalogue whose stamp
// equals the document's heads then answers without a single message being read; otherwise the
// messages of each listed channel are gathered into one vector, and a provider built over them
// serves this one query.
std::vector<SearchResult> search_stored_document(
    crdt::Document& doc, std::string_view query,
    const std::optional<std::filesystem::path>& catalog_file) {
    auto categories = doc::read_categories(doc);
    auto channels = doc::read_channels(doc);
    auto workspaces = doc::read_workspaces(doc);
    auto people = doc::read_people(doc);
    if (catalog_file) {
        auto catalog = SearchCatalog::open_read_only("Chat", *catalog_file);
        // A file that failed to open and one stamped with other heads end alike: control falls
        // through to the reading below and the caller gets no error. The lists are still whole
        // there, as they are moved from only in the branch that returns.
        if (catalog.ok() && (*catalog)->stamp() == search_stamp(doc)) {
            ChatSearchProvider provider(std::move(categories), std::move(channels),
                                        std::move(workspaces), std::move(people),
                                        std::move(catalog).value());
            return provider.search(query);
        }
    }
    std::vector<doc::Message> messages;
    for (const auto& channel : channels) {
        auto read = doc::read_messages(doc, channel.id);
        messages.insert(messages.end(), std::make_move_iterator(read.begin()),
                        std::make_move_iterator(read.end()));
    }
    ChatSearchProvider provider(std::move(categories), std::move(channels), std::move(workspaces),
                                std::move(messages), std::move(people));
    return provider.search(query);
}

}  // namespace app
