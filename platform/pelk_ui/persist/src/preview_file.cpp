// The preview file: magic and version, the stamp of the document file, the payload's length
// and checksum, then the payload.

#include "pelk_ui/preview_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/byte_order.hpp"
#include "base/file_io.hpp"

namespace pelk_ui::persist {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kMagic[8] = {'P', 'E', 'L', 'K', 'P', 'R', 'E', 'V'};
constexpr std::uint32_t kVersion = 1;
// Magic, version, five stamp fields, payload length and checksum: 8 + 4 + 40 + 8 + 4 = 64 bytes.
// It must change together with the layout write_preview produces.
constexpr std::size_t kHeadSize = 8 + 4 + 5 * 8 + 8 + 4;
// A preview is small by design; anything larger is not one of ours.
constexpr std::uint64_t kMaxPayload = 64u << 20;

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
    uLong c = crc32(0L, Z_NULL, 0);
    for (std::size_t off = 0; off < bytes.size();) {
        // zlib takes the length as a uInt, so the bytes are fed in pieces of at most 1 GiB, with
        // the running value carried over. An empty payload gives 0.
        std::size_t n = std::min<std::size_t>(bytes.size() - off, 1u << 30);
        c = crc32(c, bytes.data() + off, static_cast<uInt>(n));
        off += n;
    }
    return static_cast<std::uint32_t>(c);
}

std::int64_t nanoseconds(const struct timespec& t) {
    // The cast comes before the multiplication so that the product is 64 bits wide; 2 s and 5 ns
    // become 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

PreviewCheck damaged(std::string why) {
    return {PreviewCheck::Status::Damaged, {}, std::move(why)};
}

}  // namespace

base::Result<FileStamp> stamp_of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return base::error("cannot stat " + file.string() + ": " + std::strerror(errno));
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                     nanoseconds(st.st_ctim)};
}

base::Result<void> write_preview(const fs::path& preview, const fs::path& document,
                                 std::span<const std::uint8_t> payload) {
    // When the document cannot be stamped, this returns the error before anything is written, and
    // an earlier preview stays as it was.
    TRY_ASSIGN(FileStamp stamp, stamp_of(document));
    std::vector<std::uint8_t> out(kMagic, kMagic + 8);
    out.reserve(kHeadSize + payload.size());
    base::append_le<std::uint32_t>(out, kVersion);
    // The order here is the order in which check_preview reads the fields back. The signed times
    // are stored as their 64-bit patterns and cast back there, so times before 1970 survive.
    for (std::uint64_t v :
         {stamp.device, stamp.inode, stamp.size, static_cast<std::uint64_t>(stamp.modified_ns),
          static_cast<std::uint64_t>(stamp.changed_ns)})
        base::append_le<std::uint64_t>(out, v);
    base::append_le<std::uint64_t>(out, payload.size());
    base::append_le<std::uint32_t>(out, checksum(payload));
    out.insert(out.end(), payload.begin(), payload.end());
    // The temporary name lies beside the preview, which keeps the rename within one directory.
    return base::write_file_atomic(preview, out, {.temp = preview.string() + ".tmp"});
}

PreviewCheck check_preview(const fs::path& preview, const fs::path& document) {
    // Not followed and never waited on: only a regular file of ours is read.
    int fd = ::open(preview.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A default PreviewCheck has status Missing. Other failures to open count as damage,
        // including a symbolic link, which O_NOFOLLOW rejects.
        if (errno == ENOENT) return {};
        return damaged("cannot open " + preview.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    // Asked of the open descriptor, so type and size belong to the file being read even if the
    // path is replaced meanwhile.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<std::uint8_t> file;
    // The size is tested before reading, which keeps an oversized file from being loaded into
    // memory.
    bool read = regular && std::uint64_t(st.st_size) <= kHeadSize + kMaxPayload &&
                base::read_to_end(fd, file);
    ::close(fd);
    if (!regular) return damaged("not a regular file");
    if (!read) return damaged("cannot read " + preview.string());
    auto now = stamp_of(document);
    // Without the document there is nothing for the preview to stand for.
    if (!now.ok()) return {PreviewCheck::Status::Stale, {}, {}};
    // Twelve bytes cover magic and version. The full head is required only after the version
    // matches, so a shorter file of another version is still reported as OtherVersion.
    if (file.size() < 12 || std::memcmp(file.data(), kMagic, 8) != 0)
        return damaged("not a preview file");
    if (base::load_le<std::uint32_t>(file, 8) != kVersion)
        return {PreviewCheck::Status::OtherVersion, {}, {}};
    // Must precede the reads below and the subtraction of kHeadSize, which would wrap around for a
    // shorter file.
    if (file.size() < kHeadSize) return damaged("cut short");
    std::size_t at = 12;
    // Six calls move the offset from 12 to 60, where the checksum's four bytes complete the head.
    auto next = [&] {
        std::uint64_t v = base::load_le<std::uint64_t>(file, at);
        at += 8;
        return v;
    };
    FileStamp stamp;
    stamp.device = next();
    stamp.inode = next();
    stamp.size = next();
    stamp.modified_ns = static_cast<std::int64_t>(next());
    stamp.changed_ns = static_cast<std::int64_t>(next());
    std::uint64_t length = next();
    std::uint32_t sum = base::load_le<std::uint32_t>(file, at);
    // The length must match exactly, so trailing bytes are damage too: a 100-byte file has to
    // state 36.
    if (length > kMaxPayload || length != file.size() - kHeadSize)
        return damaged("its length does not match its content");
    std::span<const std::uint8_t> payload(file.data() + kHeadSize, length);
    if (checksum(payload) != sum) return damaged("its checksum does not match its content");
    // Compared last, so a damaged payload is reported as damage even when the document has also
    // changed. The checksum does not cover the stamp; an altered stamp shows up here as Stale.
    if (stamp != *now) return {PreviewCheck::Status::Stale, {}, {}};
    return {PreviewCheck::Status::Usable, {payload.begin(), payload.end()}, {}};
}

}  // namespace pelk_ui::persist
