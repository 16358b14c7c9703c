// The start behind a preview, in a real window under Xvfb: the preview's content is drawn
// while the stored document loads, input meanwhile reaches the real content, and any preview
// that is not exactly the stored file's is passed over.

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "log_capture.hpp"
#include "pelk_ui/launch.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/persist.hpp"
#include "pelk_ui/preview_file.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/xvfb.hpp"
#include "test_support/env.hpp"
#include "test_support/files.hpp"
#include "test_support/skip.hpp"

namespace {

using namespace pelk_ui;
namespace fs = std::filesystem;

// A missing marker, a value that is not a scalar and a scalar that is not text all give the empty
// string, so callers need no separate error case.
std::string marker_of(const crdt::Document& doc) {
    auto value = doc.get(crdt::ROOT, "marker");
    auto* scalar = value ? std::get_if<crdt::Scalar>(&*value) : nullptr;
    auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
    return text ? *text : "";
}

// What each content saw, in the order the window made them.
struct Seen {
    // Guards the vector and the two maps while the window runs. The atomics are read without it,
    // and the tests look at the containers once run has returned.
    std::mutex lock;
    std::vector<std::string> made;               // "preview" or "real"
    std::map<std::string, std::string> markers;  // what each read from its document
    std::map<std::string, std::string> typed;    // text each received
    // The driver thread polls this to learn that the preview has been painted before it sends
    // text.
    std::atomic<bool> preview_painted{false};
    std::atomic<bool> real_got_text{false};
    std::atomic<int> real_frames{0};
};

// How the real content ends the window (as SIGTERM does): after a few frames, once it has
// received text, or never (only past a bound, for a window that would otherwise not end).
enum class Ending { AfterAFewFrames, OnText, Never };
// Past this count the real content ends the window itself, so a window that would hang becomes a
// failed check on real_frames.
constexpr int kFrameBound = 600;

// The preview content must never receive input.
class Probe : public widget::Widget {
  public:
    // Registering here makes the order in the list the order of construction, which the tests
    // compare.
    Probe(std::shared_ptr<Seen> seen, bool preview, Ending ending)
        : seen_(std::move(seen)), name_(preview ? "preview" : "real"), ending_(ending) {
        std::lock_guard guard(seen_->lock);
        seen_->made.push_back(name_);
    }
    void sync(crdt::Document& doc) override {
        {
            // The inner scope gives the lock back before the raise below, which runs a signal
            // handler on this same thread before it returns.
            std::lock_guard guard(seen_->lock);
            seen_->markers[name_] = marker_of(doc);
        }
        // The preview leaves here, so the frame count and the signal belong to the real content
        // alone.
        if (name_ == "preview") return;
        seen_->real_frames = ++frames_;
        // With AfterAFewFrames this is true at the third frame; with Never it is first true at
        // frame 601.
        bool done = frames_ > kFrameBound || (ending_ == Ending::AfterAFewFrames && frames_ >= 3) ||
                    (ending_ == Ending::OnText && seen_->real_got_text.load());
        if (done) std::raise(SIGTERM);
    }
    void paint(widget::PaintContext& context, const permissions::PermissionContext&,
               const presence::PresenceCtx&) override {
        context.scene.fill_rect(context.transform, Rect{0, 0, 50, 50}, Color::rgb8(255, 0, 0));
        if (name_ == "preview") seen_->preview_painted.store(true);
    }
    bool handle_event(const input::InputEvent& event, const input::Modifiers&,
                      widget::EventContext&) override {
        if (auto* text = std::get_if<input::TextInput>(&event)) {
            std::lock_guard guard(seen_->lock);
            // Appending makes a repeated delivery visible: the text "hi" received twice would read
            // "hihi".
            seen_->typed[name_] += text->text;
            if (name_ == "real") seen_->real_got_text.store(true);
        }
        return true;
    }
    // The real content keeps asking for frames because its ending is decided in sync, which would
    // otherwise have to wait for some event.
    bool needs_animation_frame() const override { return name_ == "real"; }

  private:
    std::shared_ptr<Seen> seen_;
    std::string name_;
    Ending ending_;
    int frames_ = 0;
};

// Holds the store's opening until the test lets it go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Open from the start, so a test that does not close the gate opens its store without delay.
    bool open = true;
    void wait() {
        std::unique_lock guard(lock);
        // The condition is tested before sleeping and after each wakeup, so a release that came
        // earlier is not missed and a spurious wakeup does not open the store.
        changed.wait(guard, [&] { return open; });
    }
    void release() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

using runtime_test_support::LogCapture;
using test_support::file_bytes;
using test_support::write_bytes;

// Every name in the directory with the stamp of its file.
std::map<std::string, persist::FileStamp> listing(const fs::path& dir) {
    std::map<std::string, persist::FileStamp> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        auto stamp = persist::stamp_of(entry.path());
        // A file whose stamp cannot be read is left out. The map sorts by name, so two listings
        // compare equal whatever order the directory gives.
        if (stamp.ok()) out[entry.path().filename().string()] = *stamp;
    }
    return out;
}

// A data directory with a stored document whose marker is "stored", and a window over it.
class runtime_StartPreview : public ::testing::Test {
  public:
    void SetUp() override {
        // The skip returns from SetUp at once, so dir_ stays empty and no document is made.
        if (xvfb_.display().empty()) GTEST_SKIP() << "Xvfb is not available";
        display_env_.emplace("DISPLAY", xvfb_.display());
        char pattern[] = "/tmp/runtime_start_preview.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        set_stored_marker("stored");
    }
    void TearDown() override {
        // dir_ is empty after a skip or a failed mkdtemp, and then there is nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    fs::path document() const { return dir_ / "doc.pelkdoc"; }
    fs::path preview() const { return dir_ / "doc.preview"; }

    void set_stored_marker(const std::string& marker) {
        // The store lives only until this function returns, so it is gone before a preview is
        // written or a window opens the same document.
        auto store = persist::open_migrating({}, {}, document());
        ASSERT_TRUE(store.ok()) << store.message();
        ASSERT_TRUE((*store)->doc().put(crdt::ROOT, "marker", crdt::Scalar{marker}).ok());
    }
    // A preview of the stored document as it is now, whose marker tells it apart.
    void write_preview(const std::string& marker = "preview") {
        crdt::Document small;
        ASSERT_TRUE(small.put(crdt::ROOT, "marker", crdt::Scalar{marker}).ok());
        // The document's path goes in as well, because the preview is tied to the file as it
        // stands at this moment. Changing the document afterwards makes the preview stale.
        ASSERT_TRUE(persist::write_preview(preview(), document(), small.save()).ok());
    }

    launch::LaunchDescriptor descriptor(Ending ending) {
        launch::LaunchDescriptor d;
        d.application_id = "runtime.start.preview";
        d.window_size = [] { return launch::WindowSize{320, 200}; };
        // The shared pointers are copied when the descriptor is made, so a case has to replace
        // seen_ before it calls descriptor, or the contents would report into the old record.
        d.make_app = [seen = seen_, ending](const launch::AppOptions& options) {
            // This reads as an implication: content made for a preview must also be read-only,
            // while real content may be either.
            EXPECT_TRUE(!options.preview || options.read_only);
            return std::make_unique<Probe>(seen, options.preview, ending);
        };
        d.open_store = [file = document(), gate = gate_](const persist::StoreOptions& options,
                                                         const persist::StoreHooks& hooks) {
            // Waiting before the open call keeps the document loading for as long as the gate is
            // closed, which is what holds the preview on screen.
            gate->wait();
            return persist::open_migrating(options, hooks, file);
        };
        d.start_preview = [this] {
            // Makes the content of the next preview from the loaded document. A stored marker
            // "stored" becomes "preview of stored", which differs from the plain "preview" that
            // write_preview puts in, so a test can tell which of them is in the file.
            return launch::StartPreview{preview(), document(), [](crdt::Document& stored) {
                                            crdt::Document small;
                                            (void)small.put(
                                                crdt::ROOT, "marker",
                                                crdt::Scalar{"preview of " + marker_of(stored)});
                                            return small;
                                        }};
        };
        return d;
    }

    pelk_ui::testing::Xvfb xvfb_;
    std::optional<test_support::ScopedEnv> display_env_;
    fs::path dir_;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Two threads take part. The test closes the gate and runs the window on its own thread, while the
// driver waits for the painted preview, pushes the text, performs the case's step and opens the
// gate. The store can answer only then, so the text must be kept until the real content exists,
// even if the window is already asked to end.
TEST_F(runtime_StartPreview, TextTypedWhileTheDocumentLoadsReachesTheRealContent) {
    struct Case {
        const char* name;
        std::function<void()> then;  // after the text, still while the document loads
        Ending ending;
    };
    // Never is used where the close or the signal has to end the window; if that request were
    // lost, the real content would run on to the frame bound and the test would fail.
    const std::vector<Case> cases = {
        {"the window goes on", [] {}, Ending::OnText},
        {"then the window is closed",
         [] {
             SDL_Event closing{};
             // This is queued behind the typed text, so the window meets the text first and the
             // request to close second.
             closing.type = SDL_QUIT;
             SDL_PushEvent(&closing);
         },
         Ending::Never},
        {"then SIGTERM comes", [] { std::raise(SIGTERM); }, Ending::Never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(preview());
        // The stored marker is set before the preview is written; the other way round the preview
        // would already be stale.
        set_stored_marker("stored");
        write_preview();
        seen_ = std::make_shared<Seen>();
        auto before = listing(dir_);
        std::map<std::string, persist::FileStamp> while_loading;
        // Closed before the driver and the window start, so the store cannot open early.
        gate_->open = false;
        std::thread driver([&] {
            // Waits for about ten seconds at most, 2000 times 5 ms. If no preview is painted the
            // driver still goes on and opens the gate, so the test fails on its checks and does
            // not hang.
            for (int i = 0; i < 2000 && !seen_->preview_painted.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Taken while the gate is still closed, so it shows the directory as the preview phase
            // left it.
            while_loading = listing(dir_);
            // Straight into the window's queue, as typed keys arrive: it is there before the
            // store's answer, so it arrives while the preview is shown.
            SDL_Event typed{};
            typed.type = SDL_TEXTINPUT;
            std::strcpy(typed.text.text, "hi");
            SDL_PushEvent(&typed);
            c.then();
            gate_->release();
        });
        int status = launch::run(descriptor(c.ending), {"prog"});
        gate_->release();
        // The join comes before while_loading is read, since the driver writes it, and before the
        // thread object is destroyed, which would end the program if it were still joinable.
        driver.join();

        EXPECT_EQ(status, 0);
        EXPECT_EQ(seen_->made, (std::vector<std::string>{"preview", "real"}));
        EXPECT_EQ(seen_->markers["preview"], "preview");
        EXPECT_EQ(seen_->markers["real"], "stored");
        EXPECT_EQ(seen_->typed["real"], "hi");
        // count looks without inserting, whereas indexing with "preview" would add an empty entry.
        EXPECT_EQ(seen_->typed.count("preview"), 0u);
        EXPECT_LT(seen_->real_frames.load(), kFrameBound) << "the window did not end by itself";
        // The preview phase wrote nothing; the clean exit wrote the next preview.
        EXPECT_EQ(while_loading, before);
        auto next = persist::check_preview(preview(), document());
        // Asserted, not just expected, because the payload is loaded next.
        ASSERT_EQ(next.status, persist::PreviewCheck::Status::Usable);
        auto small = crdt::Document::load(next.payload);
        ASSERT_TRUE(small.ok());
        EXPECT_EQ(marker_of(*small), "preview of stored");
    }
}

TEST_F(runtime_StartPreview, OnlyAPreviewOfTheStoredFileAsItIsIsShown) {
    struct Case {
        const char* name;
        std::function<void(runtime_StartPreview&)> arrange;
        bool read_only;
        bool shown;
        bool damage_logged;
    };
    // Flips one bit and keeps the length, so the file is still there in full but its content no
    // longer fits. The file must not be empty, as back() needs a last byte.
    auto flip_last_byte = [](runtime_StartPreview& t) {
        auto bytes = file_bytes(t.preview());
        bytes.back() ^= 0x40;
        write_bytes(t.preview(), bytes);
    };
    // The three flags are read_only, shown and damage_logged. Missing and stale previews are
    // passed over without the damage message; only the damaged one is logged.
    const std::vector<Case> cases = {
        {"matching", [](runtime_StartPreview& t) { t.write_preview(); }, false, true, false},
        {"missing", [](runtime_StartPreview&) {}, false, false, false},
        {"stale",
         [](runtime_StartPreview& t) {
             // The order matters: the preview is made first and the document changed after it, so
             // the preview describes an older file.
             t.write_preview();
             t.set_stored_marker("changed after the preview");
         },
         false, false, false},
        {"damaged",
         [&](runtime_StartPreview& t) {
             t.write_preview();
             flip_last_byte(t);
         },
         false, false, true},
        {"read-only, matching", [](runtime_StartPreview& t) { t.write_preview(); }, true, true,
         false},
        {"read-only, stale",
         [](runtime_StartPreview& t) {
             t.write_preview();
             t.set_stored_marker("changed after the preview");
         },
         true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left a fresh preview on exit, so each case starts without one
        // and with the same stored marker.
        fs::remove(preview());
        set_stored_marker("stored");
        c.arrange(*this);
        seen_ = std::make_shared<Seen>();
        auto before = listing(dir_);
        auto preview_before = file_bytes(preview());
        LogCapture logs;
        std::vector<std::string> args = {"prog"};
        if (c.read_only) args.push_back("--read-only");
        EXPECT_EQ(launch::run(descriptor(Ending::AfterAFewFrames), args), 0);

        std::vector<std::string> made = {"real"};
        // The real content is made in every case; a shown preview must come before it.
        if (c.shown) made.insert(made.begin(), "preview");
        EXPECT_EQ(seen_->made, made);
        // The stored text differs between cases, so this asks only that the real content found a
        // marker at all.
        EXPECT_NE(seen_->markers["real"], "");
        EXPECT_EQ(logs.saw("start preview damaged"), c.damage_logged);
        if (c.read_only) {
            // A reader writes nothing: neither the document nor a fresh preview.
            EXPECT_EQ(listing(dir_), before);
            EXPECT_EQ(file_bytes(preview()), preview_before);
        } else {
            // Whatever preview the start found, a writable run must leave a usable one, also where
            // it was missing, stale or damaged.
            EXPECT_EQ(persist::check_preview(preview(), document()).status,
                      persist::PreviewCheck::Status::Usable);
        }
    }
}

}  // namespace
