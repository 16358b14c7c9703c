#pragma once
// The runtime's search catalogue: documents with a key, a searchable text, a time and the hit
// they show, kept in an SQLite full-text index (in a file of the data directory, or in memory).
// Texts are folded (full case folding, compatibility forms, accents removed) before indexing,
// every word of a query matches as a prefix, and hits come by relevance, then newest first.
//
// Writes are handed over in batches and applied in order on the catalogue's own thread, so the
// UI thread never waits on the index; queries read on the caller's thread beside it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "pelk_actions/door.hpp"

namespace pelk_ui::search {

// One hit as a provider shows it.
struct SearchResult {
    std::string title;
    std::string group;
    std::string id;  // "\x01action\x1f" + an encoded action address
    std::optional<std::string> subtitle;
    std::optional<std::string> detail;
    std::uint32_t score = 0;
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

struct SearchEntry {
    std::string key;        // the resource address that result.id names
    std::string scope;      // entries that are pruned together (the provider's choice)
    std::string text;       // searched after folding
    std::int64_t time = 0;  // among equally relevant hits the greater comes first
    SearchResult result;
    std::string payload;  // kept, not searched: what the provider needs to resolve the hit
    bool operator==(const SearchEntry&) const = default;
};

// A scope whose entries go, except those whose keys are listed.
struct SearchPrune {
    std::string scope;
    std::vector<std::string> keep;
};

// Changes applied together, in this order: a rebuild begins (the stored stamp is cleared and
// every entry present becomes stale), upserts, removals, prunes, then a rebuild finishes
// (entries still stale go) and the stamp is stored.
struct SearchBatch {
    bool begin_rebuild = false;
    std::vector<SearchEntry> upserts;
    std::vector<std::string> removals;
    std::vector<SearchPrune> prunes;
    bool finish_rebuild = false;
    // Names the source state the catalogue now reflects (the provider's text, opaque here).
    std::optional<std::string> stamp;
};

// The action address a hit id names; nothing for an id that is not an action's.
std::optional<pelk_actions::door::ActionAddress> hit_address(std::string_view id);
// The resource address a hit id names; nothing for an id that is not an action's.
std::optional<std::string> hit_resource(std::string_view id);

// What is indexed and matched: NFKC with full case folding (ß is ss), then without accents.
std::string fold_for_search(std::string_view text);
// The words of a folded text as the index splits them (letters, digits, marks).
std::vector<std::string> search_words(std::string_view folded);

class SearchCatalog {
  public:
    // A catalogue kept in `path`: created when missing; a file that is not a readable catalogue
    // of this version is replaced by an empty one. `on_applied` runs on the catalogue's thread
    // after each applied batch (a loop that sleeps wakes on it).
    static base::Result<std::shared_ptr<SearchCatalog>> open(std::string name,
                                                             const std::filesystem::path& path,
                                                             std::function<void()> on_applied = {});
    // An existing catalogue file, read only: no batch is accepted and nothing is written or
    // created beside it. A writer that opens the file afterwards may make later queries miss.
    static base::Result<std::shared_ptr<SearchCatalog>> open_read_only(
        std::string name, const std::filesystem::path& path);
    // In memory. At once applies each batch on the submitting thread (tests, a one-off index);
    // in the background a worker does, as for a file, so that filling it never holds a frame.
    enum class Applying { AtOnce, InBackground };
    static std::shared_ptr<SearchCatalog> in_memory(std::string name,
                                                    std::function<void()> on_applied = {},
                                                    Applying applying = Applying::AtOnce);

    ~SearchCatalog();
    SearchCatalog(const SearchCatalog&) = delete;
    SearchCatalog& operator=(const SearchCatalog&) = delete;

    const std::string& name() const;
    // Opened with open_read_only: every batch is refused.
    bool read_only() const;
    // The stamp of the last applied batch that stored one; none in a new, damaged or
    // rebuilding catalogue.
    std::optional<std::string> stamp() const;
    SearchStats stats() const;
    bool cursor_is_current(const SearchCursor& cursor) const;

    // Hands a batch to the catalogue's thread.
    void submit(SearchBatch batch);
    // Applies one entry at once, on the caller's thread: false (and nothing changes) when the
    // key is empty or is not the address that the result's id names. An entry equal in key,
    // folded text, time and result to the stored one changes nothing.
    bool upsert(SearchEntry entry);
    // Until every submitted batch is applied.
    void wait_idle();
    // Batches submitted and not yet applied.
    std::size_t pending() const;

    // The payload stored with a key; nothing for an unknown key.
    std::optional<std::string> payload(std::string_view key) const;

    // Hits from `start`, at most `page_size` of them and none past the `limit`th.
    SearchPage query_page(std::string_view query, std::size_t start, std::size_t page_size,
                          std::size_t limit) const;

    struct State;

  private:
    explicit SearchCatalog(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pelk_ui::search
