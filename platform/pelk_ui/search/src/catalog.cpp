/*
 * Keeps searchable entries in an SQLite table with an FTS5 index beside it, and answers prefix
 * queries from them. A submitted batch goes through a queue to one worker thread, which applies it
 * as a single transaction; an in-memory catalogue without a worker applies it inside submit.
 * Queries and payload lookups use the reader connection, which for a file is separate from the
 * writer and in memory is the writer itself. State holds what the threads share: connections and
 * queue under mutexes, the entry count and revision as atomics. A factory function must fill State
 * completely before the constructor, since that may start the worker.
 */
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "pelk_ui/search.hpp"
#include "statement.hpp"

namespace pelk_ui::search {
namespace {

// A file written by another version of the schema is started again rather than read.
constexpr int kSchemaVersion = 2;

// The words table stores only the index and takes its text from entries, so the triggers must keep
// the two in step. A 'delete' row has to carry exactly the text that was indexed, hence
// old.folded. Diacritics are left alone here because folding has already removed accents. The
// prefix option adds indexes for prefixes of one to three characters, the first keystrokes of a
// word. IF NOT EXISTS leaves existing tables as they are, so a change of layout needs a new
// kSchemaVersion to reach existing files.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS entries(
  id INTEGER PRIMARY KEY, key TEXT NOT NULL UNIQUE, scope TEXT NOT NULL, folded TEXT NOT NULL,
  time INTEGER NOT NULL, generation INTEGER NOT NULL, title TEXT NOT NULL, grp TEXT NOT NULL,
  hit_id TEXT NOT NULL, subtitle TEXT, detail TEXT, score INTEGER NOT NULL, icon INTEGER,
  payload TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS entries_scope ON entries(scope);
CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(folded, content='entries', content_rowid='id',
  tokenize="unicode61 remove_diacritics 0 categories 'L* N* Co M*'", prefix='1 2 3');
CREATE TRIGGER IF NOT EXISTS entries_insert AFTER INSERT ON entries BEGIN
  INSERT INTO words(rowid, folded) VALUES (new.id, new.folded);
END;
CREATE TRIGGER IF NOT EXISTS entries_delete AFTER DELETE ON entries BEGIN
  INSERT INTO words(words, rowid, folded) VALUES ('delete', old.id, old.folded);
END;
CREATE TRIGGER IF NOT EXISTS entries_update AFTER UPDATE OF folded ON entries BEGIN
  INSERT INTO words(words, rowid, folded) VALUES ('delete', old.id, old.folded);
  INSERT INTO words(rowid, folded) VALUES (new.id, new.folded);
END;
)sql";

// Hits whose relevance differs by less than this come newest first: a chat's matches are
// mostly of similar length, and there the newer one is the one looked for.
constexpr double kRelevanceStep = 0.25;

// A query ranks at most this many of its matches, the last written: a word found in much of
// a long history would otherwise cost a ranking of all of them for every keystroke.
constexpr std::int64_t kCandidates = 2000;

// SQLite's extended codes keep the primary code in the low byte. SQLITE_CORRUPT_VTAB is 267, and
// 267 & 0xff is 11, SQLITE_CORRUPT, so damage found inside the full-text table counts too.
bool is_damage(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The query as FTS5 reads it: every word a quoted prefix, all of them required.
std::string match_expression(std::string_view query) {
    // "Straße Ka" folds to "strasse ka" and becomes "strasse"* "ka"*; FTS5 reads the space as AND.
    // A query without any word gives an empty expression, which query_page answers with an empty
    // page.
    std::string expression;
    for (const auto& word : search_words(fold_for_search(query))) {
        if (!expression.empty()) expression += ' ';
        expression += '"';
        expression += word;  // words hold no quotes: they are letters, digits and marks
        expression += "\"*";
    }
    return expression;
}

// The writer's statements that every entry takes, prepared once per writer connection rather
// than once per entry (a refill of a long history upserts every message).
struct EntryStatements {
    // All five belong to the connection they were prepared on, so they must be dropped before it
    // is closed or replaced.
    Statement find;
    Statement touch;
    Statement update;
    Statement insert;
    Statement erase;

    // upsert_one reads the columns of find by position, 0 for id to 12 for payload, so the two
    // must change together. The update and the insert share the numbers 2 to 13 for the same
    // fields; only parameter 1 differs, the row id in one and the key in the other.
    explicit EntryStatements(Connection& writer)
        : find(writer,
               "SELECT id, scope, folded, time, generation, title, grp, hit_id, subtitle, "
               "detail, score, icon, payload FROM entries WHERE key=?1",
               Statement::Use::Persistent),
          touch(writer, "UPDATE entries SET generation=?1 WHERE id=?2", Statement::Use::Persistent),
          update(writer,
                 "UPDATE entries SET scope=?2, folded=?3, time=?4, generation=?5, "
                 "title=?6, grp=?7, hit_id=?8, subtitle=?9, detail=?10, score=?11, "
                 "icon=?12, payload=?13 WHERE id=?1",
                 Statement::Use::Persistent),
          insert(writer,
                 "INSERT INTO entries(key, scope, folded, time, generation, title, grp, "
                 "hit_id, subtitle, detail, score, icon, payload) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                 Statement::Use::Persistent),
          erase(writer, "DELETE FROM entries WHERE key=?1", Statement::Use::Persistent) {}

    // A constructor cannot return an error, so the caller asks here before it keeps the object.
    // Null means that all five were prepared.
    const Statement* failed() const {
        for (const Statement* s : {&find, &touch, &update, &insert, &erase}) {
            if (!s->ok()) return s;
        }
        return nullptr;
    }
};

// Leaves a kept statement ready for its next use however this one ends.
class Rewound {
  public:
    // SQLite refuses to bind parameters on a statement that is in the middle of a run, so the
    // rewind comes before the first bind as well as after use. The destructor covers the early
    // returns hidden in TRY.
    explicit Rewound(Statement& statement) : statement_(statement) { statement_.rewind(); }
    ~Rewound() { statement_.rewind(); }
    Rewound(const Rewound&) = delete;
    Rewound& operator=(const Rewound&) = delete;

  private:
    Statement& statement_;
};

}  // namespace

struct SearchCatalog::State {
    std::string name;
    std::filesystem::path path;  // empty in memory
    // When set, the writer is never opened and no worker starts; submit and upsert turn back
    // before they touch either.
    bool read_only = false;
    bool in_background = false;  // applied by the worker even without a file
    std::function<void()> on_applied;

    // The writer belongs to the worker (and to upsert under its lock); queries read through
    // their own connection, which for a file sees the last committed batch. In memory both
    // are one connection.
    Connection writer;
    Connection reader_own;
    // Points to reader_own for a file and to writer in memory. reader_mutex is chosen to match, so
    // code that reads locks through the pointer and needs no case of its own.
    Connection* reader = nullptr;
    // Declared after the writer: finalized before it closes.
    std::unique_ptr<EntryStatements> entry_statements;
    // Held for a whole batch. When the reader's mutex is needed too, this one is taken first.
    std::mutex writer_mutex;
    std::mutex reader_own_mutex;
    std::mutex* reader_mutex = nullptr;

    // Starts at 1, so a default SearchCursor, whose revision is 0, does not pass for a current
    // one.
    std::atomic<std::uint64_t> revision{1};
    std::atomic<std::size_t> entries{0};
    // Number of the latest rebuild. Each row carries the number under which it was last confirmed,
    // and a lower one marks it as stale.
    std::int64_t generation = 0;  // writer's
    // Separate from the writer's mutex, so that reading the stamp does not wait for a whole batch.
    mutable std::mutex stamp_mutex;
    std::optional<std::string> stamp;

    mutable std::mutex queue_mutex;
    std::condition_variable queue_changed;
    std::deque<SearchBatch> queue;
    // True while the worker holds a batch it has already taken off the queue; without it that
    // batch would look finished to wait_idle and pending.
    bool applying = false;
    bool stopping = false;
    std::thread worker;

    // From here to apply the methods take no writer lock themselves: the caller holds
    // writer_mutex, or is a factory function whose State no other thread can see yet.
    // apply_or_recover and release_memory take it on their own.
    base::Result<void> prepare_writer();
    base::Result<void> start_again();
    base::Result<EntryStatements*> statements();
    base::Result<bool> upsert_one(const SearchEntry& entry);
    base::Result<void> remove(std::string_view key);
    base::Result<void> apply(const SearchBatch& batch);
    void apply_or_recover(const SearchBatch& batch);
    void run();
    void release_memory();
};

// Used for new and existing databases alike: it creates what is missing, checks the version and
// loads the counters kept in memory. An error from here makes open replace the file.
base::Result<void> SearchCatalog::State::prepare_writer() {
    // With a write-ahead log the reader connection can go on reading the last commit while a batch
    // is written. NORMAL syncs less often: a power failure may lose the latest commits but does
    // not corrupt the file.
    TRY(writer.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"));
    TRY(writer.exec(kSchema));
    Statement version(writer, "SELECT value FROM meta WHERE name='version'");
    if (!version.ok()) return version.error();
    TRY_ASSIGN(bool has_version, version.step());
    // A database without a version row is taken as new and receives the present version.
    if (!has_version) {
        TRY(writer.exec("INSERT OR REPLACE INTO meta VALUES('version', " +
                        std::to_string(kSchemaVersion) + ")"));
    } else if (version.int64(0) != kSchemaVersion) {
        return base::error("search catalogue of another version");
    }
    Statement generation_row(writer, "SELECT value FROM meta WHERE name='generation'");
    TRY_ASSIGN(bool has_generation, generation_row.step());
    // Carried over from the last run, so that the next rebuild's number is still greater than
    // those on the stored rows.
    generation = has_generation ? generation_row.int64(0) : 0;
    Statement stamp_row(writer, "SELECT value FROM meta WHERE name='stamp'");
    TRY_ASSIGN(bool has_stamp, stamp_row.step());
    {
        std::lock_guard lock(stamp_mutex);
        stamp =
            has_stamp && !stamp_row.is_null(0) ? std::optional(stamp_row.text(0)) : std::nullopt;
    }
    // Counted once here and then kept up to date by each change, so stats never has to scan the
    // table.
    Statement count(writer, "SELECT count(*) FROM entries");
    TRY_ASSIGN(bool counted, count.step());
    entries = counted ? static_cast<std::size_t>(count.int64(0)) : 0;
    return base::ok();
}

// An empty catalogue in place of a damaged or foreign file.
base::Result<void> SearchCatalog::State::start_again() {
    // The order matters: the statements go before their connection, and both connections close
    // before the files are removed. The side files go as well, since a log left from the old
    // database does not belong to the new one.
    entry_statements.reset();
    writer.close();
    reader_own.close();
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(path.string() + suffix, ignored);
    }
    TRY(writer.open(path, false));
    TRY(prepare_writer());
    TRY(reader_own.open(path, true));
    // Cursors given out for the old contents stop being current.
    revision += 1;
    return base::ok();
}

base::Result<EntryStatements*> SearchCatalog::State::statements() {
    // Prepared on first use, and again after start_again has dropped them. If one fails, nothing
    // is kept and the next call tries afresh.
    if (!entry_statements) {
        auto made = std::make_unique<EntryStatements>(writer);
        if (const Statement* failed = made->failed()) return failed->error();
        entry_statements = std::move(made);
    }
    return entry_statements.get();
}

// False means the entry was refused, an error means SQLite failed. Within a batch a refused entry
// is passed over and the rest still goes in.
base::Result<bool> SearchCatalog::State::upsert_one(const SearchEntry& entry) {
    // An id that names no action yields no resource, which differs from every key, so this one
    // comparison refuses it too.
    if (entry.key.empty() || hit_resource(entry.result.id) != entry.key) return false;
    const std::string folded = fold_for_search(entry.text);
    const SearchResult& r = entry.result;
    // Parameters 2 to 13 are the same fields in the update and the insert.
    auto bind_fields = [&](Statement& statement) {
        statement.bind(2, entry.scope);
        statement.bind(3, folded);
        statement.bind(4, entry.time);
        statement.bind(5, generation);
        statement.bind(6, r.title);
        statement.bind(7, r.group);
        statement.bind(8, r.id);
        statement.bind(9, r.subtitle);
        statement.bind(10, r.detail);
        statement.bind(11, static_cast<std::int64_t>(r.score));
        statement.bind(12, r.icon);
        statement.bind(13, entry.payload);
    };
    TRY_ASSIGN(EntryStatements * kept, statements());
    Statement& find = kept->find;
    Rewound find_done(find);
    find.bind(1, entry.key);
    TRY_ASSIGN(bool found, find.step());
    if (found) {
        SearchResult stored{find.text(5),
                            find.text(6),
                            find.text(7),
                            find.optional_text(8),
                            find.optional_text(9),
                            static_cast<std::uint32_t>(find.int64(10)),
                            find.optional_uint32(11)};
        const bool same = find.text(1) == entry.scope && find.text(2) == folded &&
                          find.int64(3) == entry.time && stored == r &&
                          find.text(12) == entry.payload;
        // An unchanged entry must still be marked with the current generation, or the end of the
        // rebuild would delete it. The touch leaves the revision alone, so refilling a catalogue
        // with the same entries keeps cursors valid. It also does not set folded, so the update
        // trigger stays quiet and the full-text index is not rewritten.
        if (same) {
            if (find.int64(4) == generation) return true;
            Statement& touch = kept->touch;
            Rewound touch_done(touch);
            touch.bind(1, generation);
            touch.bind(2, find.int64(0));
            TRY(touch.step());
            return true;
        }
        Statement& update = kept->update;
        Rewound update_done(update);
        // The row id is read while find still stands on its row; find is rewound only when this
        // function returns.
        update.bind(1, find.int64(0));
        bind_fields(update);
        TRY(update.step());
    } else {
        Statement& insert = kept->insert;
        Rewound insert_done(insert);
        insert.bind(1, entry.key);
        bind_fields(insert);
        TRY(insert.step());
        entries += 1;
    }
    revision += 1;
    return true;
}

base::Result<void> SearchCatalog::State::remove(std::string_view key) {
    TRY_ASSIGN(EntryStatements * kept, statements());
    Statement& erase = kept->erase;
    Rewound erase_done(erase);
    erase.bind(1, key);
    TRY(erase.step());
    // Removing an unknown key is no error and leaves both the count and the revision as they were.
    // SQLite's change count leaves out rows written by triggers, so one removed entry counts as
    // one.
    if (writer.changes() > 0) {
        entries -= 1;
        revision += 1;
    }
    return base::ok();
}

base::Result<void> SearchCatalog::State::apply(const SearchBatch& batch) {
    // IMMEDIATE takes the write lock now instead of at the first write, so a competing writer
    // shows up before any work is done.
    TRY(writer.exec("BEGIN IMMEDIATE"));
    // TRY returns from the function around it. Inside this lambda that means every failure comes
    // back to the one place that rolls back.
    auto body = [&]() -> base::Result<void> {
        if (batch.begin_rebuild) {
            // With generation 3 stored, the rebuild runs as 4: rows that an upsert confirms move
            // to 4, and the rest stay at 3 until the finish deletes them. The number is stored
            // because a rebuild spans several batches, each with its own commit.
            generation += 1;
            Statement store(writer, "INSERT OR REPLACE INTO meta VALUES('generation', ?1)");
            store.bind(1, generation);
            TRY(store.step());
            // Removed along with the first batch, so a rebuild cut short by the end of the process
            // reopens without a stamp and does not pass for complete.
            TRY(writer.exec("DELETE FROM meta WHERE name='stamp'"));
            std::lock_guard lock(stamp_mutex);
            stamp.reset();
        }
        for (const auto& entry : batch.upserts) TRY(upsert_one(entry));
        for (const auto& key : batch.removals) TRY(remove(key));
        for (const auto& prune : batch.prunes) {
            // The views point into the batch's own strings, which outlive this set.
            std::unordered_set<std::string_view> keep(prune.keep.begin(), prune.keep.end());
            // Keys are collected first and removed after the listing is done, so rows do not
            // vanish under the running SELECT.
            std::vector<std::string> gone;
            Statement list(writer, "SELECT key FROM entries WHERE scope=?1");
            list.bind(1, prune.scope);
            while (true) {
                TRY_ASSIGN(bool row, list.step());
                if (!row) break;
                std::string key = list.text(0);
                if (!keep.count(key)) gone.push_back(std::move(key));
            }
            for (const auto& key : gone) TRY(remove(key));
        }
        if (batch.finish_rebuild) {
            Statement stale(writer, "DELETE FROM entries WHERE generation<?1");
            stale.bind(1, generation);
            TRY(stale.step());
            if (auto gone = writer.changes(); gone > 0) {
                // Both numbers are unsigned, so the subtraction is capped at the present count: it
                // stops at 0 and cannot wrap around.
                entries -= std::min<std::size_t>(entries, static_cast<std::size_t>(gone));
                revision += 1;
            }
        }
        if (batch.stamp) {
            Statement store(writer, "INSERT OR REPLACE INTO meta VALUES('stamp', ?1)");
            store.bind(1, *batch.stamp);
            TRY(store.step());
        }
        return base::ok();
    };
    auto done = body();
    if (!done.ok()) {
        (void)writer.exec("ROLLBACK");
        return done;
    }
    TRY(writer.exec("COMMIT"));
    // Published only after the commit, so stamp() never names a state that was rolled back.
    if (batch.stamp) {
        std::lock_guard lock(stamp_mutex);
        stamp = batch.stamp;
    }
    return base::ok();
}

void SearchCatalog::State::apply_or_recover(const SearchBatch& batch) {
    {
        std::lock_guard lock(writer_mutex);
        auto applied = apply(batch);
        // A damaged file is started again empty and without a stamp: its provider sees that
        // and refills it.
        if (!applied.ok() && !path.empty() && is_damage(writer.last_code())) {
            // start_again closes and reopens the reader's connection, so no query may be using it.
            // Only a catalogue with a path gets here; in memory this would be the mutex already
            // held above, and locking it again would hang.
            std::lock_guard reading(*reader_mutex);
            {
                std::lock_guard lock_stamp(stamp_mutex);
                stamp.reset();
            }
            // On success prepare_writer has counted the new, empty table; otherwise the count is
            // set to 0 here.
            if (!start_again().ok()) entries = 0;
        }
    }
    // Called with the writer's lock released, so the callback may query or upsert. On the worker,
    // applying is still true at this point, so a wait_idle from inside the callback would wait for
    // itself.
    if (on_applied) on_applied();
}

// A rebuild passes the whole history through the catalogue in batches: the pages it took on
// the way (the batches, SQLite's caches) are given back to the system once it is done, rather
// than kept by the allocator for the life of the window.
void SearchCatalog::State::release_memory() {
    {
        std::lock_guard lock(writer_mutex);
        // The writer can be closed here if an attempt to start again failed.
        if (writer.is_open()) sqlite3_db_release_memory(writer.get());
    }
    ::malloc_trim(0);
}

void SearchCatalog::State::run() {
    std::unique_lock lock(queue_mutex);
    while (true) {
        queue_changed.wait(lock, [&] { return stopping || !queue.empty(); });
        // The wait ends with an empty queue only when stopping is set. Batches still queued at
        // that moment are applied first, one per round.
        if (queue.empty()) return;  // stopping, with everything applied
        SearchBatch batch = std::move(queue.front());
        queue.pop_front();
        // Set under the same lock as the pop, so no other thread sees an empty queue while this
        // batch is still to be applied.
        applying = true;
        // Unlocked while the batch is applied, so submit can queue more without waiting for
        // SQLite.
        lock.unlock();
        bool rebuilt = batch.finish_rebuild;
        apply_or_recover(batch);
        // Frees the batch's strings before the trim below, which can give back only memory that is
        // already free. That is why the flag was copied out first.
        batch = {};
        if (rebuilt) release_memory();
        lock.lock();
        applying = false;
        queue_changed.notify_all();
    }
}

SearchCatalog::SearchCatalog(std::unique_ptr<State> state) : state_(std::move(state)) {
    // A thread runs for a writable file or on request in memory. It holds a plain pointer to the
    // state, which stays valid because the destructor joins the thread before the state goes.
    if (!state_->read_only && (!state_->path.empty() || state_->in_background))
        state_->worker = std::thread([s = state_.get()] { s->run(); });
}

// Blocks until the worker has applied everything still queued, so submitted batches are not
// dropped and on_applied may run until this returns.
SearchCatalog::~SearchCatalog() {
    if (state_->worker.joinable()) {
        {
            std::lock_guard lock(state_->queue_mutex);
            state_->stopping = true;
        }
        state_->queue_changed.notify_all();
        state_->worker.join();
    }
}

base::Result<std::shared_ptr<SearchCatalog>> SearchCatalog::open(std::string name,
                                                                 const std::filesystem::path& path,
                                                                 std::function<void()> on_applied) {
    auto state = std::make_unique<State>();
    state->name = std::move(name);
    state->path = path;
    state->on_applied = std::move(on_applied);
    // A failure to create the directory is not reported here: opening the file fails next and
    // carries the error.
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    auto opened = state->writer.open(path, false);
    if (opened.ok()) opened = state->prepare_writer();
    // Failing to open, a schema error and a foreign version all take this path; only a failure of
    // the fresh start reaches the caller. start_again opens the reader as well, hence the check on
    // the next line.
    if (!opened.ok()) TRY(state->start_again());
    if (!state->reader_own.is_open()) TRY(state->reader_own.open(path, true));
    state->reader = &state->reader_own;
    state->reader_mutex = &state->reader_own_mutex;
    return std::shared_ptr<SearchCatalog>(new SearchCatalog(std::move(state)));
}

base::Result<std::shared_ptr<SearchCatalog>> SearchCatalog::open_read_only(
    std::string name, const std::filesystem::path& path) {
    auto state = std::make_unique<State>();
    state->name = std::move(name);
    state->path = path;
    state->read_only = true;
    if (!std::filesystem::exists(path))
        return base::error("no search catalogue at " + path.string());
    // Without a write-ahead log beside it no writer has the file open (the last one to close
    // folds the log in and removes it): reading it as immutable creates no side files.
    std::error_code ignored;
    const bool in_use = std::filesystem::exists(path.string() + "-wal", ignored);
    TRY(state->reader_own.open(path,
                               in_use ? Connection::Mode::ReadOnly : Connection::Mode::Immutable));
    Statement version(state->reader_own, "SELECT value FROM meta WHERE name='version'");
    if (!version.ok()) return version.error();
    TRY_ASSIGN(bool has_version, version.step());
    if (!has_version || version.int64(0) != kSchemaVersion) {
        return base::error("search catalogue of another version");
    }
    Statement stamp_row(state->reader_own, "SELECT value FROM meta WHERE name='stamp'");
    TRY_ASSIGN(bool has_stamp, stamp_row.step());
    // No lock is needed, since no other thread has this state yet.
    if (has_stamp && !stamp_row.is_null(0)) state->stamp = stamp_row.text(0);
    Statement count(state->reader_own, "SELECT count(*) FROM entries");
    TRY_ASSIGN(bool counted, count.step());
    state->entries = counted ? static_cast<std::size_t>(count.int64(0)) : 0;
    state->reader = &state->reader_own;
    state->reader_mutex = &state->reader_own_mutex;
    return std::shared_ptr<SearchCatalog>(new SearchCatalog(std::move(state)));
}

std::shared_ptr<SearchCatalog> SearchCatalog::in_memory(std::string name,
                                                        std::function<void()> on_applied,
                                                        Applying applying) {
    auto state = std::make_unique<State>();
    state->name = std::move(name);
    state->on_applied = std::move(on_applied);
    state->in_background = applying == Applying::InBackground;
    // An in-memory database of one connection cannot be damaged on disk; failing to make one
    // means SQLite itself is unusable, which no caller can mend.
    if (!state->writer.open(":memory:", false).ok() || !state->prepare_writer().ok()) std::abort();
    // A ":memory:" database exists only for the connection that made it, so a second connection
    // would see an empty one. Sharing the connection means sharing its mutex, and a query waits
    // while a batch is applied.
    state->reader = &state->writer;
    state->reader_mutex = &state->writer_mutex;
    return std::shared_ptr<SearchCatalog>(new SearchCatalog(std::move(state)));
}

const std::string& SearchCatalog::name() const {
    return state_->name;
}

bool SearchCatalog::read_only() const {
    return state_->read_only;
}

std::optional<std::string> SearchCatalog::stamp() const {
    std::lock_guard lock(state_->stamp_mutex);
    return state_->stamp;
}

SearchStats SearchCatalog::stats() const {
    // Two separate atomic reads that never wait for a batch; a change may fall between them.
    return {state_->entries.load(), state_->revision.load()};
}

bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
    return cursor.revision == state_->revision.load();
}

void SearchCatalog::submit(SearchBatch batch) {
    if (state_->read_only) return;
    // No worker means an in-memory catalogue that applies at once: the batch is done and
    // on_applied has run when this returns.
    if (!state_->worker.joinable()) {
        state_->apply_or_recover(batch);
        return;
    }
    {
        std::lock_guard lock(state_->queue_mutex);
        state_->queue.push_back(std::move(batch));
    }
    state_->queue_changed.notify_all();
}

// Waits for a batch in progress but goes ahead of those still queued. It runs outside an explicit
// transaction, so SQLite commits each statement by itself, and on_applied is not called.
bool SearchCatalog::upsert(SearchEntry entry) {
    if (state_->read_only) return false;
    std::lock_guard lock(state_->writer_mutex);
    auto done = state_->upsert_one(entry);
    return done.ok() && *done;
}

void SearchCatalog::wait_idle() {
    std::unique_lock lock(state_->queue_mutex);
    // Returns at once when there is no worker, as nothing is ever queued then.
    state_->queue_changed.wait(lock, [&] { return state_->queue.empty() && !state_->applying; });
}

std::size_t SearchCatalog::pending() const {
    std::lock_guard lock(state_->queue_mutex);
    return state_->queue.size() + (state_->applying ? 1 : 0);
}

std::optional<std::string> SearchCatalog::payload(std::string_view key) const {
    std::lock_guard lock(*state_->reader_mutex);
    Statement find(*state_->reader, "SELECT payload FROM entries WHERE key=?1");
    find.bind(1, key);
    auto row = find.step();
    // A failed read looks the same to the caller as an unknown key.
    if (!row.ok() || !*row) return std::nullopt;
    return find.text(0);
}

SearchPage SearchCatalog::query_page(std::string_view query, std::size_t start,
                                     std::size_t page_size, std::size_t limit) const {
    SearchPage page;
    const std::string expression = match_expression(query);
    // The check on start also keeps limit - start below from wrapping around.
    if (expression.empty() || page_size == 0 || start >= limit) return page;
    // One row more than the page shows whether another page exists. With a page of 20 and a limit
    // of 256, start 0 asks for 21 rows; start 240 asks for the 16 that remain, so no cursor
    // follows.
    const std::size_t wanted = std::min(page_size + 1, limit - start);
    // Read before the query runs, so a revision that grows in the meantime leaves the returned
    // cursor stale instead of wrongly current.
    const std::uint64_t revision = state_->revision.load();
    std::lock_guard lock(*state_->reader_mutex);
    // The inner query ranks only the matches with the highest row ids. bm25 is lower for better
    // matches: -1.30 / 0.25 is cut to -5 and -1.10 / 0.25 to -4, so the first comes ahead, while
    // -1.30 and -1.40 share step -5 and are ordered by time. The row id settles equal times, which
    // keeps the order stable from page to page.
    Statement hits(*state_->reader,
                   "SELECT e.title, e.grp, e.hit_id, e.subtitle, e.detail, e.score, e.icon "
                   "FROM (SELECT rowid AS id, bm25(words) AS relevance FROM words "
                   "WHERE words MATCH ?1 ORDER BY rowid DESC LIMIT ?5) m "
                   "JOIN entries e ON e.id = m.id "
                   "ORDER BY CAST(m.relevance / ?2 AS INTEGER), e.time DESC, e.id DESC "
                   "LIMIT ?3 OFFSET ?4");
    if (!hits.ok()) return page;
    hits.bind(1, expression);
    hits.bind(2, kRelevanceStep);
    hits.bind(3, static_cast<std::int64_t>(wanted));
    hits.bind(4, static_cast<std::int64_t>(start));
    hits.bind(5, kCandidates);
    while (true) {
        auto row = hits.step();
        // An error in mid-read ends the page with the hits gathered so far.
        if (!row.ok() || !*row) break;
        page.hits.push_back({hits.text(0), hits.text(1), hits.text(2), hits.optional_text(3),
                             hits.optional_text(4), static_cast<std::uint32_t>(hits.int64(5)),
                             hits.optional_uint32(6)});
    }
    // The extra row only proves that more follow. It is cut off here and comes back as the first
    // hit of the next page.
    if (page.hits.size() > page_size) {
        page.hits.resize(page_size);
        page.next = SearchCursor{revision, start + page_size};
    }
    return page;
}

}  // namespace pelk_ui::search
