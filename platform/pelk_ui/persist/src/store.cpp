// The document stores: in memory, or a file of the data directory kept durable by appending
// one synced record per flush and compacting it into a fresh snapshot now and then.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "base/file_io.hpp"
#include "pelk_ui/persist.hpp"
#include "record_file.hpp"

namespace pelk_ui::persist {

namespace fs = std::filesystem;
using base::Result;

namespace {

// A small document's snapshot is soon outgrown by a log of a few messages: below this much
// log, replaying it on open costs less than rewriting the whole file (and syncing it and its
// directory) every few flushes.
constexpr std::size_t kLogBeforeCompaction = 64 * 1024;

// The text comes from errno, so call this before any other call that may change errno; callers
// that still have a descriptor to close build the message first.
std::string sys_error(const std::string& what, const fs::path& p) {
    return what + " " + p.string() + ": " + std::strerror(errno);
}

// Keeps the document only as long as the object lives: flush and compact succeed without doing
// anything, and the empty path tells callers that no file is behind it.
class MemoryStore final : public DocStore {
  public:
    crdt::Document& doc() override { return doc_; }
    Result<void> flush() override { return base::ok(); }
    Result<void> compact() override { return base::ok(); }
    fs::path path() const override { return {}; }

  private:
    crdt::Document doc_;
};

Result<std::vector<std::uint8_t>> read_file(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return base::error(sys_error("cannot open", p));
    std::vector<std::uint8_t> out;
    bool read = base::read_to_end(fd, out);
    // The message is built before close, which may overwrite the errno of the failed read.
    std::string why = read ? "" : sys_error("cannot read", p);
    ::close(fd);
    if (!read) return base::error(why);
    return out;
}

// Creates each prefix in turn: for a/b/c it tries a, then a/b, then a/b/c, each open to the owner
// only.
Result<void> make_dirs(const fs::path& dir) {
    fs::path at;
    for (auto& part : dir) {
        at /= part;
        // EEXIST is accepted for whatever holds the name, even a plain file, so the stat after the
        // loop has to confirm that the full path is a directory.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            return base::error(sys_error("cannot create", at));
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::error("not a directory: " + dir.string());
    return base::ok();
}

// A free name beside the file for keeping an unreadable or damaged copy.
fs::path aside_name(const fs::path& file) {
    std::string base = file.string() + ".damaged-" + std::to_string(std::time(nullptr));
    fs::path p = base;
    // If the name with the current second is taken, -1, -2 and so on are appended until one is
    // free, so an earlier copy keeps its name.
    for (int i = 1; fs::exists(p); ++i) p = base + "-" + std::to_string(i);
    return p;
}

// The name is returned through aside even on failure. A successful return means the copy was
// written and synced, which is what lets the caller rewrite the original afterwards.
Result<void> copy_aside(const fs::path& file, std::span<const std::uint8_t> bytes,
                        fs::path& aside) {
    aside = aside_name(file);
    // O_EXCL makes the open fail if the name was taken since aside_name looked, instead of writing
    // over that file.
    int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::error(sys_error("cannot create", aside));
    Result<void> r = base::ok();
    if (!base::write_all(fd, bytes)) r = base::error(sys_error("cannot write", aside));
    if (r.ok() && ::fsync(fd) != 0) r = base::error(sys_error("cannot sync", aside));
    ::close(fd);
    return r;
}

// The result of reading a file without changing it: load_bytes fills it in, and load_file decides
// from fix and unreadable what to do on disk.
struct Loaded {
    crdt::Document doc;
    std::size_t snapshot_bytes = 0;
    std::size_t log_bytes = 0;
    // Offset just past the last record that was both intact and accepted by the document; it stays
    // 0 for a file without the current header.
    std::size_t good_end = 0;
    enum class Fix { None, Truncate, Rewrite, Migrate } fix = Fix::None;
    bool unreadable = false;
};

// Reads what can be trusted from a store file's bytes.
Loaded load_bytes(std::span<const std::uint8_t> file, const fs::path& path) {
    Loaded out;
    if (!detail::has_header(file)) {
        // Without the current header the whole file is tried as one bare document. If that loads,
        // it is marked for migration; otherwise nothing in it is usable.
        auto legacy = crdt::Document::load(file);
        if (legacy.ok()) {
            out.doc = std::move(legacy).value();
            out.fix = Loaded::Fix::Migrate;
        } else {
            out.unreadable = true;
        }
        return out;
    }
    auto parsed = detail::parse_records(file);
    out.good_end = detail::kHeaderSize;
    bool damaged = parsed.tail == detail::Tail::Damaged;
    for (std::size_t i = 0; i < parsed.records.size(); ++i) {
        auto& rec = parsed.records[i];
        // Only a snapshot in first place replaces the document; every other record is applied on
        // top of what is already loaded, so file order matters.
        auto r = (i == 0 && rec.kind == detail::RecordKind::Snapshot) ? [&]() -> Result<void> {
            auto d = crdt::Document::load(rec.payload);
            if (!d.ok()) return d.error();
            out.doc = std::move(d).value();
            return base::ok();
        }()
            : out.doc.load_incremental(rec.payload);
        if (!r.ok()) {
            // Records lie back to back, so good_end is still the start of the record that failed.
            // Later ones are not tried.
            std::fprintf(stderr, "warning: %s: record at offset %zu unusable (%s)\n", path.c_str(),
                         out.good_end, r.message().c_str());
            damaged = true;
            break;
        }
        // Sizes count the record head as well. A first payload of 100 bytes ends at 12 + 9 + 100 =
        // 121 and counts as 109.
        std::size_t size = rec.end - out.good_end;
        if (i == 0 && rec.kind == detail::RecordKind::Snapshot)
            out.snapshot_bytes = size;
        else
            out.log_bytes += size;
        out.good_end = rec.end;
    }
    // Damage outranks a torn tail. Truncate is chosen only when all parsed records loaded and
    // bytes are left over, such as good_end 150 in a file of 160.
    if (damaged)
        out.fix = Loaded::Fix::Rewrite;
    else if (out.good_end < file.size())
        out.fix = Loaded::Fix::Truncate;
    return out;
}

// Keeps one document in step with one file. open loads and repairs the file, flush appends the
// changes made since flushed_, and compact replaces the file with a single snapshot. A writable
// store holds the directory lock from load until destruction; a read-only one takes no lock and
// writes nothing.
class FileStore final : public DocStore {
  public:
    FileStore(fs::path path, bool read_only) : path_(std::move(path)), read_only_(read_only) {}

    ~FileStore() override {
        // ready_ stays false when loading failed, so a store that never read its file does not
        // write its empty document over it.
        if (!read_only_ && ready_) {
            // A clean exit leaves one compact snapshot; a file that is one already is left as
            // it is, so that what was stamped from it at exit still matches.
            auto r = flush();
            // flush may have compacted already, which leaves log_bytes_ at 0 and makes a second
            // rewrite needless.
            if (r.ok() && log_bytes_ > 0) r = compact();
            if (!r.ok())
                std::fprintf(stderr, "warning: saving %s at exit: %s\n", path_.c_str(),
                             r.message().c_str());
        }
        if (fd_ >= 0) ::close(fd_);
        // The lock goes last, so another instance can get in only after the final write is done.
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }

    crdt::Document& doc() override { return doc_; }
    fs::path path() const override { return path_; }
    std::string warning() const override { return warning_; }

    Result<void> open() {
        TRY(load_file());
        ready_ = true;  // only now may the file be written over
        return base::ok();
    }

    Result<void> load_file() {
        fs::path dir = path_.parent_path();
        // A bare file name such as doc.pelk has no parent path; its directory is the current one.
        if (dir.empty()) dir = ".";
        if (!read_only_) {
            TRY(make_dirs(dir));
            TRY(lock(dir));
        }
        // This settles path_ before anything tests, reads, renames or writes the file.
        TRY(follow_link());
        bool exists = fs::exists(path_);
        if (!exists) {
            if (read_only_) return base::ok();
            // Writes a header and the snapshot of the empty document, so a later open finds a
            // complete file.
            return compact();
        }
        TRY_ASSIGN(auto bytes, read_file(path_));
        Loaded loaded = load_bytes(bytes, path_);
        if (loaded.unreadable) {
            if (read_only_) {
                warn("the document file cannot be read; showing an empty document");
                return base::ok();
            }
            // Nothing could be loaded, so the file itself is moved away rather than copied, which
            // frees the name for the fresh one.
            fs::path aside = aside_name(path_);
            if (::rename(path_.c_str(), aside.c_str()) != 0)
                return base::error(sys_error("cannot move aside", path_));
            (void)base::sync_directory(path_.parent_path().empty() ? fs::path(".")
                                                                   : path_.parent_path());
            warn("the document file cannot be read; it was moved to " + aside.string() +
                 " and the document starts empty");
            return compact();
        }
        doc_ = std::move(loaded.doc);
        snapshot_bytes_ = loaded.snapshot_bytes;
        log_bytes_ = loaded.log_bytes;
        // Everything just loaded counts as already on disk, so the next flush writes only what is
        // added after this point.
        flushed_ = doc_.change_count();
        if (read_only_) {
            if (loaded.fix == Loaded::Fix::Rewrite)
                warn("the document file is damaged after byte " + std::to_string(loaded.good_end) +
                     "; showing what precedes it");
            return base::ok();
        }
        switch (loaded.fix) {
            case Loaded::Fix::None:
                break;
            case Loaded::Fix::Truncate:
                // A write cut short by a crash: only the incomplete record goes.
                if (::truncate(path_.c_str(), static_cast<off_t>(loaded.good_end)) != 0)
                    return base::error(sys_error("cannot truncate", path_));
                break;
            case Loaded::Fix::Rewrite: {
                fs::path aside;
                // The copy must succeed before compact replaces the original; if it fails, the
                // open fails and the file stays as it was.
                TRY(copy_aside(path_, bytes, aside));
                warn("the document file is damaged after byte " + std::to_string(loaded.good_end) +
                     "; what precedes it is kept and a copy of the whole file is in " +
                     aside.string());
                return compact();
            }
            case Loaded::Fix::Migrate:
                return compact();  // an older format, rewritten in the current one
        }
        // Only an intact or truncated file gets here; the other cases return through compact,
        // which opens the new file itself.
        return reopen();
    }

    Result<void> flush() override {
        std::size_t before = flushed_;
        TRY(flush_append_only());
        // Compaction is considered only after this call appended something. Its failure is just
        // printed, because the changes are already synced in the log.
        if (flushed_ != before && compaction_due()) {
            auto c = compact();
            if (!c.ok())
                std::fprintf(stderr, "warning: compacting %s: %s\n", path_.c_str(),
                             c.message().c_str());
        }
        return base::ok();
    }

    bool compaction_due() const override {
        // The log must exceed both twice the snapshot and 65536 bytes. With a snapshot of 10000
        // bytes the limit is 65536; with one of 100000 it is 200000.
        return !read_only_ && log_bytes_ > std::max(2 * snapshot_bytes_, kLogBeforeCompaction);
    }

    Result<void> flush_append_only() override {
        if (read_only_) return base::ok();
        if (fd_ < 0) TRY(reopen());  // a failed compaction may have left no file open
        std::size_t n = doc_.change_count();
        if (n == flushed_) return base::ok();
        auto record =
            detail::encode_record(detail::RecordKind::Changes, doc_.save_changes_from(flushed_));
        // Remembers the size before the append, so that a failed write or sync can be rolled back
        // to it.
        off_t before = ::lseek(fd_, 0, SEEK_END);
        Result<void> w = base::ok();
        if (!base::write_all(fd_, record)) w = base::error(sys_error("cannot write", path_));
        if (w.ok() && ::fdatasync(fd_) != 0) w = base::error(sys_error("cannot sync", path_));
        if (!w.ok()) {
            // Leave no half record behind for the next append to bury.
            if (before >= 0 && ::ftruncate(fd_, before) == 0) (void)::fdatasync(fd_);
            // flushed_ has not moved, so the next flush encodes these changes again together with
            // any newer ones.
            return w;
        }
        flushed_ = n;
        log_bytes_ += record.size();
        return base::ok();
    }

    // Builds header and snapshot in memory and swaps them in as a whole file. The counters and
    // descriptor change only once the new file is in place, so a failed write leaves the old file
    // and its bookkeeping valid.
    Result<void> compact() override {
        if (read_only_) return base::ok();
        auto file = detail::file_header();
        auto record = detail::encode_record(detail::RecordKind::Snapshot, doc_.save());
        file.insert(file.end(), record.begin(), record.end());
        std::size_t count = doc_.change_count();
        // The directory lock makes a fixed temporary name safe, and a crash leaves no strays.
        TRY(base::write_file_atomic(path_, file, {.temp = path_.string() + ".tmp"}));
        // The old file is gone from the directory now: appends must go to the new one even if
        // syncing the directory fails.
        fs::path dir = path_.parent_path();
        // The result is held back until the counters and the descriptor match the new file, and is
        // returned last.
        auto synced = base::sync_directory(dir.empty() ? fs::path(".") : dir);
        snapshot_bytes_ = record.size();
        log_bytes_ = 0;
        flushed_ = count;
        // The old descriptor still refers to the replaced file, where appended records would be
        // lost.
        TRY(reopen());
        return synced;
    }

  private:
    void warn(std::string text) {
        // Prints before the move below empties text.
        std::fprintf(stderr, "warning: %s: %s\n", path_.c_str(), text.c_str());
        warning_ = std::move(text);
    }

    // A document file that is a symbolic link is kept as one: every write goes to its target,
    // so that compaction renames the fresh file over the target and not over the link.
    Result<void> follow_link() {
        struct stat st {};
        // lstat looks at the link itself. A missing path or an ordinary file needs no resolving
        // and passes through unchanged.
        if (::lstat(path_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return base::ok();
        std::error_code ec;
        fs::path target = fs::weakly_canonical(path_, ec);
        if (ec || target.empty())
            return base::error("cannot follow the link " + path_.string() + ": " + ec.message());
        struct stat target_st {};
        // A target that does not exist yet is accepted. lstat is used again so that a name that is
        // still a link after resolving is refused, as a directory is.
        if (::lstat(target.c_str(), &target_st) == 0 && !S_ISREG(target_st.st_mode))
            return base::error("the link " + path_.string() + " does not lead to a regular file");
        path_ = std::move(target);
        return base::ok();
    }

    // The lock belongs to the open descriptor, not to the existence of .lock: the file stays
    // behind, and closing lock_fd_ releases it. LOCK_NB makes a second writer fail at once instead
    // of waiting.
    Result<void> lock(const fs::path& dir) {
        fs::path lock_path = dir / ".lock";
        lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd_ < 0) return base::error(sys_error("cannot open lock file", lock_path));
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
            // close may change errno, so it is saved here and put back before sys_error reads it.
            int e = errno;
            ::close(lock_fd_);
            lock_fd_ = -1;
            if (e == EWOULDBLOCK)
                return base::error("the data directory " + dir.string() +
                                   " is in use by another running instance");
            errno = e;
            return base::error(sys_error("cannot lock", lock_path));
        }
        return base::ok();
    }

    Result<void> reopen() {
        if (fd_ >= 0) ::close(fd_);
        // There is no O_CREAT: a vanished file is an error, not a new file without a header. On
        // failure fd_ is -1, which makes the next flush try again.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) return base::error(sys_error("cannot open", path_));
        return base::ok();
    }

    fs::path path_;
    bool read_only_;
    crdt::Document doc_;
    int fd_ = -1;
    int lock_fd_ = -1;
    bool ready_ = false;
    // Number of document changes the file already holds; it advances only after a successful sync
    // or compaction.
    std::size_t flushed_ = 0;
    std::size_t snapshot_bytes_ = 0;
    std::size_t log_bytes_ = 0;
    std::string warning_;
};

}  // namespace

// Ignores its arguments and returns a store that writes no file; a file-backed one comes from
// open_migrating.
Result<std::unique_ptr<DocStore>> open(const StoreOptions&, const StoreHooks&) {
    return std::unique_ptr<DocStore>(std::make_unique<MemoryStore>());
}

Result<std::unique_ptr<DocStore>> open_migrating(const StoreOptions& options, const StoreHooks&,
                                                 const std::filesystem::path& path) {
    // A path ending in a slash has an empty file name and is refused before any directory is
    // created.
    if (path.empty() || path.filename().empty()) return base::error("no document file named");
    auto store = std::make_unique<FileStore>(path, options.read_only);
    // On failure the store is destroyed here, which closes its descriptors and releases the lock
    // without saving.
    TRY(store->open());
    return std::unique_ptr<DocStore>(std::move(store));
}

}  // namespace pelk_ui::persist
