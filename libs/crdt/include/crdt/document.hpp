#pragma once
// A JSON-like CRDT document: nested maps, lists and collaborative Text under one root map.
// Concurrent writers converge: map keys keep every concurrent write and show the one with the
// greatest operation id; lists and Text are a sequence CRDT with tombstones.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace crdt {

using base::Result;

// 16 random bytes by default; any non-empty byte string up to 255 bytes is accepted.
using ActorId = std::vector<std::uint8_t>;
// SHA-256 of an encoded change.
using ChangeHash = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

enum class ObjType : std::uint8_t { Map, List, Text };

// Identifies a map, list or Text object within one document. Valid for the document that
// produced it (and its forks and merges); the root map is `ROOT`.
struct ObjId {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;  // index into the document's actor table
    bool operator==(const ObjId&) const = default;
    auto operator<=>(const ObjId&) const = default;
};
inline constexpr ObjId ROOT{};

struct Null {
    bool operator==(const Null&) const = default;
};
struct Counter {
    std::int64_t value = 0;
    bool operator==(const Counter&) const = default;
};
struct Timestamp {
    std::int64_t millis = 0;
    bool operator==(const Timestamp&) const = default;
};

using Scalar = std::variant<Null, std::string, std::int64_t, std::uint64_t, double, bool, Counter,
                            Timestamp, Bytes>;

struct Object {
    ObjType type = ObjType::Map;
    ObjId id;
    bool operator==(const Object&) const = default;
};

// What a read found: a scalar or an object.
using Value = std::variant<Scalar, Object>;

// One thread at a time: even reads update a position cache.
class Document {
  public:
    Document();  // random actor
    explicit Document(ActorId actor);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const ActorId& actor() const;
    void set_actor(ActorId actor);  // commits pending writes first

    // Reads come from the materialised state. An unknown object, a key that is absent or an
    // index out of range yields nothing.
    std::optional<Value> get(ObjId map, std::string_view key) const;
    std::optional<Value> get(ObjId list, std::size_t index) const;
    std::vector<std::string> keys(ObjId map) const;  // ascending byte order
    std::size_t length(ObjId obj) const;             // list elements, or Text code points
    std::optional<std::string> text(ObjId text) const;
    std::optional<ObjType> object_type(ObjId obj) const;
    // Changes whenever the content may have changed (a local write, a rollback, applied or
    // loaded changes) and is never handed out twice, to this or any other document of the
    // process: a cache keyed by it stays valid while it is equal. Commits nothing.
    std::uint64_t revision() const;
    // The revision at which the object, or anything made inside it, last changed (0 for an
    // unknown object): a reader that kept what it read at revision r need read the object
    // again only when this is above r. Revisions only grow, across all documents.
    std::uint64_t changed_at(ObjId obj) const;
    // The object held by each element of a list, in order, in one walk; nothing for an element
    // holding a scalar. Empty for anything but a list.
    std::vector<std::optional<Object>> list_objects(ObjId list) const;
    // The objects made in a list (its elements' objects and what lies in them) whose content
    // changed after revision `since`, each once; nothing when the list no longer knows that
    // far back (a reader then compares changed_at element by element).
    std::optional<std::vector<ObjId>> changed_children(ObjId list, std::uint64_t since) const;
    // The revision at which an element of the list was last taken away or given another value
    // (0 for never); while it stays at or below r, every element there at r is still there.
    std::uint64_t replaced_at(ObjId list) const;
    // Names this document's state: a new, loaded or forked document gets a new one, and it is
    // never handed out twice in the process.
    std::uint64_t instance() const;

    // Writes go into the pending change. Each fails (changing nothing) on an unknown object or
    // an object of the wrong kind, an index out of range, or invalid UTF-8.
    Result<void> put(ObjId map, std::string_view key, Scalar value);
    Result<ObjId> put_object(ObjId map, std::string_view key, ObjType type);
    Result<void> set(ObjId list, std::size_t index, Scalar value);
    Result<void> insert(ObjId list, std::size_t index, Scalar value);
    Result<ObjId> insert_object(ObjId list, std::size_t index, ObjType type);
    Result<void> delete_key(ObjId map, std::string_view key);
    Result<void> delete_at(ObjId list, std::size_t index);
    // Positions and counts in Unicode code points.
    Result<void> splice_text(ObjId text, std::size_t pos, std::size_t del, std::string_view insert);
    Result<void> increment(ObjId map, std::string_view key, std::int64_t by);

    // Changes. The pending change is closed by commit(), by a transaction's end, and before
    // heads, save or merge are read. An empty change is never recorded.
    void commit(std::int64_t time_seconds = 0);
    // Drops every write since the last commit (the materialised state goes back with it).
    void rollback();
    bool has_pending() const;
    std::vector<ChangeHash> heads();

    // Encoded changes, for replication and persistence. A loaded document keeps the changes
    // it was loaded with only in their saved (deflated) form: a call that needs some of them
    // inflates the snapshot once, and it is dropped again after a call that needs none.
    std::vector<Bytes> changes_since(const std::vector<ChangeHash>& heads);
    // Applies changes from another replica; duplicates are ignored and a change whose
    // dependencies are missing waits until they arrive. Fails on a malformed change.
    Result<void> apply_changes(const std::vector<Bytes>& changes);
    Result<void> merge(Document& other);
    Document fork(ActorId actor);

    // Save and load. save() writes a whole snapshot; save_incremental() the changes since the
    // last save or save_incremental(), empty when there are none.
    Bytes save();
    Bytes save_incremental();
    // The loaded document writes as a new random actor; object ids of the saved one stay valid.
    static Result<Document> load(std::span<const std::uint8_t> bytes);
    // Appends data written by save_incremental() (or a whole save) to this document.
    Result<void> load_incremental(std::span<const std::uint8_t> bytes);

    // The history grows only at its end: a caller that keeps its own position in it (the
    // durable store) can write exactly the changes it has not written yet, whatever else
    // calls save() or save_incremental().
    std::size_t change_count();                  // commits pending writes first
    Bytes save_changes_from(std::size_t first);  // the same format as save_incremental()

    // The history by position and by hash, for replication that keeps its own records beside
    // each change (signatures). Each commits pending writes first.
    std::vector<ChangeHash> change_hashes_from(std::size_t first);
    bool has_change(const ChangeHash& hash);
    std::optional<Bytes> change_bytes(const ChangeHash& hash);
    // Received changes parked until their dependencies arrive.
    std::size_t waiting_count() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a change's header says, read without applying it: a peer's change can be checked whole
// before anything of it reaches a document.
struct ChangeInfo {
    ChangeHash hash{};
    ActorId actor;
    std::vector<ChangeHash> deps;
};
Result<ChangeInfo> inspect_change(std::span<const std::uint8_t> bytes);

// Groups writes into one change: on destruction without commit() the writes are rolled back.
class Transaction {
  public:
    explicit Transaction(Document& doc);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

  private:
    Document& doc_;
    bool done_ = false;
};

}  // namespace crdt
