/*
 * Lists the files that can be attached and imports a chosen one into the blob store. Both jobs run
 * on detached threads that share no app state: they get copies of their arguments and post one
 * reply, marked with the request's id, to a bounded queue. A listing walks the folder and one
 * level of subfolders, then sorts and cuts the result. An import resolves the path, checks it
 * before and after opening, reads it under a size cap and stores the bytes.
 * start_attachment_import lets one import be pending at a time.
 */
#include "app/attachments/attachments.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "base/file_io.hpp"
#include "doc/orders.hpp"
#include "vesk/blobstore.hpp"

namespace app {
namespace fs = std::filesystem;

namespace {

// Directories and refused links do not count towards the read limit; this bounds what a folder
// full of them costs.
constexpr std::size_t kListingExamineLimit = 2000;
constexpr std::size_t kReadChunk = 1 << 20;

// Both paths canonical. The folder itself is not inside itself.
bool is_within(const fs::path& root, const fs::path& path) {
    // Compares whole path elements, not characters: /data/att contains /data/att/x.png but not
    // /data/attic/x.png, although the text of the second begins the same. Equal paths use up both
    // sides and give false.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // the empty last element of a root that ends in '/'
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end();
}

std::string file_name_of(const fs::path& path) {
    return actions::to_valid_utf8(path.filename().native());
}

std::uint64_t size_of(const fs::path& path) {
    struct stat info {};
    // stat follows links. A file that cannot be examined counts as 0 bytes, so it is still listed.
    if (::stat(path.c_str(), &info) != 0 || info.st_size < 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// The state of one listing, passed through the recursion so that both limits hold for the folder
// and its subfolders together.
struct Walk {
    std::optional<fs::path>
        root;  // canonical; none when it cannot be resolved (links are then refused)
    std::vector<FolderEntry> entries;
    std::size_t examined = 0;
    bool full() const {
        return entries.size() >= kListingReadLimit || examined >= kListingExamineLimit;
    }
};

void add_entry(Walk& walk, const fs::path& path, bool is_link) {
    std::uint64_t size = 0;
    if (is_link) {
        std::error_code error;
        // A link is judged by its final target. One that cannot be resolved stays in the list with
        // size 0, and importing it fails in read_inside.
        fs::path target = fs::canonical(path, error);
        if (!error) {
            // Never report (or later read) what lies outside the folder.
            if (!walk.root || !is_within(*walk.root, target)) return;
            size = size_of(target);
        }
    } else {
        size = size_of(path);
    }
    std::string name = file_name_of(path);
    bool video = is_video_file_name(name);
    walk.entries.push_back({path, std::move(name), size, video});
}

// The folder's entries in the file system's order; its subfolders are walked in place, one level.
void walk_folder(Walk& walk, const fs::path& folder, bool top) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end && !walk.full();
         it.increment(error)) {
        // Counted before the type is known, so directories and refused links use up the limit too.
        ++walk.examined;
        std::error_code type_error;
        // symlink_status does not follow links, so a link to a directory goes to add_entry and is
        // never walked; links therefore cannot lead the walk in circles or out of the folder.
        fs::file_status status = it->symlink_status(type_error);
        if (type_error || status.type() == fs::file_type::none ||
            status.type() == fs::file_type::unknown)
            continue;
        if (status.type() == fs::file_type::directory) {
            if (top) walk_folder(walk, it->path(), false);
            continue;
        }
        add_entry(walk, it->path(), status.type() == fs::file_type::symlink);
    }
}

base::Result<std::vector<FolderEntry>> read_folder(const fs::path& folder) {
    std::error_code error;
    // walk_folder simply stops on an error, so this probe is what tells an unreadable folder from
    // an empty one.
    fs::directory_iterator probe(folder, error);
    if (error) return base::error("workspace is unavailable");
    Walk walk;
    if (fs::path root = fs::canonical(folder, error); !error) walk.root = std::move(root);
    walk_folder(walk, folder, true);
    // Sorting comes before the cut, so the entries shown are the first in order of all that were
    // read, not the first the file system returned. Equal names keep their order.
    std::stable_sort(walk.entries.begin(), walk.entries.end(),
                     [](const FolderEntry& a, const FolderEntry& b) {
                         return doc::entry_before(a.name, b.name);
                     });
    if (walk.entries.size() > kListingShown) walk.entries.resize(kListingShown);
    return std::move(walk.entries);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool shareable(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_size >= 0 &&
           static_cast<std::uint64_t>(info.st_size) <= kMaxAttachmentBytes;
}

// Where the open descriptor really leads, so that a link or folder swapped in after the check
// cannot smuggle in another file. Without /proc the file must still be the one checked.
bool opened_inside(int fd, const fs::path& root, const struct stat& checked,
                   const struct stat& opened) {
    std::error_code error;
    // The kernel's link names the file behind the descriptor, whatever the path leads to by now.
    // The fallback compares device and inode, which together identify a file.
    fs::path target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error) return is_within(root, target);
    return checked.st_dev == opened.st_dev && checked.st_ino == opened.st_ino;
}

// Up to one byte past the limit, so that a file that grew is noticed without reading it all.
base::Result<std::vector<std::uint8_t>> read_capped(int fd, std::uint64_t expected) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(expected, kMaxAttachmentBytes)) + 1);
    // The test is <= so that a file of exactly the limit gets one more pass, whose read of 0 bytes
    // ends the loop. If that pass finds data, the size ends up above the limit and read_inside
    // refuses it. A 2.5 MiB file takes three passes, the last one short.
    while (bytes.size() <= kMaxAttachmentBytes) {
        std::size_t start = bytes.size();
        bytes.resize(start + kReadChunk);
        auto got = base::read_full(fd, std::span(bytes).subspan(start));
        if (!got) return base::error("could not read file");
        bytes.resize(start + *got);
        if (*got < kReadChunk) break;
    }
    return bytes;
}

base::Result<std::vector<std::uint8_t>> read_inside(const fs::path& folder, const fs::path& path) {
    std::error_code error;
    // Links are resolved first, so the folder check applies to the real file.
    fs::path resolved = fs::canonical(path, error);
    if (error) return base::error("file is unavailable");
    fs::path root = fs::canonical(folder, error);
    if (error) return base::error("attachment folder is unavailable");
    if (!is_within(root, resolved)) return base::error("file is outside the attachment folder");

    // Refused from the metadata before the file is opened: opening a device or a pipe can block
    // or have effects of its own.
    struct stat checked {};
    if (::stat(resolved.c_str(), &checked) != 0) return base::error("file is unavailable");
    if (!shareable(checked)) return base::error("file is not shareable or exceeds 32 MiB");

    // O_NOFOLLOW makes open fail with ELOOP if the last element has become a link since it was
    // resolved. O_NONBLOCK keeps a pipe swapped in meanwhile from blocking the open, and O_NOCTTY
    // a terminal from becoming the controlling one.
    Descriptor fd(
        ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ELOOP) return base::error("file is outside the attachment folder");
        if (errno == ENOENT || errno == ENOTDIR) return base::error("file is unavailable");
        return base::error("could not read file");
    }
    struct stat opened {};
    // The path may lead to another file by now, so type and size are checked again on the
    // descriptor that is read.
    if (::fstat(fd.get(), &opened) != 0) return base::error("could not read file");
    if (!shareable(opened)) return base::error("file is not shareable or exceeds 32 MiB");
    if (!opened_inside(fd.get(), root, checked, opened))
        return base::error("file is outside the attachment folder");

    TRY_ASSIGN(auto bytes, read_capped(fd.get(), static_cast<std::uint64_t>(opened.st_size)));
    // The size from fstat was only a hint for reserving memory; the file may have changed since,
    // so the bytes actually read decide.
    if (bytes.empty()) return base::error("file is empty");
    if (bytes.size() > kMaxAttachmentBytes) return base::error("file exceeds 32 MiB");
    return bytes;
}

}  // namespace

bool can_view_image_source(const ChatApp& app, std::string_view reference) {
    return app.read_model().can_view_image_source(reference);
}

std::vector<FolderEntry> list_attachment_folder(const fs::path& folder) {
    // An unreadable folder gives an empty list here; the thread version below passes the error
    // text on.
    auto listing = read_folder(folder);
    if (!listing) return {};
    return std::move(listing).value();
}

base::Result<ImportedFile> import_attachment_file(const fs::path& folder, const fs::path& path) {
    TRY_ASSIGN(auto bytes, read_inside(folder, path));
    // The name comes from the path as given, so a link keeps its own name, not its target's.
    std::string name = file_name_of(path);
    if (name.empty()) name = "file";
    vesk::blobstore::Sniffed sniffed = vesk::blobstore::sniff(bytes);
    auto key = vesk::blobstore::put(bytes);
    if (!key) return base::error("shared content store refused the attachment");
    // The bytes are read back and compared, so a key is returned only for content that the store
    // can really deliver.
    auto stored = vesk::blobstore::get(*key);
    if (!stored || *stored != bytes) return base::error("shared byte verification failed");
    bool video = is_video_file_name(name);
    return ImportedFile{std::move(name), std::move(*key), bytes.size(),
                        sniffed.width,   sniffed.height,  video};
}

void list_attachment_folder_thread(base::BoundedQueue<PickerReply> sender, fs::path folder,
                                   std::uint64_t request_id) {
    // Starts out as a failure, so an exception still leaves a valid reply to send. The catch is
    // needed because an exception that leaves a thread ends the process.
    PickerReply reply{request_id, std::string("workspace is unavailable")};
    try {
        auto listing = read_folder(folder);
        if (listing)
            reply.result = std::move(listing).value();
        else
            reply.result = listing.message();
    } catch (...) {
        // Out of memory while listing: the panel shows the folder as unavailable.
    }
    (void)sender.try_send(std::move(reply));
}

void import_attachment_thread(base::BoundedQueue<ImportReply> sender, fs::path folder,
                              fs::path path, std::uint64_t request_id) {
    // Prefilled with an error for the same reason as in the listing thread.
    ImportReply reply{request_id, std::string("could not read file")};
    try {
        auto imported = import_attachment_file(folder, path);
        if (imported)
            reply.result = std::move(imported).value();
        else
            reply.result = imported.message();
    } catch (...) {
        // Out of memory while reading: reported as a failed read.
    }
    (void)sender.try_send(std::move(reply));
}

bool start_folder_listing(base::BoundedQueue<PickerReply> sender, std::uint64_t request_id) {
    try {
        // The folder is determined on the calling thread. False means that no thread could be
        // started, so no reply will come.
        std::thread(list_attachment_folder_thread, std::move(sender), attachment_root_dir(),
                    request_id)
            .detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool ChatApp::start_attachment_import(std::string_view channel, const fs::path& path) {
    if (!can_write()) return false;
    if (pending_import) return false;
    // Stops at the maximum instead of wrapping round, so no id is given out twice.
    if (import_request_counter == std::numeric_limits<std::uint64_t>::max()) {
        status_line = "Attachment import unavailable: request counter exhausted";
        return false;
    }
    std::uint64_t request_id = import_request_counter++;
    // Recorded before the thread starts, so that a quick reply finds its request. The channel and
    // identity are kept as they were at the start, even if the user switches meanwhile.
    pending_import = PendingImport{std::string(channel), identity.id, request_id};
    status_line = "Preparing attachment…";
    try {
        // std::thread copies its arguments, so path need not outlive this call.
        std::thread(import_attachment_thread, import_channel, attachment_root_dir(), path,
                    request_id)
            .detach();
    } catch (const std::system_error&) {
        // Without the reset the test for a pending import would refuse every later one, as no
        // reply will come.
        pending_import.reset();
        status_line = "Attachment import failed: could not start the import";
        return false;
    }
    return true;
}

}  // namespace app
