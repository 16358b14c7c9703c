// The preview kept beside a stored document: usable only while the document file is exactly
// the one it was taken from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "pelk_ui/persist.hpp"
#include "pelk_ui/preview_file.hpp"
#include "temp_dir.hpp"
#include "test_support/files.hpp"

namespace pelk_ui::persist {
namespace {

namespace fs = std::filesystem;
using Status = PreviewCheck::Status;

using test_support::file_bytes;
using test_support::write_bytes;

struct Files {
    fs::path document;
    fs::path preview;
};

// Each row starts from a fresh document with a fresh preview, makes one alteration and then checks
// the pair. Stale means the document no longer matches the stamp, while Damaged concerns the
// preview file itself.
TEST(persist_Preview, CountsOnlyWhileTheDocumentIsExactlyAsStamped) {
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        std::function<void(const Files&)> after_write;  // what happens once the preview is there
        Status expected;
    };
    const std::vector<Case> cases = {
        {"untouched", [](const Files&) {}, Status::Usable},
        {"never written", [](const Files& f) { fs::remove(f.preview); }, Status::Missing},
        {"document changed after it",
         [](const Files& f) {
             // Reopening and appending one record changes the document file while the preview
             // keeps its old stamp.
             auto store = open_migrating({}, {}, f.document);
             ASSERT_TRUE(store.ok()) << store.message();
             ASSERT_TRUE((*store)->doc().put(crdt::ROOT, "later", crdt::Scalar{true}).ok());
             ASSERT_TRUE((*store)->flush_append_only().ok());
         },
         Status::Stale},
        {"document replaced by an equal copy",
         [](const Files& f) {
             // The bytes come back identical but in a newly created file, so this row requires the
             // stamp to cover more than the content.
             auto bytes = file_bytes(f.document);
             fs::remove(f.document);
             write_bytes(f.document, bytes);
         },
         Status::Stale},
        {"document gone", [](const Files& f) { fs::remove(f.document); }, Status::Stale},
        {"payload byte flipped",
         [](const Files& f) {
             auto bytes = file_bytes(f.preview);
             // XOR with a nonzero mask is sure to change the byte, whatever value it had.
             bytes.back() ^= 0x40;
             write_bytes(f.preview, bytes);
         },
         Status::Damaged},
        {"cut short",
         [](const Files& f) {
             auto bytes = file_bytes(f.preview);
             bytes.resize(bytes.size() - 3);
             write_bytes(f.preview, bytes);
         },
         Status::Damaged},
        {"not a preview",
         [](const Files& f) { write_bytes(f.preview, std::vector<std::uint8_t>(40, 'x')); },
         Status::Damaged},
        {"a pipe in its place",
         [](const Files& f) {
             // Opening a FIFO for reading normally blocks until a writer appears, so the check
             // must turn it down without waiting or the test would hang.
             fs::remove(f.preview);
             ASSERT_EQ(::mkfifo(f.preview.c_str(), 0600), 0);
         },
         Status::Damaged},
        {"a link in its place",
         [](const Files& f) {
             // The link leads to the intact preview, so a check that simply followed it would find
             // nothing wrong. Being a link is enough for Damaged.
             fs::rename(f.preview, f.preview.string() + ".real");
             fs::create_symlink(f.preview.string() + ".real", f.preview);
         },
         Status::Damaged},
        {"another version",
         [](const Files& f) {
             auto bytes = file_bytes(f.preview);
             // Only this byte changes, and the result must be OtherVersion rather than Damaged, so
             // the version has to be judged ahead of any damage the edit might cause.
             bytes[8] = 99;
             write_bytes(f.preview, bytes);
         },
         Status::OtherVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory per row keeps leftovers such as the pipe or the renamed ".real" file away
        // from the next row.
        TempDir dir;
        Files files{dir.path / "doc.pelkdoc", dir.path / "doc.preview"};
        {
            // Opening creates the document. The store must be closed before the preview is
            // written, because closing can still write to the file and because a row may need to
            // open it for writing again.
            auto store = open_migrating({}, {}, files.document);
            ASSERT_TRUE(store.ok()) << store.message();
        }
        ASSERT_TRUE(write_preview(files.preview, files.document, payload).ok());
        // A failed ASSERT inside a row's function returns from that function only, so the check
        // below still runs and may report a second failure.
        c.after_write(files);
        PreviewCheck check = check_preview(files.preview, files.document);
        EXPECT_EQ(check.status, c.expected) << check.why;
        // The payload is handed out for a usable preview and must stay empty for every other
        // status, so a caller cannot show stale bytes by mistake.
        if (c.expected == Status::Usable) EXPECT_EQ(check.payload, payload);
        if (c.expected == Status::Damaged) EXPECT_FALSE(check.why.empty());
        if (c.expected != Status::Usable) EXPECT_TRUE(check.payload.empty());
    }
}

TEST(persist_Preview, IsPrivateAndLeavesNoTemporary) {
    TempDir dir;
    fs::path document = dir.path / "doc.pelkdoc", preview = dir.path / "doc.preview";
    { ASSERT_TRUE(open_migrating({}, {}, document).ok()); }
    ASSERT_TRUE(write_preview(preview, document, std::vector<std::uint8_t>{9}).ok());
    // The second write covers replacing an existing preview; the payload check at the end expects
    // 10, not 9.
    ASSERT_TRUE(write_preview(preview, document, std::vector<std::uint8_t>{10}).ok());
    struct stat st {};
    ASSERT_EQ(::stat(preview.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(preview.string() + ".tmp"));
    EXPECT_EQ(check_preview(preview, document).payload, std::vector<std::uint8_t>{10});
}

TEST(persist_Preview, AnUnchangedStoreClosesWithoutRewritingItsFile) {
    TempDir dir;
    fs::path document = dir.path / "doc.pelkdoc";
    {
        auto store = open_migrating({}, {}, document);
        ASSERT_TRUE(store.ok());
        // Nothing flushes this change explicitly; closing the store at the end of the block saves
        // it, and the first stamp is taken after that.
        ASSERT_TRUE((*store)->doc().put(crdt::ROOT, "k", crdt::Scalar{true}).ok());
    }
    auto before = stamp_of(document);
    ASSERT_TRUE(before.ok());
    { ASSERT_TRUE(open_migrating({}, {}, document).ok()); }
    auto after = stamp_of(document);
    ASSERT_TRUE(after.ok());
    // A rewrite on close would give the document a new stamp and make its preview stale, although
    // nothing was edited.
    EXPECT_EQ(*after, *before);
}

}  // namespace
}  // namespace pelk_ui::persist
