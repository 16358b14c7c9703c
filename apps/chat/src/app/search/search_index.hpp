#pragma once
// Keeps the runtime's search catalogue current with the document: the lists other than
// messages when they change, each changed channel's messages as the message cache reports
// them, and, when the catalogue does not hold this document's state (new, damaged, behind,
// or names that every message shows were changed), a refill in chunks over several frames.

#include <cstddef>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/search/search.hpp"
#include "crdt/document.hpp"
#include "doc/message_cache.hpp"

namespace app {

// A document state's name as the catalogue stores it: its heads.
std::string search_stamp(crdt::Document& doc);

class ChatSearchIndex {
  public:
    struct Lists {
        const std::vector<doc::Category>& categories;
        const std::vector<doc::Channel>& channels;
        const std::vector<doc::Workspace>& workspaces;
        const std::vector<doc::Person>& people;
        // Every channel's messages: the cache, and the open channel's lent list.
        const doc::MessageCache& cache;
        std::string_view lent_channel;
        const std::vector<doc::Message>& lent;
    };

    void attach(std::shared_ptr<SearchCatalog> catalog);
    // A catalogue still being opened on another thread: nothing is noted or refilled until it
    // is attached, at the first upkeep after it is ready.
    void attach_later(std::future<std::shared_ptr<SearchCatalog>> opening);
    const std::shared_ptr<SearchCatalog>& catalog() const { return catalog_; }

    // After the lists were read: notes what changed for the next flush. The first call after
    // a catalogue is attached (this or flush) decides whether it must be refilled.
    void note_read(crdt::Document& doc, const Lists& lists,
                   const std::map<std::string, doc::ListChange, std::less<>>& changes);
    // At the end of a frame's upkeep: hands over what was noted, continues a refill, and
    // stamps the catalogue with the document's state when it is complete.
    void flush(crdt::Document& doc, const Lists& lists);
    bool refilling() const { return refill_.has_value(); }

  private:
    struct Refill {
        std::vector<std::string> channels;
        std::size_t channel = 0;
        std::size_t message = 0;
        bool begun = false;
    };
    struct NamesShown {
        std::vector<std::tuple<std::string, std::string, bool, std::string>> channels;
        std::vector<std::pair<std::string, std::string>> workspaces;
        std::vector<std::pair<std::string, std::string>> people;
        bool operator==(const NamesShown&) const = default;
    };
    static NamesShown names_shown(const Lists& lists);
    void note_lists(const Lists& lists);
    // Whether the catalogue holds the document's state, the first time it is asked.
    bool decide(crdt::Document& doc, const Lists& lists);
    void start_refill(const Lists& lists);
    void leave_read_only();
    // Attaches the catalogue being opened once it is ready; whether it still is being opened.
    bool still_opening();

    std::shared_ptr<SearchCatalog> catalog_;
    std::optional<std::future<std::shared_ptr<SearchCatalog>>> opening_;
    bool decided_ = false;
    std::optional<Refill> refill_;
    pelk_ui::search::SearchBatch pending_;
    std::vector<SearchEntry> last_lists_;
    std::optional<NamesShown> last_names_;
    std::string last_stamp_;
    // The document state last flushed: an unchanged document needs no new stamp.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> flushed_state_;
};

}  // namespace app
