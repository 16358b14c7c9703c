#include "base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace base {
namespace fs = std::filesystem;
namespace {

Error sys_error(const std::string& what, const fs::path& p) {
    return error(what + " " + p.string() + ": " + std::strerror(errno));
}

// Unique across threads by the counter and across processes by the pid; the random part keeps
// a name left by a crashed process of the same pid from blocking the exclusive create.
fs::path fresh_temp(const fs::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    fs::path temp = path;
    temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
            std::to_string(std::random_device()());
    return temp;
}

}  // namespace

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::size_t> read_full(int fd, std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool read_to_end(int fd, std::vector<std::uint8_t>& out) {
    std::uint8_t buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.insert(out.end(), buf, buf + n);
    }
}

Result<void> sync_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return sys_error("cannot open directory", dir);
    int r = ::fsync(fd);
    ::close(fd);
    if (r != 0) return sys_error("cannot sync directory", dir);
    return ok();
}

Result<void> write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes,
                               const AtomicWrite& how) {
    bool fixed = !how.temp.empty();
    fs::path temp = fixed ? how.temp : fresh_temp(path);
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (fixed ? O_TRUNC : O_EXCL);
    int fd = ::open(temp.c_str(), flags, 0600);
    if (fd < 0) return sys_error("cannot create", temp);
    // The umask may narrow the mode given to open; the file is the owner's to read and write.
    Result<void> written = ok();
    if (::fchmod(fd, 0600) != 0 || !write_all(fd, bytes)) written = sys_error("cannot write", temp);
    if (written.ok() && ::fsync(fd) != 0) written = sys_error("cannot sync", temp);
    ::close(fd);
    if (written.ok()) {
        if (how.keep_existing) {
            if (::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
                written = sys_error("cannot install", path);
        } else if (::rename(temp.c_str(), path.c_str()) != 0) {
            written = sys_error("cannot replace", path);
        }
    }
    // After a link the temporary is a second name of the file; after a rename it is gone already.
    if (!written.ok() || how.keep_existing) ::unlink(temp.c_str());
    return written;
}

}  // namespace base
