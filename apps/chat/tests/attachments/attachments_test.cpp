// Attachments: file-name classification, the folder listing, importing a file into the blob
// store (only from inside the attachment folder), and the roads from the panel's targets to a
// sent message through the headless host.

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../support/chat_app_fixture.hpp"
#include "app/attachments/attachments.hpp"
#include "app/chat_app.hpp"
#include "app/scenes/demo_pictures.hpp"
#include "attachments_fixture.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/testing.hpp"

namespace {

using attachments_test::eventually;
using attachments_test::TempFolders;
namespace fs = std::filesystem;
namespace tg = app::target;

// Follows attachments from file name to sent message. The first tests call free functions
// directly, with TempFolders providing a fresh folder and blob store for listing and import. The
// later ones drive a ChatApp inside a headless TestHost: an action marks a request as pending, the
// work replies through a channel, and a later frame applies the reply, so these tests run frames
// until the pending field clears. Real pictures come from png_of, whose bytes also give the
// expected blob key.
std::vector<std::uint8_t> png_of(int width, int height) {
    app::DemoCanvas canvas(width, height);
    canvas.fill_vertical_gradient({10, 20, 30}, {40, 50, 60});
    return *app::encode_png(canvas);
}

// --- Names ---

TEST(attachments_Names, ExtensionsClassifyIgnoringAsciiCase) {
    struct Row {
        const char* name;
        bool image;
        bool video;
    };
    // The rows sit at the edges of the rule: the last dot decides, so "shot.png.txt" is no image,
    // while ".png" is one although nothing stands before its dot. "pngfile" shows that the letters
    // alone are not enough.
    const Row rows[] = {
        {"photo.JPEG", true, false}, {"clip.MP4", false, true},   {"README", false, false},
        {".png", true, false},       {"a.tar.gz", false, false},  {"shot.png.txt", false, false},
        {"movie.webm", false, true}, {"trailing.", false, false}, {"x.Gif", true, false},
        {"v.ogv", false, true},      {"p.bmp", true, false},      {"pngfile", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::is_image_file_name(row.name), row.image);
        EXPECT_EQ(app::is_video_file_name(row.name), row.video);
    }
    // The extension is the part after the last dot, without the dot itself, so a.tar.gz gives gz.
    // A name without a dot gives nullopt rather than an empty string.
    EXPECT_EQ(app::file_extension("a.tar.gz"), std::optional<std::string_view>("gz"));
    EXPECT_EQ(app::file_extension("none"), std::nullopt);
}

// A variable that is set but empty differs from one that is unset: the first gives an empty path,
// and the fallback applies to the second. The test changes the process environment and leaves the
// variable unset at the end.
TEST(attachments_Names, TheFolderIsTheVariableUnchangedOrVarWorkspace) {
    ::setenv("PELK_CHAT_ATTACH_DIR", "relative/dir/", 1);
    // Path comparison goes by elements and counts a trailing slash as an empty last one, so
    // dropping the slash or making the path absolute would fail here.
    EXPECT_EQ(app::attachment_root_dir(), fs::path("relative/dir/"));
    ::setenv("PELK_CHAT_ATTACH_DIR", "", 1);
    EXPECT_EQ(app::attachment_root_dir(), fs::path(""));
    ::unsetenv("PELK_CHAT_ATTACH_DIR");
    EXPECT_EQ(app::attachment_root_dir(), fs::path("/var/workspace"));
}

// Runs each reference under both permission contexts, because a well-formed reference is not
// enough by itself: without read permission even the rows marked as shown must be refused.
TEST(attachments_Names, OnlyBlobKeysAndTheTwoDemoPicturesMayBeShownAndOnlyWithRead) {
    auto chat = app::ChatApp::new_for_screenshot();
    std::string key(64, 'a');
    struct Row {
        const char* label;
        std::string reference;
        bool shown;
    };
    const std::vector<Row> rows = {
        {"key", key, true},
        {"upper-case key", std::string(64, 'F'), true},
        {"63 digits", std::string(63, 'a'), false},
        {"65 digits", std::string(65, 'a'), false},
        {"not hex", std::string(63, 'a') + "g", false},
        {"call grid", "pelk-demo://call-grid", true},
        {"shared shot", "pelk-demo://shared-shot", true},
        {"other demo", "pelk-demo://other", false},
        {"blob address", "pelk-blob://" + key, false},
        {"path", "/etc/passwd", false},
        {"file url", "file:///etc/passwd", false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        chat->permissions = pelk_ui::permissions::PermissionContext::permissive();
        EXPECT_EQ(app::can_view_image_source(*chat, row.reference), row.shown);
        chat->permissions = pelk_ui::permissions::PermissionContext::denied();
        EXPECT_FALSE(app::can_view_image_source(*chat, row.reference));
    }
}

// --- Listing ---

using attachments_Listing = TempFolders;

// Depth and link targets decide what is listed: sub/c.md is in, the file one level deeper is out.
// A link is kept when its target lies in the folder, even if that target does not exist.
TEST_F(attachments_Listing, ListsFilesAndOneSubfolderLevelSortedByLowercaseName) {
    write(folder_ / "b.txt", "bb");
    write(folder_ / "A.png", "a");
    write(folder_ / "clip.mov", "12345");
    fs::create_directories(folder_ / "sub" / "deeper");
    write(folder_ / "sub" / "c.md", "ccc");
    write(folder_ / "sub" / "deeper" / "hidden.txt", "x");
    write(outside_ / "secret.txt", "secret");
    // This target resolves to a place outside the folder, so the name must be absent from the list
    // below.
    fs::create_symlink(outside_ / "secret.txt", folder_ / "escape.txt");
    fs::create_symlink(folder_ / "b.txt", folder_ / "link-to-b.txt");
    fs::create_symlink(folder_ / "gone", folder_ / "dangling");

    auto listing = app::list_attachment_folder(folder_);
    std::vector<std::string> names;
    for (const auto& entry : listing) names.push_back(entry.name);
    // Files from the subfolder are merged into one order and not grouped: c.md from sub lands
    // between b.txt and clip.mov. A.png comes first because case is ignored, not because capitals
    // sort early.
    EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.txt", "c.md", "clip.mov", "dangling",
                                               "link-to-b.txt"}));
    // Call this with a name the listing holds, since the found iterator is dereferenced directly.
    auto find = [&](const std::string& name) {
        return *std::find_if(listing.begin(), listing.end(),
                             [&](const auto& e) { return e.name == name; });
    };
    EXPECT_EQ(find("clip.mov"), (app::FolderEntry{folder_ / "clip.mov", "clip.mov", 5, true}));
    EXPECT_EQ(find("c.md").path, folder_ / "sub" / "c.md");
    // A link reports the size of its target, here the two bytes of b.txt. The dangling link has no
    // target to measure and reports 0.
    EXPECT_EQ(find("link-to-b.txt").size, 2u);
    EXPECT_EQ(find("dangling").size, 0u);
}

// Two limits are at work, one on entries read and one on entries kept. The first half stays below
// the read limit, so the result is exact. The second half has 370 files, so just the count, the
// order and the absence of duplicates can be checked.
TEST_F(attachments_Listing, KeepsTheFirstSixtyByNameAndReadsAtMostTwoHundred) {
    for (int i = 0; i < 70; ++i) {
        char name[32];
        // Names are created backwards, F69 first and F00 last, so returning files in creation
        // order would fail. The two-digit padding makes name order equal number order.
        std::snprintf(name, sizeof name, "F%02d.txt", 69 - i);
        write(folder_ / name, "x");
    }
    auto listing = app::list_attachment_folder(folder_);
    // Sorting must come before the cut: of F00 to F69 the last ten are dropped, which leaves F59
    // at the end. The assert also protects front() and back() from an empty listing.
    ASSERT_EQ(listing.size(), 60u);
    EXPECT_EQ(listing.front().name, "F00.txt");
    EXPECT_EQ(listing.back().name, "F59.txt");

    fs::create_directories(folder_ / "many");
    for (int i = 0; i < 300; ++i) write(folder_ / "many" / ("m" + std::to_string(i)), "");
    listing = app::list_attachment_folder(folder_);
    EXPECT_EQ(listing.size(), 60u);
    // Uses the same comparison as the application, because the mix of F and m names that gets read
    // is not fixed and no list of names can be expected.
    EXPECT_TRUE(std::is_sorted(listing.begin(), listing.end(), [](const auto& a, const auto& b) {
        return doc::entry_before(a.name, b.name);
    }));
    // Which 200 of the 370 are read depends on the walk; none is read twice.
    std::set<fs::path> paths;
    // The set merges equal paths, so equal counts mean that no path appears twice.
    for (const auto& entry : listing) paths.insert(entry.path);
    EXPECT_EQ(paths.size(), listing.size());
}

// Runs the thread's function on the test's own thread, so the reply is already queued when it
// returns and try_receive needs no waiting.
TEST_F(attachments_Listing, AMissingFolderAnswersWorkspaceIsUnavailable) {
    base::BoundedQueue<app::PickerReply> channel(4, pelk_ui::wake::request_wake);
    app::list_attachment_folder_thread(channel, base_ / "nope", 7);
    auto reply = channel.try_receive();
    ASSERT_TRUE(reply);
    // The reply carries the request number 7 back, which lets a receiver match it to its request,
    // and holds an error text where a listing would otherwise be.
    EXPECT_EQ(*reply, (app::PickerReply{7, std::string("workspace is unavailable")}));
}

// --- Import ---

using attachments_Import = TempFolders;

// Nobody passes 40 and 30 to the import; they are read from the content. The key is computed from
// the same bytes, so comparing it and then reading the blob back covers the whole round trip.
TEST_F(attachments_Import, APngIsStoredWithItsSniffedSizeAndReadsBack) {
    auto png = png_of(40, 30);
    write(folder_ / "shot.png", png);
    auto imported = app::import_attachment_file(folder_, folder_ / "shot.png");
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(imported->name, "shot.png");
    EXPECT_EQ(imported->blob, vesk::blobstore::key_for(png));
    EXPECT_EQ(imported->size, png.size());
    EXPECT_EQ(imported->width, 40u);
    EXPECT_EQ(imported->height, 30u);
    EXPECT_FALSE(imported->is_video);
    EXPECT_EQ(vesk::blobstore::get(imported->blob), png);
}

// However a path leaves the folder, directly, through "..", by a link or through a linked
// directory, the message is the same. Files inside the folder get a message about their own state
// instead.
TEST_F(attachments_Import, RefusalsNameTheirReason) {
    write(folder_ / "empty.txt", std::string());
    write(outside_ / "secret.txt", "secret");
    fs::create_symlink(outside_ / "secret.txt", folder_ / "escape.txt");
    fs::create_directories(folder_ / "dir");
    // In outdir/secret.txt the last component is an ordinary file and the link sits above it, so
    // looking at the file alone would miss the way out.
    fs::create_symlink(outside_, folder_ / "outdir");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // The refusal therefore also shows that the import does not hang on it.
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
    // 32 MiB is 33554432 bytes, so this file has 33554433. The test below takes the file that is
    // exactly at the limit.
    sized(folder_ / "big.bin", (32u << 20) + 1);
    // This path starts with the same characters as the folder's path, base_/workspace, so a plain
    // string prefix test would let it in. Containment has to go by whole path components.
    write(base_ / "workspace-evil.txt", "sibling with the folder's name as prefix");
    struct Row {
        const char* label;
        fs::path path;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"missing", folder_ / "nope.txt", "file is unavailable"},
        {"outside", outside_ / "secret.txt", "file is outside the attachment folder"},
        {"dot-dot", folder_ / ".." / "outside" / "secret.txt",
         "file is outside the attachment folder"},
        {"link out", folder_ / "escape.txt", "file is outside the attachment folder"},
        {"through a linked folder", folder_ / "outdir" / "secret.txt",
         "file is outside the attachment folder"},
        {"name prefix", base_ / "workspace-evil.txt", "file is outside the attachment folder"},
        {"the folder itself", folder_, "file is outside the attachment folder"},
        {"system file", "/etc/hostname", "file is outside the attachment folder"},
        {"directory", folder_ / "dir", "file is not shareable or exceeds 32 MiB"},
        {"named pipe", folder_ / "pipe", "file is not shareable or exceeds 32 MiB"},
        {"one byte over", folder_ / "big.bin", "file is not shareable or exceeds 32 MiB"},
        {"empty", folder_ / "empty.txt", "file is empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto imported = app::import_attachment_file(folder_, row.path);
        ASSERT_FALSE(imported.ok());
        EXPECT_EQ(imported.message(), row.error);
    }
    // A refusal after storing would still leak the content into the store, so the key of the six
    // bytes written to secret.txt must be unknown there.
    EXPECT_FALSE(vesk::blobstore::has(
        vesk::blobstore::key_for(std::vector<std::uint8_t>{'s', 'e', 'c', 'r', 'e', 't'})));
}

// The limit is inclusive, and a link is judged by where it leads, not refused for being a link.
TEST_F(attachments_Import, ExactlyThirtyTwoMebibytesIsTakenAndALinkInsideTheFolderIsFollowed) {
    sized(folder_ / "limit.bin", 32u << 20);
    auto imported = app::import_attachment_file(folder_, folder_ / "limit.bin");
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(imported->size, 32u << 20);

    write(folder_ / "real.mp4", "not really a video");
    // The relative target is resolved from the link's own folder, so it stays inside.
    fs::create_symlink("real.mp4", folder_ / "alias.MKV");
    imported = app::import_attachment_file(folder_, folder_ / "alias.MKV");
    ASSERT_TRUE(imported.ok()) << imported.message();
    // Name and kind come from the path that was asked for, not from real.mp4 behind it. The
    // upper-case MKV still counts as a video, and its width stays 0.
    EXPECT_EQ(imported->name, "alias.MKV");
    EXPECT_TRUE(imported->is_video);
    EXPECT_EQ(imported->width, 0u);
}

// Takes away the store that SetUp installed. The file itself is valid, so the refusal can come
// from nothing but the missing store.
TEST_F(attachments_Import, WithoutAStoreTheContentStoreRefuses) {
    vesk::blobstore::set_store(nullptr);
    write(folder_ / "a.txt", "a");
    auto imported = app::import_attachment_file(folder_, folder_ / "a.txt");
    ASSERT_FALSE(imported.ok());
    EXPECT_EQ(imported.message(), "shared content store refused the attachment");
}

// --- The roads through the app object ---

class attachments_App : public TempFolders {
  protected:
    // The base SetUp runs first so that the folder variable and the store exist before the app is
    // built. The raw pointer is taken before ownership moves into the host, since made is empty
    // afterwards.
    void SetUp() override {
        TempFolders::SetUp();
        auto made = chat_test::normal_app({"u_tester", "Tess Tester", "TT", 3});
        chat_ = made.get();
        host_ = std::make_unique<pelk_ui::testing::TestHost>(std::move(made));
        frame();
        ASSERT_EQ(chat_->current_channel, "c_general");
    }
    // The host and the app in it go first, while the store and the folders still exist. From then
    // on chat_ points to nothing valid.
    void TearDown() override {
        host_.reset();
        TempFolders::TearDown();
    }
    // A failed assert in a helper returns from the helper alone; the calling test goes on.
    void frame() { ASSERT_TRUE(host_->frame().ok()); }
    // Calls the app's target handler directly with the host's document, with no pointer event or
    // hit region in between.
    void activate(app::UiTarget target) { chat_->activate_target(std::move(target), host_->doc()); }
    // Frames until the import's reply has been applied.
    void finish_import() {
        // The condition itself runs a frame on each try, because replies are applied during
        // frames; sleeping alone would never clear pending_import.
        ASSERT_TRUE(eventually([&] {
            frame();
            return !chat_->pending_import.has_value();
        }));
    }
    // Searches from the newest message back, so later messages without an attachment do not hide
    // the one looked for. Gives nullopt when no message has one.
    std::optional<model::Attachment> last_attachment() const {
        for (auto it = chat_->messages.rbegin(); it != chat_->messages.rend(); ++it) {
            if (it->attachment) return it->attachment;
        }
        return std::nullopt;
    }

    // Borrowed from host_, which owns the app.
    app::ChatApp* chat_ = nullptr;
    std::unique_ptr<pelk_ui::testing::TestHost> host_;
};

// Activation opens the panel at once and leaves the listing to a later frame. The loading status
// must go away again when the reply is applied, hence the check for nullopt at the end.
TEST_F(attachments_App, AttachListsTheFolderIntoThePanel) {
    write(folder_ / "notes.md", "# notes");
    write(folder_ / "clip.mp4", "v");
    activate(tg::Attach{});
    EXPECT_TRUE(chat_->attachment_panel_open);
    EXPECT_EQ(chat_->status_line, "Loading attachments…");
    ASSERT_TRUE(eventually([&] {
        frame();
        return !chat_->pending_listing.has_value();
    }));
    ASSERT_EQ(chat_->attachment_listing.size(), 2u);
    EXPECT_EQ(chat_->attachment_listing[0],
              (app::FolderEntry{folder_ / "clip.mp4", "clip.mp4", 1, true}));
    EXPECT_EQ(chat_->attachment_listing[1].name, "notes.md");
    EXPECT_EQ(chat_->status_line, std::nullopt);
    EXPECT_EQ(chat_->picker_request_counter, 1u);
}

TEST_F(attachments_App, PickingAPngSendsAnImageMessageWithItsSize) {
    auto png = png_of(48, 36);
    write(folder_ / "screen.png", png);
    activate(tg::AttachPick{(folder_ / "screen.png").string()});
    // The channel and the author are fixed when the file is picked, before its content has been
    // processed.
    ASSERT_TRUE(chat_->pending_import.has_value());
    EXPECT_EQ(chat_->pending_import->channel, "c_general");
    EXPECT_EQ(chat_->pending_import->author, "u_tester");
    EXPECT_EQ(chat_->status_line, "Preparing attachment…");
    finish_import();
    EXPECT_EQ(chat_->status_line, "Attachment shared");
    ASSERT_FALSE(chat_->messages.empty());
    const doc::Message& sent = chat_->messages.back();
    EXPECT_EQ(sent.author, "u_tester");
    // An attachment travels without text of its own, so an empty text is the expected result and
    // not a lost caption.
    EXPECT_EQ(sent.text, "");
    ASSERT_TRUE(sent.attachment);
    EXPECT_EQ(*sent.attachment, (model::Attachment{model::Attachment::Image{
                                    "screen.png", vesk::blobstore::key_for(png), 48, 36}}));
}

// Name and content decide together: a video name wins whatever the bytes are, an image needs both
// a picture name and picture content, and the rest becomes a file.
TEST_F(attachments_App, AFileGivesFileAndAVideoNameGivesVideo) {
    struct Row {
        const char* name;
        std::string content;
        model::Attachment expected;
    };
    std::string text = "plain text";
    // The hex escape ends at P, which is no hex digit, so the content starts with byte 0x89
    // followed by "PNG" but is no picture.
    std::string fake = "\x89PNG but not really";
    std::vector<std::uint8_t> text_bytes(text.begin(), text.end());
    std::vector<std::uint8_t> fake_bytes(fake.begin(), fake.end());
    std::vector<std::uint8_t> png = png_of(8, 8);
    const std::vector<Row> rows = {
        {"notes.txt",
         text,
         {model::Attachment::File{"notes.txt", vesk::blobstore::key_for(text_bytes), text.size()}}},
        {"clip.WEBM",
         fake,
         {model::Attachment::Video{"clip.WEBM", vesk::blobstore::key_for(fake_bytes), 0, 0,
                                   fake.size()}}},
        // A picture named as a video is still a video: the name decides, the sniffed size is not
        // kept.
        {"pic.mov",
         std::string(png.begin(), png.end()),
         {model::Attachment::Video{"pic.mov", vesk::blobstore::key_for(png), 0, 0, png.size()}}},
        // A picture name whose content is no picture is a file.
        {"broken.png",
         text,
         {model::Attachment::File{"broken.png", vesk::blobstore::key_for(text_bytes),
                                  text.size()}}},
    };
    // The rows share one app, and an import is refused while another is pending, so each must
    // finish before the next begins.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write(folder_ / row.name, row.content);
        ASSERT_TRUE(chat_->start_attachment_import(chat_->current_channel, folder_ / row.name));
        finish_import();
        EXPECT_EQ(chat_->status_line, "Attachment shared");
        EXPECT_EQ(last_attachment(), row.expected);
    }
}

// Starting succeeds even for a bad path, because the path is judged by the import itself. The
// reason arrives with the reply and is appended to a fixed prefix in the status line.
TEST_F(attachments_App, FailuresShowTheirStatusAndSendNothing) {
    write(outside_ / "secret.txt", "secret");
    fs::create_symlink(outside_ / "secret.txt", folder_ / "innocent.txt");
    struct Row {
        const char* label;
        fs::path path;
        const char* status;
    };
    const std::vector<Row> rows = {
        {"outside", outside_ / "secret.txt",
         "Attachment import failed: file is outside the attachment folder"},
        {"link out", folder_ / "innocent.txt",
         "Attachment import failed: file is outside the attachment folder"},
        {"missing", folder_ / "missing.png", "Attachment import failed: file is unavailable"},
    };
    // Taken once before the loop, so a message sent by any row would also break the rows after it.
    std::size_t before = chat_->messages.size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(chat_->start_attachment_import(chat_->current_channel, row.path));
        finish_import();
        EXPECT_EQ(chat_->status_line, row.status);
        EXPECT_EQ(chat_->messages.size(), before);
    }
}

TEST_F(attachments_App, OneImportAtATimeAndNoneWithoutWritePermission) {
    write(folder_ / "a.txt", "a");
    ASSERT_TRUE(chat_->start_attachment_import(chat_->current_channel, folder_ / "a.txt"));
    // Keeps a copy to show that a refused second start neither replaces the pending request nor
    // uses up a request number: the counter stays at 1.
    app::PendingImport pending = *chat_->pending_import;
    EXPECT_FALSE(chat_->start_attachment_import(chat_->current_channel, folder_ / "a.txt"));
    EXPECT_EQ(chat_->pending_import, pending);
    EXPECT_EQ(chat_->import_request_counter, 1u);
    finish_import();

    // Permissions are set on the host and not on the app, so a frame runs before the app is asked
    // again.
    host_->set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    frame();
    EXPECT_FALSE(chat_->start_attachment_import(chat_->current_channel, folder_ / "a.txt"));
    EXPECT_FALSE(chat_->pending_import.has_value());

    host_->set_permissions(pelk_ui::permissions::PermissionContext::permissive());
    frame();
    // One more step would wrap the counter to 0 and let request numbers repeat, so the start is
    // refused and nothing becomes pending.
    chat_->import_request_counter = std::numeric_limits<std::uint64_t>::max();
    EXPECT_FALSE(chat_->start_attachment_import(chat_->current_channel, folder_ / "a.txt"));
    EXPECT_EQ(chat_->status_line, "Attachment import unavailable: request counter exhausted");
    EXPECT_FALSE(chat_->pending_import.has_value());
}

TEST_F(attachments_App, AStaleReplyIsDiscardedAndTheRealOneStillLands) {
    write(folder_ / "a.txt", "a");
    std::size_t before = chat_->messages.size();
    ASSERT_TRUE(chat_->start_attachment_import(chat_->current_channel, folder_ / "a.txt"));
    // The injected reply uses this number plus 5. It is larger than the pending one, so a mismatch
    // in that direction must be discarded too.
    std::uint64_t current = chat_->pending_import->request_id;
    // A reply for an earlier request arrives first.
    ASSERT_TRUE(chat_->import_channel.try_send(
        {current + 5, app::ImportedFile{"old.txt", std::string(64, 'a'), 1, 0, 0, false}}));
    frame();
    EXPECT_EQ(chat_->status_line, "Attachment import discarded: stale result");
    // Discarding must leave the pending request in place, or the real reply would have nothing to
    // match.
    EXPECT_TRUE(chat_->pending_import.has_value());
    finish_import();
    EXPECT_EQ(chat_->status_line, "Attachment shared");
    // Exactly one message was added, and its name is a.txt and not old.txt, which shows which of
    // the two replies was applied.
    ASSERT_EQ(chat_->messages.size(), before + 1);
    EXPECT_EQ(std::get<model::Attachment::File>(chat_->messages.back().attachment->value).name,
              "a.txt");
}

// The start does not check the channel and the file is valid, so the refusal comes at the last
// step, when the message is put into the document. Its reason is passed on in the status line.
TEST_F(attachments_App, AnImportWhoseMessageTheDocumentRefusesSaysSo) {
    write(folder_ / "a.txt", "a");
    std::size_t before = chat_->all_messages().size();
    ASSERT_TRUE(chat_->start_attachment_import("c_gone", folder_ / "a.txt"));
    finish_import();
    EXPECT_EQ(chat_->status_line,
              "Attachment import failed: the message was not sent: the channel does not exist");
    EXPECT_EQ(chat_->all_messages().size(), before);
}

}  // namespace
