#pragma once
// Thin owners of an SQLite connection and a prepared statement, failures as values.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelk_ui::search {

// The catalogue holds the words of every message: only its owner may read it. SQLite gives the
// log and index files it makes beside it the file's own mode, so the file is made (or narrowed)
// before SQLite opens it; side files left by an earlier, looser version are narrowed too.
inline base::Result<void> keep_private(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return base::error("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    std::string why = ok ? "" : std::strerror(errno);
    ::close(fd);
    if (!ok) return base::error("cannot keep " + path.string() + " private: " + why);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        auto side = path.string() + suffix;
        struct stat side_st {};
        if (::stat(side.c_str(), &side_st) == 0 && (side_st.st_mode & 077) != 0 &&
            ::chmod(side.c_str(), 0600) != 0) {
            return base::error("cannot keep " + side + " private: " + std::strerror(errno));
        }
    }
    return base::ok();
}

class Connection {
  public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Immutable: read only, and without the WAL's side files, which even a reader creates when
    // they are missing; only for a file that no writer has open.
    enum class Mode { ReadWrite, ReadOnly, Immutable };

    base::Result<void> open(const std::filesystem::path& path, bool read_only) {
        return open(path, read_only ? Mode::ReadOnly : Mode::ReadWrite);
    }

    base::Result<void> open(const std::filesystem::path& path, Mode mode) {
        close();
        int flags = mode == Mode::ReadWrite ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                                            : SQLITE_OPEN_READONLY;
        flags |= SQLITE_OPEN_NOMUTEX;
        std::string name = path.string();
        if (mode == Mode::ReadWrite && name != ":memory:") TRY(keep_private(path));
        if (mode == Mode::Immutable) {
            flags |= SQLITE_OPEN_URI;
            name = immutable_uri(path);
        }
        int code = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
        if (code != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
            last_code_ = code;
            close();
            return base::error("cannot open " + path.string() + ": " + message);
        }
        sqlite3_extended_result_codes(db_, 1);
        // A reader may meet a writer's checkpoint; waiting briefly beats failing the query.
        sqlite3_busy_timeout(db_, 50);
        return base::ok();
    }
    void close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    bool is_open() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }

    base::Result<void> exec(const std::string& sql) {
        char* message = nullptr;
        int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (code == SQLITE_OK) return base::ok();
        last_code_ = code;
        std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        return base::error("search catalogue: " + text);
    }
    int changes() const { return sqlite3_changes(db_); }
    int last_code() const { return last_code_; }
    void note(int code) { last_code_ = code; }

  private:
    static std::string immutable_uri(const std::filesystem::path& path) {
        std::string uri = "file:";
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (unsigned char c : std::filesystem::absolute(path).string()) {
            if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
                uri += '%';
                uri += kHex[c >> 4];
                uri += kHex[c & 15];
            } else {
                uri += static_cast<char>(c);
            }
        }
        return uri + "?immutable=1";
    }

    sqlite3* db_ = nullptr;
    int last_code_ = SQLITE_OK;
};

class Statement {
  public:
    // A persistent statement is kept for many uses (see rewind); SQLite then keeps it out of
    // its lookaside memory, which is meant for short-lived ones.
    enum class Use { Once, Persistent };

    Statement(Connection& connection, const char* sql, Use use = Use::Once)
        : connection_(connection) {
        unsigned flags = use == Use::Persistent ? SQLITE_PREPARE_PERSISTENT : 0;
        code_ = connection.get()
                    ? sqlite3_prepare_v3(connection.get(), sql, -1, flags, &statement_, nullptr)
                    : SQLITE_MISUSE;
        if (code_ != SQLITE_OK) connection.note(code_);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return code_ == SQLITE_OK; }
    base::Error error() const {
        return base::error(
            std::string("search catalogue: ") +
            (connection_.get() ? sqlite3_errmsg(connection_.get()) : sqlite3_errstr(code_)));
    }

    void bind(int index, std::string_view text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    void bind(int index, const std::string& text) { bind(index, std::string_view(text)); }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(statement_, index, value); }
    void bind(int index, const std::optional<std::string>& text) {
        if (text) {
            bind(index, std::string_view(*text));
        } else {
            sqlite3_bind_null(statement_, index);
        }
    }
    void bind(int index, const std::optional<std::uint32_t>& value) {
        if (value) {
            bind(index, static_cast<std::int64_t>(*value));
        } else {
            sqlite3_bind_null(statement_, index);
        }
    }

    // Ready to be bound and stepped again: no row held, no parameter left from the last use.
    void rewind() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

    // True for a row, false when done.
    base::Result<bool> step() {
        if (!ok()) return error();
        int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        connection_.note(code);
        return error();
    }

    bool is_null(int column) const {
        return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        int size = sqlite3_column_bytes(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(size))
                     : std::string();
    }
    std::optional<std::string> optional_text(int column) const {
        if (is_null(column)) return std::nullopt;
        return text(column);
    }
    std::optional<std::uint32_t> optional_uint32(int column) const {
        if (is_null(column)) return std::nullopt;
        return static_cast<std::uint32_t>(int64(column));
    }

  private:
    Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

}  // namespace pelk_ui::search
