// A call across restarts, through the headless host with the runtime's real continuity
// service: a killed chat is offered its call back at the next start, a clean exit is not.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "actions/chat_action_builders.hpp"
#include "continuity_fixture.hpp"
#include "doc/apply.hpp"
#include "doc/readers.hpp"

namespace {

using continuity_test::Chat;
namespace cont = continuity_test::cont;
namespace fs = std::filesystem;

// One data directory across runs of the chat: each run starts on the document and the state
// the one before left.
class Runs {
  public:
    // Every run gets the same state directory and the document saved last. On the first run
    // nothing has been saved, so the host starts without a document. The ticket varies by run so
    // that a test can tell which run wrote a membership.
    std::unique_ptr<Chat> start(const std::string& ticket = "sim://local") {
        pelk_ui::testing::HostOptions options;
        options.application_id = "so.pelk.chat";
        options.state_dir = dir_.path;
        options.document = saved_;
        return std::make_unique<Chat>(std::move(options), ticket);
    }
    // The process ends without a word: the last frame's document is all that is left.
    void kill(std::unique_ptr<Chat> chat) {
        // The document belongs to the chat, so it has to be saved before the chat is destroyed.
        saved_ = chat->doc().save();
        chat.reset();
    }
    void exit(std::unique_ptr<Chat> chat) {
        // The clean exit comes before the save, so whatever leaving the call changes in the
        // document is part of what the next run starts on.
        chat->host().exit_cleanly();
        kill(std::move(chat));
    }
    fs::path stored_file() const { return cont::stored_call_path(dir_.path); }

  private:
    continuity_test::TempDir dir_;
    std::optional<crdt::Bytes> saved_;
};

// The caller must have a chat whose host has both a continuity service and a prompt, because
// neither is checked here. The prompt object can be asked for even when it is not visible.
cont::OfferPrompt& prompt_of(Chat& chat) {
    return *chat.host().continuity()->prompt();
}

void click(Chat& chat, cont::PromptChoice which) {
    auto rect = prompt_of(chat).button_rect(which);
    // Button positions exist only after the prompt has been painted, so a frame must run between
    // its appearing and this click. A failed assertion returns from this helper alone, and the
    // calling test goes on.
    ASSERT_TRUE(rect.has_value());
    chat.host().click({(rect->x0 + rect->x1) / 2, (rect->y0 + rect->y1) / 2});
}

bool logged_drop(Chat& chat) {
    for (const auto& record : chat.host().log_records()) {
        if (record.message == "stored call dropped") return true;
    }
    return false;
}

// In the call on "c_lounge", muted with the camera off; muting came after the announcement.
std::unique_ptr<Chat> in_lounge(Runs& runs, const std::string& ticket) {
    auto chat = runs.start(ticket);
    chat->frame();
    // Audio-only is set before joining, so it is already part of the first announcement, whereas
    // the mute further down has to reach the stored call as a later change.
    chat->app().call_state.audio_only = true;
    chat->app().join_voice_channel("c_lounge", chat->doc());
    chat->frame();
    chat->app().activate_target(app::target::CallMute{}, chat->doc());
    chat->frame();
    chat->frame();
    return chat;
}

// The stored file carries the call from one process to the next. The second run must not rejoin by
// itself: it shows the prompt, and the call comes back only after Join is clicked and a frame has
// run.
TEST(continuity_Service, AKilledCallIsOfferedBackAndJoinRejoinsItWithItsSettings) {
    Runs runs;
    auto first = in_lounge(runs, "ticket-of-the-first-run");
    ASSERT_TRUE(fs::exists(runs.stored_file()));
    runs.kill(std::move(first));

    // The new ticket matters because the saved document still holds the first run's membership.
    // Rejoining has to write this run's ticket over the old one.
    auto chat = runs.start("ticket-of-the-second-run");
    chat->frame();
    EXPECT_FALSE(chat->app().call_state.in_call);
    ASSERT_TRUE(prompt_of(*chat).visible());
    EXPECT_EQ(prompt_of(*chat).text(), "Rejoin the call in Lounge?");
    chat->frame();  // the prompt is painted, and its buttons placed
    click(*chat, cont::PromptChoice::Join);
    chat->frame();

    EXPECT_FALSE(prompt_of(*chat).visible());
    const auto& call = chat->app().call_state;
    EXPECT_TRUE(call.in_call);
    EXPECT_EQ(call.channel, "c_lounge");
    EXPECT_TRUE(call.muted);
    EXPECT_TRUE(call.audio_only);
    auto me = doc::read_voice_member(chat->doc(), "c_lounge", "u_me");
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->ticket, std::optional<std::string>("ticket-of-the-second-run"));
    EXPECT_TRUE(me->muted);
    EXPECT_TRUE(me->audio_only);
    // The microphone is published even though the call comes back muted, so muting does not mean
    // the track is missing.
    const auto& published = chat->app().media_transport->bookkeeping().published;
    EXPECT_NE(std::find(published.begin(), published.end(), media::MediaKind::Microphone),
              published.end());
    ASSERT_FALSE(chat->requests().empty());
    EXPECT_TRUE(std::holds_alternative<cont::Confirm>(chat->requests().back().message));

    // The rejoined call is kept as any other: leaving it forgets it.
    EXPECT_TRUE(fs::exists(runs.stored_file()));
    chat->app().activate_target(app::target::CallLeave{}, chat->doc());
    chat->frame();
    EXPECT_FALSE(fs::exists(runs.stored_file()));
}

TEST(continuity_Service, DismissingTheOfferForgetsTheCall) {
    struct Row {
        const char* name;
        bool by_keyboard;
    };
    for (const Row& row : {Row{"the Dismiss button", false}, Row{"Escape", true}}) {
        SCOPED_TRACE(row.name);
        Runs runs;
        // The helper's chat is handed straight to kill, which leaves a stored call and a
        // membership in the saved document for the next start.
        runs.kill(in_lounge(runs, "t1"));
        auto chat = runs.start();
        chat->frame();
        // The first frame brings the prompt up and the second paints it, which places the Dismiss
        // button that one of the rows clicks.
        chat->frame();
        ASSERT_TRUE(prompt_of(*chat).visible());
        // The prompt has the window's input while it shows.
        EXPECT_TRUE(chat->host().type_text("x"));
        if (row.by_keyboard) {
            chat->host().press_key(pelk_ui::input::NamedKey::Escape);
        } else {
            click(*chat, cont::PromptChoice::Dismiss);
        }
        chat->frame();
        EXPECT_FALSE(prompt_of(*chat).visible());
        EXPECT_FALSE(chat->app().call_state.in_call);
        EXPECT_FALSE(fs::exists(runs.stored_file()));
        // The killed run's membership, with its dead ticket, is not left in the call.
        EXPECT_FALSE(doc::read_voice_member(chat->doc(), "c_lounge", "u_me").has_value());
        runs.kill(std::move(chat));

        // A third run on the same directory and document proves that the dismissal lasted and did
        // not just hide the prompt for one session.
        auto next = runs.start();
        next->frame();
        EXPECT_FALSE(prompt_of(*next).visible());
    }
}

TEST(continuity_Service, ACleanExitInACallLeavesItAndOffersNothingAtTheNextStart) {
    Runs runs;
    auto chat = in_lounge(runs, "t1");
    // The call is still running at this point, so both the missing file and the missing membership
    // below come from the exit itself.
    runs.exit(std::move(chat));
    EXPECT_FALSE(fs::exists(runs.stored_file()));

    auto next = runs.start();
    next->frame();
    EXPECT_FALSE(prompt_of(*next).visible());
    EXPECT_FALSE(doc::read_voice_member(next->doc(), "c_lounge", "u_me").has_value());
}

TEST(continuity_Service, AStoredCallThatCannotBeTakenBackIsDroppedWithALogLine) {
    // The stored call is decoded, changed and encoded again, so the file stays well formed and
    // only the changed field can cause the drop. The text is read completely before the same file
    // is truncated for writing.
    auto rewrite = [](const fs::path& file, auto change) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        auto call = cont::decode_stored_call(text.str());
        ASSERT_TRUE(call.ok()) << call.message();
        auto changed = std::move(call).value();
        change(changed);
        std::ofstream(file, std::ios::trunc) << cont::encode_stored_call(changed);
    };
    struct Row {
        const char* name;
        std::function<void(const fs::path& file, Chat& restarted)> spoil;
    };
    // The first three rows spoil the file, while the last leaves it intact and deletes the channel
    // from the restarted chat's document.
    const Row rows[] = {
        {"damaged", [](const fs::path& file,
                       Chat&) { std::ofstream(file, std::ios::trunc) << "{\"target\":"; }},
        {"another namespace",
         [&](const fs::path& file, Chat&) {
             rewrite(file, [](cont::StoredCall& c) { c.announcement.name_space = "pelk.mail"; });
         }},
        {"another application",
         [&](const fs::path& file, Chat&) {
             rewrite(file, [](cont::StoredCall& c) { c.application_id = "so.pelk.mail"; });
         }},
        {"a channel that no longer exists",
         [](const fs::path&, Chat& restarted) {
             ASSERT_TRUE(
                 doc::apply(restarted.doc(), actions::build::delete_channel("c_lounge")).ok());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Runs runs;
        runs.kill(in_lounge(runs, "t1"));
        auto chat = runs.start();
        // Spoiling has to happen after the restart, because one row needs the new document, and
        // before the first frame, in which the stored call is taken up.
        row.spoil(runs.stored_file(), *chat);
        chat->frame();
        chat->frame();
        EXPECT_FALSE(prompt_of(*chat).visible());
        // An offer and a pending continuation together would let the call be rejoined, so at least
        // one of them must be absent.
        EXPECT_FALSE(chat->app().runtime_outbox.offer && chat->app().pending_continuation);
        EXPECT_TRUE(logged_drop(*chat));
        EXPECT_FALSE(fs::exists(runs.stored_file()));
    }
}

}  // namespace
