// The search catalogue: folding and matching, ranking, pages, the upkeep of batches, and a
// catalogue file that is missing or damaged.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "pelk_actions/door.hpp"
#include "pelk_ui/search.hpp"

namespace pelk_ui::search {
namespace {

// Gives a test a directory of its own and deletes it with everything inside. Declare it before any
// catalogue opened in it: locals are destroyed in reverse order, so the catalogue closes its files
// before they are removed.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the generated name over the X's in place, so the template has to be a
        // writable string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "search-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Builds an id the way hit_address takes it apart: the same prefix bytes, then an encoded address.
// The catalogue refuses an entry whose id does not match its key, so the tests' entries need a
// real one.
std::string hit_id(const std::string& key) {
    return std::string(
               "\x01"
               "action"
               "\x1f") +
           pelk_actions::door::ActionAddress{key, "open"}.encode();
}

// Makes an entry whose key is also its result's title and the source of its id, which lets
// titles() be compared with lists of keys. An empty scope and time 0 serve tests that look at
// neither.
SearchEntry entry(std::string key, std::string text, std::int64_t time = 0,
                  std::string scope = "") {
    // The result copies the key, so it has to be built before the key is moved into the returned
    // entry.
    SearchResult result{key, "Messages", hit_id(key), std::nullopt, std::nullopt, 0, std::nullopt};
    return {std::move(key), std::move(scope), std::move(text), time, std::move(result), ""};
}

// Returns the hits in the order the catalogue ranked them. Both the page size and the limit are
// 50, so a test with more matches than that would see a cut list.
std::vector<std::string> titles(const SearchCatalog& catalog, std::string_view query) {
    std::vector<std::string> out;
    for (const auto& hit : catalog.query_page(query, 0, 50, 50).hits) out.push_back(hit.title);
    return out;
}

TEST(search_Fold, FoldsCaseCompatibilityFormsAndAccents) {
    struct Row {
        std::string text;
        std::string folded;
    };
    // The rows cover different steps of folding: ß grows into two letters, the ligature and the
    // full-width letters are compatibility forms, and a capital sigma at the end of a word becomes
    // σ, not the final form ς. The naïve row has one accent built into its letter and one as a
    // separate mark; both go.
    const std::vector<Row> rows = {
        {"CAFÉ", "cafe"},
        {"Émile", "emile"},
        {"Straße", "strasse"},
        {"ﬁle", "file"},
        {"ＡＢＣ", "abc"},
        {"Ångström", "angstrom"},
        {"İstanbul", "istanbul"},
        {"ΣΊΣΥΦΟΣ", "σισυφοσ"},
        {"naïve e\u0301", "naive e"},
        {"日本語 テスト", "日本語 テスト"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(fold_for_search(row.text), row.folded);
    }
}

TEST(search_Catalog, FindsFoldedTextsByPrefixesOfEveryWord) {
    auto catalog = SearchCatalog::in_memory("Test");
    for (auto [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"k:emile", "Émile joined"},
             {"k:cafe", "Meet at the Café Noir"},
             {"k:strasse", "Hauptstraße 5"},
             {"k:strasse2", "Hauptstrasse 7"},
             {"k:notes", "transport-notes.pdf from u_nora"},
             {"k:tokyo", "東京 meeting"},
         }) {
        ASSERT_TRUE(catalog->upsert(entry(key, text)));
    }
    struct Row {
        std::string query;
        std::vector<std::string> keys;  // in any order
    };
    // A query matches when each of its words begins some word of the text, in any order: "noir
    // cafe" finds the café, "cafe tea" does not because nothing there begins with tea, and "oir"
    // does not because it sits inside a word. Blanks and bare punctuation hold no words and find
    // nothing, rather than everything or a query syntax error.
    const std::vector<Row> rows = {
        {"émile", {"k:emile"}},
        {"EMILE", {"k:emile"}},
        {"CAFÉ", {"k:cafe"}},
        {"café", {"k:cafe"}},
        {"cafe", {"k:cafe"}},
        {"Caf", {"k:cafe"}},
        {"hauptstraße", {"k:strasse", "k:strasse2"}},
        {"hauptstrasse", {"k:strasse", "k:strasse2"}},
        {"cafe noir", {"k:cafe"}},
        {"noir cafe", {"k:cafe"}},
        {"cafe tea", {}},
        {"transport-notes", {"k:notes"}},
        {"u_nora", {"k:notes"}},
        {"東京", {"k:tokyo"}},
        {"oir", {}},
        {"  ", {}},
        {"\"*)(", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        auto found = titles(*catalog, row.query);
        // The rows say nothing about rank, so the hits are sorted to compare as sets; keys in a
        // row must be listed in sorted order.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, row.keys);
    }
}

TEST(search_Catalog, RanksByRelevanceThenNewestFirst) {
    auto catalog = SearchCatalog::in_memory("Test");
    // Texts without the word, so that the word tells entries apart.
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(catalog->upsert(entry("k:other" + std::to_string(i), "other text", i)));
    }
    ASSERT_TRUE(catalog->upsert(entry("k:old", "lunch plans", 100)));
    ASSERT_TRUE(catalog->upsert(entry("k:new", "lunch plans", 300)));
    ASSERT_TRUE(catalog->upsert(entry("k:middle", "lunch plans", 200)));
    ASSERT_TRUE(catalog->upsert(
        entry("k:long",
              "so many words before we finally get to talk about lunch and then more words "
              "about other things entirely, far too many to be the one looked for",
              400)));
    // The three equal texts tie on relevance and fall back to time: 300, 200, 100. The long text
    // has the latest time, 400, yet comes last, which shows that time decides only between equally
    // relevant entries.
    EXPECT_EQ(titles(*catalog, "lunch"),
              (std::vector<std::string>{"k:new", "k:middle", "k:old", "k:long"}));
}

TEST(search_Catalog, PagesStopAtTheLimit) {
    auto catalog = SearchCatalog::in_memory("Test");
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(catalog->upsert(entry("k:" + std::to_string(i), "needle", i)));
    }
    // The arguments are the query, the start, the page size and the limit on hits over all pages.
    // With 30 matches and a limit of 25, the page from 0 holds 10 and points on to 10.
    auto first = catalog->query_page("needle", 0, 10, 25);
    EXPECT_EQ(first.hits.size(), 10u);
    ASSERT_TRUE(first.next);
    EXPECT_EQ(first.next->start, 10u);
    EXPECT_TRUE(catalog->cursor_is_current(*first.next));
    // Starting at 20, the limit leaves room for 5 hits of the 10 asked for. There is no next page
    // although five more entries match.
    auto last = catalog->query_page("needle", 20, 10, 25);
    EXPECT_EQ(last.hits.size(), 5u);
    EXPECT_FALSE(last.next);
    // Any change to the entries could shift the ranks that a cursor counts from, so a cursor taken
    // before this upsert must no longer be current.
    ASSERT_TRUE(catalog->upsert(entry("k:more", "needle")));
    EXPECT_FALSE(catalog->cursor_is_current(*first.next));
}

// Either way of applying keeps the same catalogue; in the background a worker applies and
// says so, never the submitting thread.
TEST(search_Catalog, BatchesEditRemovePruneAndRebuild) {
    for (auto applying : {SearchCatalog::Applying::AtOnce, SearchCatalog::Applying::InBackground}) {
        const bool background = applying == SearchCatalog::Applying::InBackground;
        SCOPED_TRACE(background ? "in the background" : "at once");
        // The callback may run on the worker thread, so the set is guarded. Both are declared
        // before the catalogue and so outlive it, as the callback refers to them.
        std::mutex m;
        std::set<std::thread::id> appliers;
        auto catalog = SearchCatalog::in_memory(
            "Test",
            [&] {
                std::lock_guard lock(m);
                appliers.insert(std::this_thread::get_id());
            },
            applying);
        // A batch lists, in order: whether a rebuild begins, entries to upsert, keys to remove,
        // scopes to prune with the keys to keep in each, whether the rebuild ends, and the stamp.
        catalog->submit({false,
                         {entry("k:a", "alpha", 1, "c1"), entry("k:b", "bravo", 2, "c1"),
                          entry("k:c", "charlie", 3, "c2")},
                         {},
                         {},
                         false,
                         "s1"});
        // In the background, submit can return before the batch is applied, so each check has to
        // wait first.
        catalog->wait_idle();
        EXPECT_EQ(catalog->stats().entries, 3u);
        EXPECT_EQ(catalog->stamp(), std::optional<std::string>("s1"));

        // An edited text is found by its new words only; a removed or pruned entry not at all.
        SearchEntry amended = entry("k:a", "amended", 1, "c1");
        amended.payload = "channel c1";
        catalog->submit({false, {amended}, {"k:c"}, {}, false, "s2"});
        catalog->wait_idle();
        EXPECT_EQ(catalog->payload("k:a"), std::optional<std::string>("channel c1"));
        EXPECT_EQ(catalog->payload("k:c"), std::nullopt);
        EXPECT_TRUE(titles(*catalog, "alpha").empty());
        EXPECT_EQ(titles(*catalog, "amended"), (std::vector<std::string>{"k:a"}));
        EXPECT_TRUE(titles(*catalog, "charlie").empty());
        // Pruning scope c1 down to k:b drops k:a, the other entry in that scope, and leaves one
        // entry in the catalogue.
        catalog->submit({false, {}, {}, {{"c1", {"k:b"}}}, false, std::nullopt});
        catalog->wait_idle();
        EXPECT_TRUE(titles(*catalog, "amended").empty());
        EXPECT_EQ(titles(*catalog, "bravo"), (std::vector<std::string>{"k:b"}));
        EXPECT_EQ(catalog->stats().entries, 1u);

        // A rebuild keeps what it upserted again and drops the rest at its end.
        catalog->submit({true, {entry("k:d", "delta")}, {}, {}, false, std::nullopt});
        catalog->wait_idle();
        EXPECT_EQ(catalog->stamp(), std::nullopt);
        EXPECT_EQ(titles(*catalog, "bravo"), (std::vector<std::string>{"k:b"}));
        catalog->submit({false, {entry("k:e", "echo")}, {}, {}, true, "s3"});
        catalog->wait_idle();
        EXPECT_TRUE(titles(*catalog, "bravo").empty());
        EXPECT_EQ(titles(*catalog, "delta"), (std::vector<std::string>{"k:d"}));
        EXPECT_EQ(titles(*catalog, "echo"), (std::vector<std::string>{"k:e"}));
        EXPECT_EQ(catalog->stamp(), std::optional<std::string>("s3"));
        std::lock_guard lock(m);
        // The callback ran for several batches, yet a single thread may have made the calls: this
        // one when applying at once, another one in the background.
        ASSERT_EQ(appliers.size(), 1u);
        EXPECT_EQ(*appliers.begin() == std::this_thread::get_id(), !background);
    }
}

TEST(search_Catalog, RefusesMismatchedKeysAndSkipsUnchangedEntries) {
    auto catalog = SearchCatalog::in_memory("Test");
    EXPECT_FALSE(catalog->upsert(entry("", "one")));
    // The id is built from k:1, so changing the key alone makes the two disagree. Setting the id
    // to the bare key below does not help, since it lacks the prefix and encoding that hit_address
    // needs.
    SearchEntry stray = entry("k:1", "one");
    stray.key = "k:2";
    EXPECT_FALSE(catalog->upsert(stray));
    stray.result.id = "k:2";
    EXPECT_FALSE(catalog->upsert(stray));
    EXPECT_EQ(catalog->stats().entries, 0u);
    ASSERT_TRUE(catalog->upsert(entry("k:1", "One")));
    // The revision shows whether an upsert wrote anything. One and ONE both fold to one, so it
    // stays; uno replaces the text under the same key, so it rises while the count stays at 1.
    const auto revision = catalog->stats().revision;
    ASSERT_TRUE(catalog->upsert(entry("k:1", "ONE")));
    EXPECT_EQ(catalog->stats().revision, revision) << "the same folded text changes nothing";
    ASSERT_TRUE(catalog->upsert(entry("k:1", "uno")));
    EXPECT_GT(catalog->stats().revision, revision);
    EXPECT_EQ(catalog->stats().entries, 1u);
}

// Message texts are in the catalogue: no one but its owner may read it or its side files,
// whether it is new or was left readable by others.
TEST(search_Catalog, FileAndItsSideFilesAreReadableByTheOwnerOnly) {
    TempDir dir;
    const auto path = dir.path / "search.sqlite";
    // The empty suffix stands for the database file itself. A missing side file fails the check
    // too, so this has to run while a catalogue is open: SQLite normally removes the log and index
    // files when the last connection closes.
    auto expect_private = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(suffix);
            struct stat st {};
            ASSERT_EQ(::stat((path.string() + suffix).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    };
    auto first = SearchCatalog::open("Test", path);
    ASSERT_TRUE(first.ok()) << first.message();
    (*first)->submit({false, {entry("k:a", "alpha")}, {}, {}, false, "s1"});
    (*first)->wait_idle();
    {
        SCOPED_TRACE("new");
        expect_private();
    }
    // Loosens all three files while the first catalogue still holds them open, so the second open
    // meets existing side files that it has to narrow.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::permissions(path.string() + suffix, std::filesystem::perms(0644));
    auto second = SearchCatalog::open("Test", path);
    ASSERT_TRUE(second.ok()) << second.message();
    SCOPED_TRACE("left readable by others");
    expect_private();
}

TEST(search_Catalog, FileKeepsEntriesAndStartsAgainWhenMissingOrDamaged) {
    TempDir dir;
    const auto path = dir.path / "search.sqlite";
    {
        // The inner block closes the catalogue before the next one opens, so what is found there
        // was read from the file.
        auto catalog = SearchCatalog::open("Test", path);
        ASSERT_TRUE(catalog.ok()) << catalog.message();
        (*catalog)->submit({false, {entry("k:a", "alpha")}, {}, {}, false, "s1"});
        (*catalog)->wait_idle();
    }
    {
        auto catalog = SearchCatalog::open("Test", path);
        ASSERT_TRUE(catalog.ok()) << catalog.message();
        EXPECT_EQ((*catalog)->stamp(), std::optional<std::string>("s1"));
        EXPECT_EQ(titles(**catalog, "alph"), (std::vector<std::string>{"k:a"}));
        // The reader opens while the writing catalogue is still open, so the two must be able to
        // share the file.
        auto reader = SearchCatalog::open_read_only("Test", path);
        ASSERT_TRUE(reader.ok()) << reader.message();
        EXPECT_EQ(titles(**reader, "alpha"), (std::vector<std::string>{"k:a"}));
    }
    struct Row {
        std::string name;
        std::function<void()> harm;
    };
    // The rows run in order on the same path: each harms the file that the step before left
    // filled. The 8192 bytes of x replace the whole file, header included, so SQLite cannot take
    // it for a database.
    const std::vector<Row> rows = {
        {"deleted", [&] { std::filesystem::remove(path); }},
        {"overwritten with other bytes",
         [&] {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.harm();
        auto catalog = SearchCatalog::open("Test", path);
        ASSERT_TRUE(catalog.ok()) << catalog.message();
        // Opening succeeds in spite of the harm and gives an empty catalogue without a stamp. The
        // batch that follows begins and ends a rebuild in one go, which shows that the replacement
        // can be filled and searched.
        EXPECT_EQ((*catalog)->stamp(), std::nullopt) << "nothing claims to be current";
        EXPECT_EQ((*catalog)->stats().entries, 0u);
        (*catalog)->submit({true, {entry("k:a", "alpha")}, {}, {}, true, "s2"});
        (*catalog)->wait_idle();
        EXPECT_EQ(titles(**catalog, "alpha"), (std::vector<std::string>{"k:a"}));
    }
    // A read-only open does not create a missing file; it reports an error where open would start
    // an empty catalogue.
    EXPECT_FALSE(SearchCatalog::open_read_only("Test", dir.path / "absent.sqlite").ok());
}

}  // namespace
}  // namespace pelk_ui::search
