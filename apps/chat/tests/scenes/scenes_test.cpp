/*
 * Applies named screenshot scenes to fresh app objects and compares the state they leave with an
 * expectation built by hand. observe() flattens the app into a comparable Settings, and the scene
 * table edits a copy of the fresh app's Settings, so a listed field that a scene changes by
 * accident fails as well. The seed and image tests look at the app after the first frame of a
 * headless host. The floating-call tests call a second apply function, which adds hover and
 * collapse state, and the last test renders picture files and checks known pixels.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../support/shot_pixels.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/launch_callbacks.hpp"
#include "app/scenes/scenes.hpp"
#include "pelk_ui/testing.hpp"

namespace {

namespace fs = std::filesystem;
using app::ChatApp;
using app::MenuItemKind;

// Everything a scene may set, read back from the app object.
struct Settings {
    // Unset means that no choice was made, which is not the same as closed and prints as "-".
    std::optional<bool> sidebar_override;
    // Compared apart from the override: closed() pairs false with 0 and open() pairs true with 1,
    // but "collaboration" expects only the details override to change and its value to stay as in
    // the fresh app.
    double sidebar_value = 0;
    std::optional<bool> details_override;
    double details_value = 0;
    std::optional<std::string> thread;
    app::CallState call;
    bool starter = false;
    std::optional<std::string> menu_subject;  // "channel:<id>" or "message:<id>"
    std::vector<MenuItemKind> menu_kinds;
    bool panel_open = false;
    std::vector<std::string> listing;  // "path name size video"
    std::optional<std::uint64_t> pending_listing;
    std::optional<std::string> status;
    std::optional<std::string> editing;
    std::string edit_text;
    std::size_t edit_cursor = 0;
    bool thread_composer_focused = false;
    std::optional<std::string> composer_text;
    double scroll = 0;
    bool stick = true;
    // Compares every member, so a new field here is checked only once observe() fills it in; until
    // then both sides hold its default and compare equal.
    bool operator==(const Settings&) const = default;
};

// GoogleTest prints both values with this when a comparison fails. Menu items and listing entries
// appear only as counts, and the call shows four of its fields, so two unequal values can print
// alike.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    auto opt = [](const auto& v) { return v ? std::string(*v) : std::string("none"); };
    out << "sidebar " << (s.sidebar_override ? (*s.sidebar_override ? "open" : "closed") : "-")
        << "/" << s.sidebar_value << " details "
        << (s.details_override ? (*s.details_override ? "open" : "closed") : "-") << "/"
        << s.details_value << " thread " << opt(s.thread) << " call " << s.call.channel << " in "
        << s.call.in_call << " expanded " << s.call.expanded << " sharing " << s.call.sharing
        << " starter " << s.starter << " menu " << opt(s.menu_subject) << "x" << s.menu_kinds.size()
        << " panel " << s.panel_open << " listing " << s.listing.size() << " pending "
        << (s.pending_listing ? std::to_string(*s.pending_listing) : "none") << " status "
        << opt(s.status) << " editing " << opt(s.editing) << " '" << s.edit_text << "'@"
        << s.edit_cursor << " thread-focus " << s.thread_composer_focused << " composer "
        << opt(s.composer_text) << " scroll " << s.scroll << " stick " << s.stick;
    return out;
}

// Copies everything out, so the result may outlive the app; the tests rely on this when they
// observe a temporary app object.
Settings observe(const ChatApp& chat) {
    Settings s;
    s.sidebar_override = chat.navigation_toggle.user_override;
    s.sidebar_value = chat.navigation_toggle.value;
    s.details_override = chat.details_toggle.user_override;
    s.details_value = chat.details_toggle.value;
    s.thread = chat.thread_parent;
    s.call = chat.call_state;
    s.starter = chat.starter_seed;
    // Without an open menu the subject stays unset and the kinds stay empty. A subject that is
    // neither a channel nor a message would still fill the kinds but leave menu_subject unset.
    if (chat.context_menu) {
        const auto& subject = chat.context_menu->subject;
        if (const auto* c = std::get_if<app::subject::Channel>(&subject))
            s.menu_subject = "channel:" + c->id;
        if (const auto* m = std::get_if<app::subject::Message>(&subject))
            s.menu_subject = "message:" + m->id;
        s.menu_kinds = chat.context_menu->kinds;
    }
    s.panel_open = chat.attachment_panel_open;
    for (const auto& e : chat.attachment_listing) {
        s.listing.push_back(e.path.string() + " " + e.name + " " + std::to_string(e.size) + " " +
                            (e.is_video ? "video" : "picture"));
    }
    s.pending_listing = chat.pending_listing;
    s.status = chat.status_line;
    s.editing = chat.editing;
    s.edit_text = chat.edit_input.text();
    s.edit_cursor = chat.edit_input.cursor();
    s.thread_composer_focused = chat.thread_composer_focused;
    s.composer_text = chat.screenshot_composer_text;
    s.scroll = chat.conversation_scroll;
    s.stick = chat.stick_to_latest;
    return s;
}

// Each call builds its own app, so no scene sees what an earlier one left. No frame runs, so the
// result holds only what the constructor and the scene function set.
Settings after_scene(std::string_view name) {
    auto chat = ChatApp::new_for_screenshot();
    app::apply_screenshot_scene(*chat, name);
    return observe(*chat);
}

// Edits of the fresh screenshot app object's settings, one per phrase of the scene table.
void closed(std::optional<bool>& override_, double& value) {
    override_ = false, value = 0;
}
void open(std::optional<bool>& override_, double& value) {
    override_ = true, value = 1;
}
// The common base of many rows, and also what an unknown scene name gives. It leaves the sidebar,
// the scroll position and the menu alone.
void plain(Settings& s) {
    closed(s.details_override, s.details_value);
    s.thread.reset();
    s.call = app::CallState{};
}
// Starts from an empty call, which drops flags set earlier; a row that wants expanded or sharing
// must therefore set them after this, and must call plain() before it.
void in_huddle(Settings& s) {
    s.call = app::CallState{};
    s.call.enter("c_huddle");
}

const std::string kEditText =
    "That's the one. Starting a huddle to walk through the grid — jump in. Moving it to 3pm so the "
    "west-coast "
    "folks can make it.";
// Compared byte for byte, including the two line breaks and the misspelled words.
const std::string kComposerText =
    "Shipping the composer on the shared TextInput — real caret, selection, and Ctrl+C/V now.\n"
    "Enter sends, Shift+Enter for a new line.\nPlease check teh adress";
const std::vector<std::string> kListing = {
    "pelk-demo://call-grid call-overlay-v3.png 85000 picture",
    "pelk-demo://shared-shot design-handoff.png 132480 picture",
};

// The loading and error rows start from this too and change only what differs.
void attach(Settings& s) {
    plain(s);
    s.listing = kListing;
    s.panel_open = true;
}

// A plain function pointer is enough because the lambdas in the table capture nothing; named edits
// such as plain and attach fit as well.
struct SceneRow {
    const char* name;
    void (*expect)(Settings&);
};

// The order matters: the first test compares these names, in sequence, with the app's own list of
// scenes.
const SceneRow kScenes[] = {
    {"narrow", [](Settings& s) { closed(s.sidebar_override, s.sidebar_value), plain(s); }},
    {"history", [](Settings& s) { plain(s), s.scroll = 220, s.stick = false; }},
    {"compact", plain},
    {"starter", [](Settings& s) { s.starter = true, s.thread.reset(), s.call = app::CallState{}; }},
    {"people", [](Settings& s) { open(s.details_override, s.details_value), s.thread.reset(); }},
    {"thread-narrow",
     [](Settings& s) { open(s.details_override, s.details_value), s.thread = "m_concept"; }},
    {"collaboration",
     [](Settings& s) { s.details_override = true, s.thread = "m_concept", in_huddle(s); }},
    {"context",
     [](Settings& s) {
         // This row does not call plain(), so the details pane, the thread and the call are
         // expected just as the fresh app has them.
         s.menu_subject = "channel:c_frontend";
         // The kinds are compared in order, so moving an item within the menu fails the row.
         s.menu_kinds = {MenuItemKind::Rename, MenuItemKind::MoveUp, MenuItemKind::MoveDown,
                         MenuItemKind::ArchiveUnarchive, MenuItemKind::Delete};
     }},
    {"msgmenu",
     [](Settings& s) {
         // Unlike the channel menu, this scene also closes the details pane and the thread and
         // ends the call.
         plain(s);
         s.menu_subject = "message:m_me2";
         s.menu_kinds = {MenuItemKind::AddReaction, MenuItemKind::ReplyInThread,
                         MenuItemKind::EditMessage, MenuItemKind::PinUnpin,
                         MenuItemKind::DeleteMessage};
     }},
    {"attach", attach},
    {"attach-loading",
     [](Settings& s) {
         // The panel stays open while its list is empty. A pending listing of 0 is a set value and
         // differs from no pending listing at all.
         attach(s), s.listing.clear(), s.pending_listing = 0, s.status = "Loading attachments…";
     }},
    {"attach-error",
     [](Settings& s) { attach(s), s.status = "Attachment import failed: file is unavailable"; }},
    {"edit",
     [](Settings& s) {
         plain(s);
         s.edit_text = kEditText;
         // The end of kEditText counted in bytes: the text has 123 characters, and its long dash
         // takes three bytes in UTF-8 instead of one, which gives 125.
         s.edit_cursor = 125;
         s.editing = "m_me2";
         // Stated outright, so the row does not depend on what the fresh app starts with.
         s.thread_composer_focused = false;
     }},
    {"composer",
     [](Settings& s) {
         plain(s), s.thread_composer_focused = false, s.composer_text = kComposerText;
     }},
    {"call", [](Settings& s) { plain(s), in_huddle(s), s.call.expanded = true; }},
    {"share",
     [](Settings& s) { plain(s), in_huddle(s), s.call.expanded = true, s.call.sharing = true; }},
    {"floating-call-attached", [](Settings& s) { plain(s), in_huddle(s); }},
    {"floating-call", [](Settings& s) { plain(s), in_huddle(s); }},
    {"floating-call-hover", [](Settings& s) { plain(s), in_huddle(s); }},
    {"floating-call-returning", [](Settings& s) { plain(s), in_huddle(s); }},
    {"floating-call-returned", [](Settings& s) { plain(s), in_huddle(s); }},
};

TEST(scenes_Apply, EveryListedSceneSetsItsRowAndNothingElse) {
    // Expectations are edits of this state, so a changed default of the app needs no change in
    // rows that do not mention it.
    const Settings fresh = observe(*ChatApp::new_for_screenshot());
    std::vector<std::string> covered;
    for (const auto& row : kScenes) {
        SCOPED_TRACE(row.name);
        Settings expected = fresh;
        row.expect(expected);
        EXPECT_EQ(after_scene(row.name), expected);
        covered.push_back(row.name);
    }
    // Equality of the whole lists catches a scene without a row, a row without a scene, a
    // duplicate and a different order.
    EXPECT_EQ(covered, app::screenshot_scene_names());
}

// An unknown name is not a no-op: it still gets the edits of plain().
TEST(scenes_Apply, UnknownAndEmptyNamesGetTheDefaults) {
    Settings expected = observe(*ChatApp::new_for_screenshot());
    plain(expected);
    // Names must match whole and in case, so "Narrow" and "call " with its trailing space are
    // unknown. The collapse name is one that apply_floating_call_scene() understands, but here it
    // does not even enter the huddle.
    for (const char* name :
         {"", "nope", "Narrow", "floating-call-", "floating-call-collapse-250", "call "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(after_scene(name), expected);
    }
}

// The other tests start from a fresh app; this one puts a different call in place first, to show
// that a scene replaces it instead of merging with it.
TEST(scenes_Apply, ResetAndEnterReplaceAnEarlierCall) {
    auto chat = ChatApp::new_for_screenshot();
    chat->call_state.enter("c_other");
    chat->call_state.sharing = true;
    chat->call_state.muted = true;
    app::apply_screenshot_scene(*chat, "narrow");
    // Comparing the whole state covers the muted flag too, which the printed form of Settings
    // leaves out.
    EXPECT_EQ(chat->call_state, app::CallState{});

    chat->call_state.enter("c_other");
    chat->call_state.expanded = true;
    chat->call_state.sharing = true;
    app::apply_screenshot_scene(*chat, "floating-call");
    EXPECT_TRUE(chat->call_state.in_call);
    EXPECT_EQ(chat->call_state.channel, "c_huddle");
    // Expanded and sharing were set on the earlier call and must not carry over into the huddle.
    EXPECT_FALSE(chat->call_state.expanded);
    EXPECT_FALSE(chat->call_state.sharing);
}

// Settings holds a focus flag for the thread composer but not the focus of the input widgets
// themselves, so those are asked directly.
TEST(scenes_Apply, EditFocusesTheEditBoxAlone) {
    auto chat = ChatApp::new_for_screenshot();
    app::apply_screenshot_scene(*chat, "edit");
    EXPECT_TRUE(chat->edit_input.is_focused());
    EXPECT_FALSE(chat->composer.is_focused());
    EXPECT_FALSE(chat->thread_composer.is_focused());
}

TEST(scenes_Apply, MenusOpenAtTheirPointsUnclamped) {
    struct Row {
        const char* name;
        double x, y;
    };
    for (const Row& row : {Row{"context", 240, 230}, Row{"msgmenu", 360, 300}}) {
        SCOPED_TRACE(row.name);
        auto chat = ChatApp::new_for_screenshot();
        app::apply_screenshot_scene(*chat, row.name);
        // Asserted because the lines below dereference the menu.
        ASSERT_TRUE(chat->context_menu);
        EXPECT_TRUE(chat->context_menu->menu.is_open());
        auto rect = chat->context_menu->menu.popup_rect();
        ASSERT_TRUE(rect);
        // The popup's corner must equal the given point exactly; no frame has run in this test.
        EXPECT_EQ(rect->x0, row.x);
        EXPECT_EQ(rect->y0, row.y);
    }
}

// A scene applied before the first frame of the headless host, as the screenshot road does.
std::unique_ptr<pelk_ui::testing::TestHost> hosted(std::string_view scene, ChatApp*& chat) {
    auto app = ChatApp::new_for_screenshot();
    // Taken before the move below hands the app to the host. The pointer is valid only while the
    // returned host lives, so callers keep the host even when they do not use it.
    chat = app.get();
    app::apply_screenshot_scene(*app, scene);
    pelk_ui::testing::HostOptions options;
    options.size = {1280, 800};
    auto host = std::make_unique<pelk_ui::testing::TestHost>(std::move(app), options);
    auto result = host->frame();
    // An EXPECT, since ASSERT macros can only be used in functions that return void.
    EXPECT_TRUE(result.ok()) << result.message();
    return host;
}

TEST(scenes_Seed, StarterSeedsTheStarterWorkspaceAndMovesTheSelectionThere) {
    ChatApp* chat = nullptr;
    auto host = hosted("starter", chat);
    ASSERT_EQ(chat->workspaces.size(), 1u);
    EXPECT_EQ(chat->workspaces[0].id, "ws_home");
    EXPECT_EQ(chat->current_workspace, "ws_home");
    // The huddle channel belongs to the demo seed, so finding it here would mean that both seeds
    // had been applied.
    EXPECT_FALSE(chat->find_channel("c_huddle"));
}

// "compact" stands in for the scenes that do not set the starter flag. The ids looked up here are
// ones that the scene table relies on.
TEST(scenes_Seed, OtherScenesGetTheDemoSeed) {
    ChatApp* chat = nullptr;
    auto host = hosted("compact", chat);
    EXPECT_EQ(chat->current_workspace, "ws_acme");
    EXPECT_TRUE(chat->find_channel("c_huddle"));
    EXPECT_TRUE(chat->find_message("m_concept"));
}

TEST(scenes_Images, WaitLeavesNoLoadOfTheFirstFramePending) {
    for (const char* scene : {"attach", "compact"}) {
        SCOPED_TRACE(scene);
        ChatApp* chat = nullptr;
        auto host = hosted(scene, chat);
        // The wait comes after the first frame, which hosted() has already run, so the loads that
        // frame began are the ones waited for.
        EXPECT_TRUE(app::wait_for_screenshot_images(*chat));
        EXPECT_TRUE(chat->image_store->is_idle());
        // "m_concept" in "c_crit" carries the demo grid picture.
        EXPECT_NE(chat->image_store->get("pelk-demo://call-grid").state,
                  pelk_ui::image_store::ImageState::Pending);
        // The second picture appears in the attachment listing, so it is asked for only in the
        // scene that opens that panel.
        if (std::string_view(scene) == "attach") {
            EXPECT_NE(chat->image_store->get("pelk-demo://shared-shot").state,
                      pelk_ui::image_store::ImageState::Pending);
        }
    }
}

TEST(scenes_Floating, HoverAndCollapseSetWhatTheAppObjectHolds) {
    auto hover = ChatApp::new_for_screenshot();
    // The two calls go in this order: the first enters the huddle, the second adds the hover on
    // top.
    app::apply_screenshot_scene(*hover, "floating-call-hover");
    app::apply_floating_call_scene(*hover, "floating-call-hover");
    EXPECT_EQ(hover->hovered_call_control, app::UiTarget{app::target::CallLeave{}});

    struct Row {
        const char* name;
        std::optional<double> roster;  // none: untouched
    };
    // The number n after the prefix gives a roster value of 1 - n / 1000, held at 0 from below:
    // 250 gives 0.75, and 65535 gives 0. A leading plus is accepted. 65536, one past the 16-bit
    // range, is refused like an empty, signed-negative or partly numeric suffix, and leaves the
    // roster untouched.
    const Row rows[] = {
        {"floating-call-collapse-250", 0.75},           {"floating-call-collapse-+1000", 0.0},
        {"floating-call-collapse-65535", 0.0},          {"floating-call-collapse-0", 1.0},
        {"floating-call-collapse-65536", std::nullopt}, {"floating-call-collapse-", std::nullopt},
        {"floating-call-collapse-+", std::nullopt},     {"floating-call-collapse-1x", std::nullopt},
        {"floating-call-collapse--3", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto chat = ChatApp::new_for_screenshot();
        // A halfway, animating roster matches none of the expected results, so both a change and
        // the lack of one can be seen.
        chat->call_state.roster = {0.5, true};
        app::apply_floating_call_scene(*chat, row.name);
        if (row.roster) {
            EXPECT_FALSE(chat->call_state.participants_open);
            EXPECT_FALSE(chat->call_state.roster.animating);
            EXPECT_DOUBLE_EQ(chat->call_state.roster.value, *row.roster);
        } else {
            // The fresh app starts with the participants open, so a refused name must leave them
            // so.
            EXPECT_TRUE(chat->call_state.participants_open);
            EXPECT_EQ(chat->call_state.roster, (app::RosterTransition{0.5, true}));
        }
        EXPECT_FALSE(chat->hovered_call_control);
    }
}

TEST(scenes_Floating, OtherNamesChangeNothing) {
    for (const char* name : {"call", "", "floating", "Floating-call-hover"}) {
        SCOPED_TRACE(name);
        auto chat = ChatApp::new_for_screenshot();
        // Starts from an expanded huddle, so there is call state that a wrongly matched name could
        // disturb.
        app::apply_screenshot_scene(*chat, "call");
        Settings before = observe(*chat);
        app::apply_floating_call_scene(*chat, name);
        EXPECT_EQ(observe(*chat), before);
        // Checked apart because Settings does not hold the hovered control.
        EXPECT_FALSE(chat->hovered_call_control);
    }
}

TEST(scenes_Render, ScreenshotsOfScenesAreWrittenAtTheirSize) {
    // The process id keeps test runs at the same time from sharing a directory.
    fs::path dir = fs::temp_directory_path() / ("scenes_render_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    using pelk_ui::theme::Theme;
    struct Row {
        const char* scene;
        std::optional<pelk_ui::launch::ShotSize> size;
        std::uint32_t width, height;
        std::vector<chat_test::KnownPixel> known;
    };
    // Without a size the picture comes out at 1280 by 800; the second row asks for its own. Each
    // known pixel is x, y and a pointer to a theme color, so the expectation names the color's
    // role and not its value.
    const Row rows[] = {
        {"history",
         std::nullopt,
         1280,
         800,
         {{5, 600, &Theme::rail},
          {200, 600, &Theme::pane_background},
          {1000, 450, &Theme::window_background},
          {33, 105, &Theme::accent}}},
        // The thread alone over the pane background, its reply box below.
        {"thread-narrow",
         pelk_ui::launch::ShotSize{720, 640},
         720,
         640,
         {{700, 300, &Theme::pane_background}, {300, 610, &Theme::input_fill}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scene);
        pelk_ui::launch::ShotRequest request;
        request.output = dir / (std::string(row.scene) + ".png");
        request.scene = row.scene;
        request.size = row.size;
        auto result = app::render_screenshot(request);
        ASSERT_TRUE(result.ok()) << result.message();
        chat_test::expect_shot(*request.output, row.width, row.height, row.known);
    }
    fs::remove_all(dir);
}

}  // namespace
