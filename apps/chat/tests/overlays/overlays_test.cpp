// The emoji picker, the edit history and the attachment panel: what they draw, the regions they
// push, and the roads through them in the headless host.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/chat_app.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "views/overlays.hpp"

namespace {

namespace tg = app::target;
using pelk_ui::Point;
using pelk_ui::Rect;

// Checks the chat overlays at two levels. The Drawing tests set popup state directly on a ChatApp,
// run its draw once into a recording scene, and read back the drawn texts and the pushed hit
// regions. The Host tests put the app in a headless host, so clicks and key presses travel the
// input path. In both, hit regions describe the last drawn frame, so a frame has to run between a
// state change and a look at the regions. Regions are read in push order, where a later one lies
// above an earlier one.
template <typename T>
bool is(const app::HitRegion& region) {
    return std::holds_alternative<T>(region.target);
}

// Copies the matching regions in push order. Tests depend on that order, for instance when they
// take front() as the first emoji of the picker, and the copies stay valid after a later draw
// refills the app's list.
template <typename T>
std::vector<app::HitRegion> regions_of(const std::vector<app::HitRegion>& regions) {
    std::vector<app::HitRegion> out;
    std::copy_if(regions.begin(), regions.end(), std::back_inserter(out), is<T>);
    return out;
}

// ChatApp::draw alone, into a recording scene, with the lists of a document of its own.
struct Drawing {
    std::unique_ptr<app::ChatApp> app = app::ChatApp::new_for_screenshot();
    crdt::Document doc;
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::surface::RecordingScene scene;
    // In logical units: the paint transform applies the scale, so a test that raises the scale
    // divides the window by it to keep the same physical size.
    Rect rect{0, 0, 1280, 800};
    float scale = 1.0f;

    // Starts each drawing without an open thread, so the checks meet the conversation and the
    // overlays alone.
    Drawing() { app->thread_parent.reset(); }

    // Writes the messages into the open channel, then reads the lists as a frame does.
    void write(const std::vector<doc::Message>& messages) {
        app->sync(doc);
        for (const auto& m : messages) {
            // Channel and id are passed to insert_message as arguments and five more fields are
            // copied here. Anything else set on a Message, such as its reactions, does not reach
            // the document.
            doc::NewMessage written;
            written.author = m.author;
            written.text = m.text;
            written.history = m.history;
            written.ts = m.ts;
            written.edited = m.edited;
            doc::insert_message(doc, m.channel, m.id, written);
        }
        // Brings the inserted messages into the app's lists. draw() does not sync, so a write made
        // without this step would not show up in the next drawing.
        app->sync(doc);
    }

    void draw() {
        // No host lays the app out here, so the window has to be set by hand before each draw.
        app->app_rect = rect;
        // Drops the ops of an earlier draw. A test that draws twice would otherwise find the first
        // frame's texts and colours as well.
        scene.clear();
        pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(scale);
        // The instant is a fixed hour after the clock's zero, so anything painted by time comes
        // out the same on each run.
        pelk_ui::widget::PaintContext context{scene,
                                              text,
                                              theme,
                                              pelk_ui::Affine::scale(scale),
                                              scale,
                                              rect.size(),
                                              pelk_ui::widget::Instant{} + std::chrono::hours(1)};
        app->draw(context);
    }
    const std::vector<app::HitRegion>& regions() const { return app->hit_regions; }
    std::vector<std::string> texts() const { return scene.texts(); }
    // Matches a whole drawn string, not a part of one: drew("9") is not satisfied by "file9.txt".
    bool drew(const std::string& t) const {
        auto all = texts();
        return std::find(all.begin(), all.end(), t) != all.end();
    }
    // Gives the colour of the first op with this text, or nullopt when it was not drawn. An empty
    // optional is unequal to every colour, so a missing text fails a colour check too.
    std::optional<pelk_ui::Color> colour_of(const std::string& t) const {
        for (const auto& op : scene.ops()) {
            if (auto* text_op = std::get_if<pelk_ui::surface::op::DrawText>(&op);
                text_op && text_op->text == t) {
                return text_op->color;
            }
        }
        return std::nullopt;
    }
};

// Builds a message of the local user in "c_crit". A history makes it an edited message; with the
// default empty history it counts as unedited.
doc::Message message(std::string id, std::string text,
                     std::vector<doc::HistoryEntry> history = {}) {
    doc::Message m;
    m.id = std::move(id);
    m.channel = "c_crit";
    m.author = "u_me";
    m.ts = 1000;
    m.text = std::move(text);
    // Has to come before the next line, which moves the history away and would leave nothing
    // reliable to test for emptiness.
    m.edited = !history.empty();
    m.history = std::move(history);
    return m;
}

// Makes n entries named file0.txt, file1.txt and so on. The last field is false here; the
// thumbnail test sets it for its video entry.
std::vector<app::FolderEntry> files(int n) {
    std::vector<app::FolderEntry> out;
    for (int i = 0; i < n; ++i) {
        std::string name = "file" + std::to_string(i) + ".txt";
        out.push_back({"/var/workspace/" + name, name, 1024, false});
    }
    return out;
}

// --- The picker ---

TEST(overlays_Picker, GridsHoldEveryEmojiInSetOrderWithTheSelectorKept) {
    Drawing d;
    // The picker is opened without a message in reaction_picker_for, which gives it the title
    // "Emoji" instead of "Add reaction".
    d.app->reaction_picker_open = true;
    d.app->picker_anchor = {100, 100};
    d.draw();
    // Flattens the sets in order. Comparing whole lists catches a missing, repeated or misplaced
    // emoji, and the separate count of 6 + 4 * 12 = 54 catches a change in the sets themselves.
    std::vector<std::string> expected;
    for (const auto& set : views::emoji_sets()) {
        for (auto e : set.emoji) expected.emplace_back(e);
    }
    std::vector<std::string> chosen;
    for (const auto& r : regions_of<tg::EmojiChoice>(d.regions()))
        chosen.push_back(std::get<tg::EmojiChoice>(r.target).emoji);
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(chosen.size(), 6u + 4 * 12u);
    // Both emoji end in the variation selector U+FE0F, which asks for the coloured form. Losing it
    // on the way into the target would yield a different string, and so a different reaction.
    EXPECT_NE(std::find(chosen.begin(), chosen.end(), "\u2764\uFE0F"), chosen.end());
    EXPECT_NE(std::find(chosen.begin(), chosen.end(), "\u2600\uFE0F"), chosen.end());
    EXPECT_TRUE(d.drew("Emoji"));
    EXPECT_FALSE(d.drew("Add reaction"));
    for (const char* label : {"Frequent", "Smileys", "Gestures", "Symbols", "Objects"})
        EXPECT_TRUE(d.drew(label)) << label;
}

TEST(overlays_Picker, AGridWrapsAfterSevenAndAdvancesByItsRows) {
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::surface::RecordingScene scene;
    pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(1.0f);
    views::Paint paint{scene, text, theme, pelk_ui::Affine{}};
    // The pitch of a column and of a row, about 42.29. The picker is 320 wide, and 12 of padding
    // on each side leaves 296 for seven cells.
    const double cell = 296.0 / 7;
    struct Row {
        const char* name;
        std::size_t set;
        double advance;
    };
    for (const Row& row :
         {Row{"six take one row", 0, cell + 6}, Row{"twelve take two", 1, 2 * cell + 6}}) {
        SCOPED_TRACE(row.name);
        std::vector<app::HitRegion> regions;
        // Passed by reference: the grid starts at this height and moves it past its rows plus 6.
        // From 50, six emoji end at about 98.29 and twelve at about 140.57.
        double y = 50;
        views::draw_emoji_grid(paint, 10, views::emoji_sets()[row.set].emoji, y, regions);
        EXPECT_DOUBLE_EQ(y, 50 + row.advance);
        ASSERT_FALSE(regions.empty());
        // A region is 4 smaller than the cell pitch in both directions, which leaves a gap between
        // neighbours that belongs to no emoji.
        EXPECT_EQ(regions[0].rect, (Rect{10, 50, 10 + cell - 4, 50 + cell - 4}));
        // The eighth emoji opens the second row, back at the left edge and one pitch lower. The
        // set of six has no such entry, hence the guard.
        if (regions.size() > 7) {
            EXPECT_DOUBLE_EQ(regions[7].rect.x0, 10);
            EXPECT_DOUBLE_EQ(regions[7].rect.y0, 50 + cell);
        }
    }
}

TEST(overlays_Picker, StaysInsideTheWindowAndKeepsItsTopInAShortOne) {
    struct Row {
        const char* name;
        Rect window;
        Point anchor;
        Point corner;
    };
    // The picker's full height, about 617.71. In the 800 high window its lowest allowed top is 800
    // - 8 - 617.71, about 174.29. In the 400 high one the same sum is negative, so the top margin
    // of 8 wins and the picker runs over the bottom edge.
    const double height = 4324.0 / 7;
    for (const Row& row : {
             Row{"inside", {0, 0, 1280, 800}, {100, 90}, {100, 90}},
             Row{"bottom right", {0, 0, 1280, 800}, {1270, 790}, {1280 - 328, 800 - 8 - height}},
             Row{"top left", {0, 0, 1280, 800}, {-50, -50}, {8, 8}},
             Row{"short window", {0, 0, 1280, 400}, {20, 300}, {20, 8}},
         }) {
        SCOPED_TRACE(row.name);
        Drawing d;
        d.rect = row.window;
        d.app->reaction_picker_open = true;
        d.app->reaction_picker_for = "m1";
        d.app->picker_anchor = row.anchor;
        d.draw();
        EXPECT_TRUE(d.drew("Add reaction"));
        // The first emoji stands in for the picker's corner: it sits 12 to the right of it and 52
        // below, under the title and the first label.
        auto first = regions_of<tg::EmojiChoice>(d.regions()).front().rect;
        EXPECT_NEAR(first.x0, row.corner.x + 12, 1e-9);
        EXPECT_NEAR(first.y0, row.corner.y + 52, 1e-9);
    }
}

// --- The edit history ---

TEST(overlays_History, ShowsTheCurrentTextThenTheEarlierOnesMostRecentFirst) {
    Drawing d;
    // The history is stored oldest first, while the popup lists it in reverse, so "second" has to
    // come before "first" on screen.
    d.write({message("m1", "third", {{"first", 1000}, {"second", 1100}})});
    d.app->edit_history_for = "m1";
    d.app->history_anchor = {200, 200};
    d.draw();
    // The conversation draws the message too: read only what follows the popup's title.
    ASSERT_TRUE(d.drew("Edit history"));
    const auto& ops = d.scene.ops();
    std::vector<pelk_ui::surface::op::DrawText> popup;
    // Texts count once the title has been met. This works because overlays are painted after the
    // conversation and no other overlay is open here.
    bool seen_title = false;
    for (const auto& op : ops) {
        auto* t = std::get_if<pelk_ui::surface::op::DrawText>(&op);
        if (!t) continue;
        if (t->text == "Edit history")
            seen_title = true;
        else if (seen_title)
            popup.push_back(*t);
    }
    // Three versions with two texts each: the heading at an even index, the message text right
    // after it.
    ASSERT_EQ(popup.size(), 6u);
    // rfind with position 0 tests for a prefix, so the time that follows the separator is left out
    // of the comparison.
    EXPECT_EQ(popup[0].text.rfind("Now · ", 0), 0u);
    EXPECT_EQ(popup[1].text, "third");
    EXPECT_EQ(popup[2].text.rfind("Edited · ", 0), 0u);
    EXPECT_EQ(popup[3].text, "second");
    EXPECT_EQ(popup[5].text, "first");
    pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(1.0f);
    // The current version stands out by an accented heading and normal text, while the earlier
    // ones are muted throughout.
    EXPECT_EQ(popup[0].color, theme.accent_text);
    EXPECT_EQ(popup[1].color, theme.text);
    EXPECT_EQ(popup[2].color, theme.muted_text);
    EXPECT_EQ(popup[5].color, theme.muted_text);
    EXPECT_EQ(regions_of<tg::Dismiss>(d.regions()).size(), 1u);
}

TEST(overlays_History, AMessageOutsideTheCurrentChannelDrawsNothingAndDismissesNothing) {
    Drawing d;
    d.write({message("m1", "here")});
    // An id that is not among the listed messages. A Dismiss pushed without a visible popup would
    // swallow the next click for no reason the user could see.
    d.app->edit_history_for = "m_elsewhere";
    d.draw();
    EXPECT_FALSE(d.drew("Edit history"));
    EXPECT_TRUE(regions_of<tg::Dismiss>(d.regions()).empty());
}

// --- The attachment panel ---

TEST(overlays_Attachments, ListsAsManyRowsAsTheScaleAllows) {
    struct Row {
        const char* name;
        float scale;
        std::size_t rows;
        const char* more;
    };
    // Shown rows and the remainder add up to the nine files: 6 + 3, 4 + 5 and 2 + 7.
    for (const Row& row : {Row{"scale 1", 1.0f, 6, "+3 more in the workspace"},
                           Row{"scale 1.3", 1.3f, 4, "+5 more in the workspace"},
                           Row{"scale 1.6", 1.6f, 2, "+7 more in the workspace"}}) {
        SCOPED_TRACE(row.name);
        Drawing d;
        d.scale = row.scale;
        // The larger the scale, the less logical room there is: at 1.6 the window is 800 by 500,
        // and two rows fit.
        d.rect = {0, 0, 1280 / row.scale, 800 / row.scale};
        d.app->attachment_panel_open = true;
        d.app->attachment_listing = files(9);
        d.draw();
        auto picks = regions_of<tg::AttachPick>(d.regions());
        ASSERT_EQ(picks.size(), row.rows);
        EXPECT_EQ(std::get<tg::AttachPick>(picks[0].target).path, "/var/workspace/file0.txt");
        EXPECT_TRUE(d.drew(row.more));
        EXPECT_TRUE(d.drew("Share a file"));
        // The header counts the whole listing, not just the rows that found room.
        EXPECT_TRUE(d.drew("9"));
        // The panel sits above the composer.
        EXPECT_LT(picks.back().rect.y1, d.app->composer_rect().y0 - 10);
    }
}

TEST(overlays_Attachments, RowsCannotBePickedWhileAnImportRuns) {
    Drawing d;
    d.app->attachment_panel_open = true;
    d.app->attachment_listing = files(3);
    // A running import leaves the rows drawn but takes away their targets, so a second file cannot
    // be picked before the first one is done.
    d.app->pending_import = app::PendingImport{"c_crit", "u_me", 0};
    d.draw();
    EXPECT_TRUE(d.drew("file2.txt"));
    EXPECT_TRUE(regions_of<tg::AttachPick>(d.regions()).empty());
    // With no row targets after it, the panel's Dismiss is the topmost region.
    EXPECT_TRUE(is<tg::Dismiss>(d.regions().back()));
}

TEST(overlays_Attachments, StatusAndEmptyTexts) {
    pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(1.0f);
    struct Row {
        const char* name;
        std::optional<std::string> status;
        // Whether a listing is still awaited. It decides between the loading text and the text for
        // an empty folder.
        bool pending;
        std::vector<std::string> drawn;
        std::vector<std::string> hidden;
    };
    const std::string loading = "Loading attachments…";
    for (const Row& row : {
             Row{"loading hides the status", loading, true, {loading}, {}},
             Row{"a failure",
                 std::string("Attachment picker failed: workspace is unavailable"),
                 false,
                 {"Attachment picker failed: workspace is unavailable",
                  "No attachments in /var/workspace"},
                 {loading}},
             Row{"no status", std::nullopt, false, {"No attachments in /var/workspace"}, {loading}},
         }) {
        SCOPED_TRACE(row.name);
        // A value left in the environment would replace the default folder, and with it the
        // expected "/var/workspace".
        unsetenv("PELK_CHAT_ATTACH_DIR");
        Drawing d;
        d.app->attachment_panel_open = true;
        d.app->status_line = row.status;
        if (row.pending) d.app->pending_listing = 0;
        d.draw();
        for (const auto& t : row.drawn) EXPECT_TRUE(d.drew(t)) << t;
        for (const auto& t : row.hidden) EXPECT_FALSE(d.drew(t)) << t;
        auto texts = d.texts();
        // Loading is drawn once: as the empty text, not as the status line too.
        if (row.pending) {
            // The status line and the empty text carry the same words in this state. If both were
            // drawn, the count would be 2.
            EXPECT_EQ(std::count(texts.begin(), texts.end(), loading), 1);
        }
    }
    // The same status line takes the danger colour for a failure and the muted one for progress.
    // Both draws use one app, so the second also shows that the colour follows the current text.
    Drawing d;
    d.app->attachment_panel_open = true;
    d.app->status_line = "Attachment import failed: too large";
    d.draw();
    EXPECT_EQ(d.colour_of("Attachment import failed: too large"), theme.danger);
    d.app->status_line = "Preparing attachment…";
    d.draw();
    EXPECT_EQ(d.colour_of("Preparing attachment…"), theme.muted_text);
}

TEST(overlays_Attachments, ThumbnailsTellVideosImagesAndOtherFilesApart) {
    Drawing d;
    d.app->image_store.reset();  // no picture is ever ready: images show their placeholder
    d.app->attachment_panel_open = true;
    // The upper-case extension checks that images are recognised whatever the case of their
    // ending.
    d.app->attachment_listing = {{"/w/clip.mp4", "clip.mp4", 10, true},
                                 {"/w/shot.PNG", "shot.PNG", 10, false},
                                 {"/w/notes.txt", "notes.txt", 10, false}};
    d.draw();
    auto texts = d.texts();
    std::vector<std::string> glyphs;
    for (const auto& t : texts) {
        // Keeps the three thumbnail glyphs in drawing order, so the comparison ties each glyph to
        // its row and fails on an extra one.
        if (t == "🎬" || t == "🖼" || t == "📄") glyphs.push_back(t);
    }
    EXPECT_EQ(glyphs, (std::vector<std::string>{"🎬", "🖼", "📄"}));
}

TEST(overlays_Attachments, TheEmptyTextNamesTheAttachmentFolderFromTheEnvironment) {
    // The app is both built and drawn while the variable is set. It is removed right after the
    // draw because the environment belongs to the whole process and would leak into later tests.
    setenv("PELK_CHAT_ATTACH_DIR", "/tmp/shared files", 1);
    Drawing d;
    d.app->attachment_panel_open = true;
    d.draw();
    unsetenv("PELK_CHAT_ATTACH_DIR");
    EXPECT_TRUE(d.drew("No attachments in /tmp/shared files"));
    EXPECT_TRUE(d.drew("0"));
}

// --- All overlays together ---

TEST(overlays_Frame, EachDismissCoversTheWindowRightBelowItsOwnTargets) {
    Drawing d;
    // The message needs a history and has to be in the lists, or the edit history would push no
    // Dismiss and the count of three below would fail.
    d.write({message("m1", "now", {{"before", 900}})});
    d.app->reaction_picker_open = true;
    d.app->edit_history_for = "m1";
    d.app->attachment_panel_open = true;
    d.app->attachment_listing = files(2);
    d.draw();
    const auto& regions = d.regions();
    // Positions in push order: the picker's Dismiss first, then the history's, then the panel's. A
    // Dismiss has to precede its own targets, or it would cover them and turn each choice into a
    // close.
    std::vector<std::size_t> dismisses;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (is<tg::Dismiss>(regions[i])) dismisses.push_back(i);
    }
    ASSERT_EQ(dismisses.size(), 3u);
    for (auto i : dismisses) EXPECT_EQ(regions[i].rect, d.rect);
    // Picker: its emoji and nothing else between its Dismiss and the history's.
    for (std::size_t i = dismisses[0] + 1; i < dismisses[1]; ++i)
        EXPECT_TRUE(is<tg::EmojiChoice>(regions[i])) << i;
    // The 6 + 4 * 12 emoji of the picker, with no other target among them.
    EXPECT_EQ(dismisses[1] - dismisses[0] - 1, 54u);
    // The history pushes no targets of its own; the panel's rows come last.
    EXPECT_EQ(dismisses[2], dismisses[1] + 1);
    EXPECT_EQ(regions.size() - dismisses[2] - 1, 2u);
    for (std::size_t i = dismisses[2] + 1; i < regions.size(); ++i)
        EXPECT_TRUE(is<tg::AttachPick>(regions[i]));
    // Everything painted before the first overlay lies under its Dismiss.
    EXPECT_GT(dismisses[0], 0u);
}

// --- Roads through the headless host ---

class Host {
  public:
    // The members are initialised in declaration order: chat_ becomes null first, then make()
    // fills it while host_ is built. Declaring host_ before chat_ would let the null overwrite the
    // pointer.
    Host() : chat_(nullptr), host_(make(), options()) {}
    app::ChatApp& chat() { return *chat_; }
    pelk_ui::testing::TestHost& host() { return host_; }
    // Draws one frame and refreshes the hit regions. A failed ASSERT leaves this method alone, so
    // the calling test carries on after it.
    void frame() {
        auto result = host_.frame();
        ASSERT_TRUE(result.ok()) << result.message();
    }
    // Clicks the middle of the topmost region that the predicate picks.
    template <typename Pred>
    bool click_region(Pred pred) {
        const auto& regions = chat_->hit_regions;
        // Walks from the last region to the first, since the last one lies on top. The decrement
        // inside the condition keeps the unsigned index from wrapping and handles an empty list.
        for (std::size_t i = regions.size(); i-- > 0;) {
            if (!pred(regions[i])) continue;
            // Copied before the click, because the following frame refills the list that the
            // region lives in.
            Point c = regions[i].rect.center();
            host_.click(c);
            frame();
            return true;
        }
        return false;
    }

  private:
    // Keeps a plain pointer to the app before ownership passes to the host, which is the tests'
    // way to its state afterwards.
    std::unique_ptr<app::ChatApp> make() {
        auto chat = app::ChatApp::new_for_screenshot();
        chat_ = chat.get();
        chat->thread_parent.reset();
        return chat;
    }
    static pelk_ui::testing::HostOptions options() {
        pelk_ui::testing::HostOptions o;
        o.size = {1280, 800};
        return o;
    }
    // Not owning: it points into the app held by host_ and is valid as long as that host lives.
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

TEST(overlays_Host, TheAddChipOpensThePickerAndAChoiceAddsTheReaction) {
    Host h;
    h.frame();
    h.frame();
    const Rect window = h.chat().app_rect;
    std::string msg_id;
    ASSERT_TRUE(h.click_region([&](const app::HitRegion& r) {
        // A message scrolled out of view may still have a region, but a click outside the window
        // could not reach it. The id is noted at the match, so it belongs to the region that is
        // clicked.
        if (!is<tg::AddReaction>(r) || !window.contains(r.rect.center())) return false;
        msg_id = std::get<tg::AddReaction>(r.target).msg;
        return true;
    })) << "no message with reactions on screen";
    ASSERT_TRUE(h.chat().reaction_picker_open);
    EXPECT_EQ(h.chat().reaction_picker_for, msg_id);

    const doc::Message* before = h.chat().message_with_id(msg_id);
    ASSERT_NE(before, nullptr);
    // The first emoji, in set order, that the message does not carry yet. With one already in use,
    // finding it afterwards would not prove that the click added anything.
    std::string fresh;
    for (const auto& set : views::emoji_sets()) {
        for (auto e : set.emoji) {
            bool used = std::any_of(before->reactions.begin(), before->reactions.end(),
                                    [&](const doc::ReactionGroup& g) { return g.emoji == e; });
            if (!used && fresh.empty()) fresh = std::string(e);
        }
    }
    ASSERT_FALSE(fresh.empty());
    ASSERT_TRUE(h.click_region([&](const app::HitRegion& r) {
        return is<tg::EmojiChoice>(r) && std::get<tg::EmojiChoice>(r.target).emoji == fresh;
    }));
    EXPECT_FALSE(h.chat().reaction_picker_open);
    EXPECT_FALSE(h.chat().reaction_picker_for.has_value());
    // Looked up anew, since the click and its frame may have rebuilt the message list and left the
    // earlier pointer dangling.
    const doc::Message* after = h.chat().message_with_id(msg_id);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(std::any_of(after->reactions.begin(), after->reactions.end(),
                            [&](const doc::ReactionGroup& g) { return g.emoji == fresh; }));
    EXPECT_TRUE(regions_of<tg::EmojiChoice>(h.chat().hit_regions).empty());
}

TEST(overlays_Host, TheComposerEmojiButtonInsertsIntoTheDraft) {
    Host h;
    h.frame();
    ASSERT_TRUE(h.click_region(is<tg::ComposerEmoji>));
    ASSERT_TRUE(h.chat().reaction_picker_open);
    // No message is set, which is what sends the choice to the draft instead of to a reaction.
    EXPECT_FALSE(h.chat().reaction_picker_for.has_value());
    ASSERT_TRUE(h.click_region([](const app::HitRegion& r) {
        return is<tg::EmojiChoice>(r) && std::get<tg::EmojiChoice>(r.target).emoji == "🚀";
    }));
    EXPECT_FALSE(h.chat().reaction_picker_open);
    EXPECT_NE(h.chat().composer.text().find("🚀"), std::string::npos);
}

TEST(overlays_Host, APressOutsideAPopupOnlyClosesIt) {
    Host h;
    h.frame();
    ASSERT_TRUE(h.click_region(is<tg::ComposerEmoji>));
    ASSERT_TRUE(h.chat().reaction_picker_open);
    // Far from the picker, on whatever lies under the Dismiss.
    h.host().click({600, 60});
    h.frame();
    EXPECT_FALSE(h.chat().reaction_picker_open);
    // The press was spent on closing: no emoji went into the draft.
    EXPECT_TRUE(h.chat().composer.text().empty());
}

TEST(overlays_Host, EscapeClosesThePanelThenThePickerThenTheHistory) {
    Host h;
    h.frame();
    app::ChatApp& chat = h.chat();
    ASSERT_FALSE(chat.messages.empty());
    // Opens all three by state instead of by clicks, then draws, so that each has its Dismiss
    // before the first key press.
    chat.attachment_panel_open = true;
    chat.reaction_picker_open = true;
    chat.reaction_picker_for = chat.messages.front().id;
    chat.edit_history_for = chat.messages.front().id;
    h.frame();
    EXPECT_EQ(regions_of<tg::Dismiss>(chat.hit_regions).size(), 3u);

    using pelk_ui::input::NamedKey;
    // Each press closes one overlay, at once and without a frame between. The order is not plain
    // reverse painting: the panel, painted last, goes first, but the picker goes before the
    // history although the history is painted above it.
    EXPECT_TRUE(h.host().press_key(NamedKey::Escape));
    EXPECT_FALSE(chat.attachment_panel_open);
    EXPECT_TRUE(chat.reaction_picker_open);
    EXPECT_TRUE(h.host().press_key(NamedKey::Escape));
    EXPECT_FALSE(chat.reaction_picker_open);
    EXPECT_FALSE(chat.reaction_picker_for.has_value());
    EXPECT_TRUE(chat.edit_history_for.has_value());
    EXPECT_TRUE(h.host().press_key(NamedKey::Escape));
    EXPECT_FALSE(chat.edit_history_for.has_value());
    // The regions still describe the frame before the key presses until this one is drawn.
    h.frame();
    EXPECT_TRUE(regions_of<tg::Dismiss>(chat.hit_regions).empty());
    // With nothing left to close, Escape is reported as not handled.
    EXPECT_FALSE(h.host().press_key(NamedKey::Escape));
}

}  // namespace
