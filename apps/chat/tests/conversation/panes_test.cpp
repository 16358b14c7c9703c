/*
 * Draws the chat panes into a recording frame and checks the texts and hit regions that come out,
 * next to the name lookups, input focus and resource snapshot those views share. A typical test
 * builds an app with make_app, changes a few of its public fields, draws once and reads
 * frame.drew, frame.regions or frame.scene. Regions are recorded in the order they are pushed, so
 * tests address them by index, and a frame must be cleared before a second draw if old output
 * would confuse the checks. Drawing also changes the app: it places the composers and sets or
 * clears their focus.
 */
#include <gtest/gtest.h>

#include "app/runtime/resource_snapshot.hpp"
#include "fixture.hpp"
#include "test_support/skip.hpp"
#include "views/composer.hpp"
#include "views/thread_pane.hpp"

namespace {

using conversation_test::Frame;
using conversation_test::make_app;
using conversation_test::message;
using conversation_test::person;
using conversation_test::reply;
using conversation_test::with;
namespace target = app::target;

// Keeps the push order, so a comparison with a literal list checks the order of the regions as
// well as their presence.
std::vector<std::string> kinds(const std::vector<app::HitRegion>& regions) {
    std::vector<std::string> out;
    for (const auto& region : regions) out.push_back(std::string(app::kind_name(region.target)));
    return out;
}

// Without a usable name the label shows the last four characters of what follows the last ':' or
// '@', so "matrix:abcdef" gives "cdef". If nothing follows the separator, the whole id is shown,
// as for "weird:". Counting is by character: "äöüß" is eight bytes, and cutting at four bytes
// would leave "üß".
TEST(conversation_Lookups, AuthorLabelByNameSelfAndShortId) {
    auto app = make_app();
    app->people.push_back(person("u_named_as_id", "u_named_as_id"));
    app->people.push_back(person("u_blank", "   "));
    app->former_self_ids = {"u_old_me"};
    struct Row {
        const char* name;
        std::string id;
        std::string label;
    };
    std::vector<Row> rows = {
        {"the local user", "u_me", "You"},
        {"a former id of the local user", "u_old_me", "You"},
        {"a known person", "u_ada", "Ada"},
        {"six letters after the last colon", "matrix:abcdef", "Someone (cdef)"},
        {"the part after the last at sign", "bob@host.example", "Someone (mple)"},
        {"an id ending with a separator", "weird:", "Someone (weird:)"},
        {"a two-letter id", "ab", "Someone (ab)"},
        {"a display name equal to the id counts as missing", "u_named_as_id", "Someone (s_id)"},
        {"a blank display name counts as missing", "u_blank", "Someone (lank)"},
        {"multibyte characters are counted as characters", "x:äöüß", "Someone (äöüß)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app->author_label(row.id), row.label);
    }
}

TEST(conversation_Lookups, DisplayNamePrefersPresenceThenDocumentThenIdentityThenId) {
    auto app = make_app();
    // Replacing the whole list leaves u_me out of the people, which is what makes the lookup for
    // the local user fall through to identity.name.
    app->people = {person("u_ada", "Ada")};
    app->identity.name = "Local Me";
    app->presence_names["u_ada"] = "Ada Presence";
    // A name of spaces must count as missing, or Bob would be shown as blank although the document
    // has a name for him.
    app->presence_names["u_bob"] = "  ";
    app->people.push_back(person("u_bob", "Bob Doc"));
    struct Row {
        const char* name;
        std::string id;
        std::string expected;
    };
    std::vector<Row> rows = {
        {"presence name wins", "u_ada", "Ada Presence"},
        {"a blank presence name falls back to the document", "u_bob", "Bob Doc"},
        {"the local user outside the people", "u_me", "Local Me"},
        {"an unknown id is its own name", "u_nobody", "u_nobody"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app->display_name(row.id), row.expected);
    }
}

// An edit or a rename takes the focus from both composers, but the two do not exclude each other.
// The thread flag takes it from the main composer even when no thread is open, and then no input
// has the focus at all.
TEST(conversation_Focus, SyncInputFocusGivesTheFocusToOneInputByPrecedence) {
    struct Row {
        const char* name;
        // The first four flags set up the app; the four on the next line are the expected focus of
        // the matching inputs.
        bool editing, renaming, thread_flag, thread_open;
        bool edit, rename, thread, main;
    };
    std::vector<Row> rows = {
        {"nothing special: the main composer", false, false, false, false, false, false, false,
         true},
        {"the thread flag with an open thread", false, false, true, true, false, false, true,
         false},
        {"the thread flag without a thread: none", false, false, true, false, false, false, false,
         false},
        {"editing beats the thread", true, false, true, true, true, false, false, false},
        {"renaming beats the composers", false, true, false, false, false, true, false, false},
        {"editing and renaming both focus their inputs", true, true, false, false, true, true,
         false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new app for each row keeps the focus set by one row from leaking into the next.
        auto app = make_app();
        if (row.editing) app->editing = "m1";
        if (row.renaming) app->renaming = app::MenuSubject{app::subject::Channel{"c_main"}};
        app->thread_composer_focused = row.thread_flag;
        if (row.thread_open) app->thread_parent = "m1";
        app->sync_input_focus();
        EXPECT_EQ(app->edit_input.is_focused(), row.edit);
        EXPECT_EQ(app->rename_input.is_focused(), row.rename);
        EXPECT_EQ(app->thread_composer.is_focused(), row.thread);
        EXPECT_EQ(app->composer.is_focused(), row.main);
    }
}

// The text holds nothing but spaces, yet Send still gets its hit region, so the indices of the
// regions do not depend on what is typed.
TEST(conversation_Composer, AComposerOfSpacesDrawsSendDisabledButStillPushesIt) {
    auto app = make_app();
    Frame frame;
    app->composer.set_text("   ");
    auto canvas = frame.canvas();
    views::draw_composer(*app, app->composer, canvas);
    EXPECT_EQ(kinds(frame.regions),
              (std::vector<std::string>{"FocusMain", "Attach", "Send", "ComposerEmoji"}));
    // The bar lies under its buttons and the input lies inside the bar.
    pelk_ui::Rect bar = frame.regions[0].rect;
    EXPECT_EQ(bar, app->composer_rect());
    pelk_ui::Rect input = app->composer.rect();
    // The input may overlap the Attach button by less than one unit; on its right it has to end
    // before the emoji button, which is region 3 although it lies left of nothing but Send's later
    // check.
    EXPECT_GT(input.x0, frame.regions[1].rect.x1 - 1);
    EXPECT_LT(input.x1, frame.regions[3].rect.x0);
    EXPECT_GE(input.y0, bar.y0);
    EXPECT_LE(input.y1, bar.y1);
    const auto& emoji = std::get<target::ComposerEmoji>(frame.regions[3].target);
    // The picker is anchored relative to the button and the bar: 140 left of the button's left
    // edge and 8 above the top of the bar.
    EXPECT_EQ(emoji.anchor.x, frame.regions[3].rect.x0 - 140);
    EXPECT_EQ(emoji.anchor.y, bar.y0 - 8);
    EXPECT_TRUE(app->composer.is_focused());
}

TEST(conversation_Composer, WithoutWritePermissionTheViewOnlyBannerReplacesTheComposer) {
    auto app = make_app();
    app->permissions = pelk_ui::permissions::PermissionContext::read_only();
    // Focus is set first so that the final check proves the draw took it away; otherwise typing
    // could still reach an input that is not shown.
    app->composer.set_focused(true);
    Frame frame;
    auto canvas = frame.canvas();
    views::draw_composer(*app, app->composer, canvas);
    EXPECT_TRUE(frame.drew("🔒 View-only access to this workspace"));
    EXPECT_TRUE(frame.regions.empty());
    EXPECT_FALSE(app->composer.is_focused());
}

// Sets up a thread on "p" with two replies, r1 and r2, and the unrelated message q between them.
// The root is passed to the pane as messages[0], so a test that replaces the messages has to keep
// "p" first.
struct conversation_ThreadPane : ::testing::Test {
    std::unique_ptr<app::ChatApp> app = make_app();
    Frame frame;
    pelk_ui::Rect pane{920, 0, 1280, 800};
    void SetUp() override {
        app->set_messages_by_hand(
            {message("p", "u_ada", 1000, "the root"), reply("r1", "u_bob", 1010, "p"),
             message("q", "u_bob", 1020, "elsewhere"), reply("r2", "u_me", 1030, "p")});
        app->thread_parent = "p";
    }
    void draw() {
        // Clearing first means the regions and texts describe the latest draw alone, which the
        // tests that draw twice rely on.
        frame.clear();
        auto canvas = frame.canvas();
        views::draw_thread_pane(*app, app->thread_composer, canvas, pane, app->messages[0]);
    }
};

TEST_F(conversation_ThreadPane, ShowsTheRootItsRepliesAndAReplyComposerWithoutAttach) {
    app->thread_composer_focused = true;
    draw();
    EXPECT_TRUE(frame.drew("Thread"));
    EXPECT_TRUE(frame.drew("#general"));
    EXPECT_TRUE(frame.drew("the root"));
    EXPECT_TRUE(frame.drew("2 replies"));
    // "q" falls between the two replies in time but has no parent, so it must neither appear nor
    // count towards "2 replies".
    EXPECT_FALSE(frame.drew("elsewhere"));
    EXPECT_TRUE(frame.drew("✕"));
    EXPECT_EQ(kinds(frame.regions),
              (std::vector<std::string>{"CloseThread", "FocusThread", "Send", "ComposerEmoji"}));
    EXPECT_TRUE(app->thread_composer.is_focused());
    // Region 1 is FocusThread, the area of the reply composer.
    EXPECT_DOUBLE_EQ(frame.regions[1].rect.height(), 76);
}

TEST_F(conversation_ThreadPane, ANarrowWindowAtSmallScaleShowsBackAtTheTopLeft) {
    // With narrow_details the close control becomes a Back button of 66 by 32 in the top left
    // corner, here from (932, 10) to (998, 42). At scale 1.5 the same flag gives the cross again,
    // so the scale takes part in the choice.
    app->narrow_details = true;
    draw();
    EXPECT_TRUE(frame.drew("← Back"));
    EXPECT_EQ(frame.regions[0].rect,
              (pelk_ui::Rect{pane.x0 + 12, pane.y0 + 10, pane.x0 + 78, pane.y0 + 42}));
    frame.theme = pelk_ui::theme::Theme::dark(1.5f);
    draw();
    EXPECT_TRUE(frame.drew("✕"));
}

TEST_F(conversation_ThreadPane, TheReplyComposerHeightDoesNotGrowWithTheScale) {
    frame.theme = pelk_ui::theme::Theme::dark(2.0f);
    draw();
    // The same 76 as in the first thread test, although the theme scale is 2.
    EXPECT_DOUBLE_EQ(frame.regions[1].rect.height(), 76);
}

TEST_F(conversation_ThreadPane, WithoutWritePermissionTheReplyComposerIsTheBanner) {
    app->permissions = pelk_ui::permissions::PermissionContext::read_only();
    app->thread_composer.set_focused(true);
    draw();
    // CloseThread has to remain, so that a reader without write permission can still leave the
    // thread.
    EXPECT_EQ(kinds(frame.regions), (std::vector<std::string>{"CloseThread"}));
    EXPECT_TRUE(frame.drew("🔒 View-only access to this workspace"));
    EXPECT_FALSE(app->thread_composer.is_focused());
}

// The 300 added replies join the fixture's two, hence "302 replies": the heading counts the whole
// thread while drawing stops at the space above the composer.
TEST_F(conversation_ThreadPane, ALongThreadDrawsOnlyTheRepliesAboveTheReplyComposer) {
    for (int i = 0; i < 300; ++i) {
        doc::Message more = reply("rr" + std::to_string(i), "u_bob", 2000 + i, "p");
        more.text = "reply number " + std::to_string(i);
        app->set_messages_by_hand(with(app->messages, more));
    }
    draw();
    EXPECT_TRUE(frame.drew("302 replies"));
    EXPECT_TRUE(frame.drew("reply number 0"));
    EXPECT_FALSE(frame.drew("reply number 299"));
    std::size_t drawn = 0;
    // rfind with position 0 matches only at the start of the text, and the comparison adds 0 or 1
    // to the count.
    for (const auto& text : frame.scene.texts()) drawn += text.rfind("reply number ", 0) == 0;
    EXPECT_LT(drawn, 30u);
}

TEST(conversation_PeoplePane, ListsPeopleWithPresenceAndCallsAndStopsAtTheBottom) {
    auto app = make_app();
    doc::Channel voice;
    voice.id = "c_voice";
    voice.workspace = "ws_1";
    voice.name = "Lounge";
    voice.kind = model::ChannelKind::Voice;
    app->channels.push_back(voice);
    doc::VoiceMember member;
    member.user = "u_bob";
    // Membership in voice_members is what puts Bob in the call; the channel pushed above supplies
    // the name "Lounge" for his row.
    app->voice_members["c_voice"] = {member};
    app->people[0].status = doc::PresenceStatus::Idle;
    Frame frame;
    auto canvas = frame.canvas();
    views::draw_people_pane(*app, canvas, {920, 0, 1280, 800});
    EXPECT_TRUE(frame.drew("People"));
    EXPECT_TRUE(frame.drew("3 people · Acme"));
    EXPECT_TRUE(frame.drew("🔊 In voice · Lounge"));
    EXPECT_TRUE(frame.drew("Idle"));
    EXPECT_TRUE(frame.drew("Me (you)"));
    EXPECT_EQ(kinds(frame.regions), (std::vector<std::string>{"ToggleRightFlap"}));
    // The one in a call comes first.
    auto texts = frame.scene.texts();
    auto bob = std::find(texts.begin(), texts.end(), "Bob");
    auto ada = std::find(texts.begin(), texts.end(), "Ada");
    EXPECT_LT(bob, ada);

    // One agent among one person: the singular collaborator; only the rows that fit.
    app->people = {person("u_bot", "Bot")};
    app->people[0].agent = true;
    frame.clear();
    views::draw_people_pane(*app, canvas, {920, 0, 1280, 800});
    EXPECT_TRUE(frame.drew("Collaborators"));
    EXPECT_TRUE(frame.drew("1 collaborator · Acme"));
    EXPECT_TRUE(frame.drew("Bot (agent)"));

    app->people.clear();
    for (int i = 0; i < 30; ++i)
        app->people.push_back(person("u_" + std::to_string(i), "P" + std::to_string(100 + i)));
    frame.clear();
    // The height is 208: 60 above the rows, three rows of 46 and 10 left over. P100 to P102 end at
    // 198, while a fourth row would end at 244 and is left out.
    views::draw_people_pane(*app, canvas, {920, 0, 1280, 60 + 46 * 3 + 10});
    EXPECT_TRUE(frame.drew("P102"));
    EXPECT_FALSE(frame.drew("P103"));
}

// A person in several calls is shown in the first voice channel of the list; a call in a channel
// missing from the list is named by its id, the smallest of several.
TEST(conversation_PeoplePane, NamesEachCallByTheFirstListedChannelOrTheSmallestUnlistedId) {
    auto app = make_app();
    auto voice = [](std::string id, std::string name) {
        doc::Channel channel;
        channel.id = std::move(id);
        channel.workspace = "ws_1";
        channel.name = std::move(name);
        channel.kind = model::ChannelKind::Voice;
        return channel;
    };
    // List order and id order disagree on purpose: choosing by smallest id would show Ada in c_a
    // instead of "Second".
    app->channels.push_back(voice("c_b", "Second"));
    app->channels.push_back(voice("c_a", "First in id, second in list"));
    doc::VoiceMember ada;
    ada.user = "u_ada";
    doc::VoiceMember bob;
    bob.user = "u_bob";
    app->voice_members["c_a"] = {ada};
    app->voice_members["c_b"] = {ada};
    // The larger id is stored first, so taking the first one inserted would name the wrong call.
    app->voice_members["c_gone_z"] = {bob};
    app->voice_members["c_gone_y"] = {bob};
    Frame frame;
    auto canvas = frame.canvas();
    views::draw_people_pane(*app, canvas, {920, 0, 1280, 800});
    EXPECT_TRUE(frame.drew("🔊 In voice · Second"));
    EXPECT_TRUE(frame.drew("🔊 In voice · c_gone_y"));
    EXPECT_FALSE(frame.drew("🔊 In voice · First in id, second in list"));
    EXPECT_FALSE(frame.drew("🔊 In voice · c_gone_z"));
}

// Names are drawn in bold, so they are cut by their bold width.
TEST(conversation_PeoplePane, ANameTooWideOnlyInBoldIsCutToTheRow) {
    auto app = make_app();
    const std::string name = "Bartholomew Quentin Featherstonehaugh-Wolfeschlegel";
    app->people = {person("u_long", name), person("u_me", "Me")};
    Frame frame;
    double regular = frame.text.measure(name, 14).width;
    double bold = frame.text.measure_weighted(name, 14, 2, 0).width;
    // The test needs a width that separates the two weights, so it is skipped where bold is not at
    // least slightly wider.
    if (!(bold > regular + 2)) PELK_SKIP() << "the test fonts draw bold no wider";
    // Halfway between the widths the regular name fits and the bold one does not: with 400 and 420
    // the room is 410. A cut based on the regular width would leave the name whole and let it
    // overflow.
    double room = (regular + bold) / 2;
    auto canvas = frame.canvas();
    // The extra 74 is the part of the pane's width that the name cannot use.
    views::draw_people_pane(*app, canvas, {0, 0, room + 74, 800});
    std::optional<std::string> drawn;
    for (const auto& text : frame.scene.texts()) {
        // A shortened name keeps its beginning, so the prefix finds it whether or not it was cut.
        if (text.rfind("Bartholomew", 0) == 0) drawn = std::string(text);
    }
    ASSERT_TRUE(drawn);
    EXPECT_NE(*drawn, name);
    EXPECT_LE(frame.text.measure_weighted(*drawn, 14, 2, 0).width, room);
}

TEST(conversation_Snapshot, PreviewsCutAtFortyCharactersOrFallBack) {
    auto app = make_app();
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "é";
    // Spaces are trimmed before the cut, leaving 41 characters, of which the "ü" is dropped.
    // Counting the two leading spaces would keep just 38 of the "é", and cutting at 40 bytes would
    // keep 20.
    doc::Message long_one = message("m1", "u_ada", 1, "  " + forty + "ü  ");
    // A text of spaces counts as empty, so the preview falls back to the attachment's name, and to
    // "(no text)" when there is no attachment either, as in m3.
    doc::Message file_only = message("m2", "u_me", 2, "   ");
    file_only.attachment =
        model::Attachment{model::Attachment::File{"plan.pdf", std::string(64, 'c'), 5}};
    doc::Message empty = message("m3", "u_ghost:abcdef", 3, "");
    empty.reactions = {doc::ReactionGroup{"👍", {"u_me", "u_ada"}}};
    app->set_messages_by_hand({long_one, file_only, empty});
    auto snapshot = app->resource_snapshot();
    ASSERT_EQ(snapshot.messages.size(), 3u);
    EXPECT_EQ(snapshot.messages[0].label, "Ada: " + forty);
    EXPECT_EQ(snapshot.messages[1].label, "You: plan.pdf");
    EXPECT_EQ(snapshot.messages[2].label, "Someone (cdef): (no text)");
    ASSERT_EQ(snapshot.messages[2].reactions.size(), 1u);
    // The snapshot holds the number of users and whether the local user is one of them, here 2 and
    // true because u_me is in the group.
    EXPECT_EQ(snapshot.messages[2].reactions[0], (app::SnapshotReaction{"👍", 2, true}));
    EXPECT_EQ(snapshot.workspace_name, "Acme");
    EXPECT_EQ(snapshot.self_id, "u_me");
    ASSERT_EQ(snapshot.channels.size(), 1u);
    EXPECT_EQ(snapshot.channels[0], (app::SnapshotChannel{"c_main", "general", false, false}));
}

}  // namespace
