// The chat's side of the continuity service, message by message: what it announces, what it
// exports and imports, and what every runtime message does.

#include <gtest/gtest.h>

#include <limits>

#include "actions/chat_action_builders.hpp"
#include "continuity_fixture.hpp"
#include "doc/apply.hpp"
#include "doc/readers.hpp"

namespace {

using continuity_test::Chat;
using continuity_test::offer_of;
namespace cont = continuity_test::cont;
using Kind = cont::ContinuityStatus::Kind;

// The return type is the whole runtime message variant, so a status built here can stand beside a
// ContinuityEvent in one list of answers. Without a second argument the status carries no target.
cont::RuntimeMessage status(Kind kind, std::optional<std::string> target = std::nullopt) {
    return cont::ContinuityStatus{kind, std::move(target)};
}

// This is the reference call that the tests change one field at a time. The four media values
// start with the microphone, then the camera, then screen sharing. The four controls start with
// the microphone mute and then the audio-only setting; the last one is true in every export
// expected below.
model::ChatCallContinuation lounge() {
    model::ChatCallContinuation c;
    c.workspace_id = "ws_home";
    c.channel_id = "c_lounge";
    c.media = {true, true, false, false};
    c.controls = {false, false, false, true};
    return c;
}

// The payload is the continuation's JSON text as raw bytes plus a kind number. The default of 1 is
// the kind that the chat's own export carries, so a row passes another kind only to have the
// import refused.
pelk_ui::widget::ContinuationPayload payload_of(const model::ChatCallContinuation& c,
                                                std::uint32_t kind = 1) {
    std::string json = model::encode_json(c);
    return {{json.begin(), json.end()}, kind};
}

// Each row makes a first announcement, delivers its answers in order, and runs one more frame. The
// total is then 2 if the chat announced the call again and 1 if it held back.
TEST(continuity_Messages, ACallIsAnnouncedOnceUntilTheRuntimeLetsItAgain) {
    struct Row {
        const char* name;
        std::vector<cont::RuntimeMessage> answers;
        bool announced_again;
    };
    // Reset and Unavailable release the call for another announcement, while the other status
    // values keep it quiet. An Unannounce counts only when it names the target that the Announced
    // status gave: after "t-1", an Unannounce of "t-1" leads to a second announcement and one of
    // "t-2" does not.
    const Row rows[] = {
        {"no answer", {}, false},
        {"first status value: may announce again", {status(Kind::Reset)}, true},
        {"second status value: known under a target", {status(Kind::Announced, "t-1")}, false},
        {"third status value", {status(Kind::OfferAccepted)}, false},
        {"fourth status value", {status(Kind::Pending)}, false},
        {"fifth status value", {status(Kind::Busy)}, false},
        {"sixth status value", {status(Kind::Unavailable)}, true},
        {"known, then unannounced",
         {status(Kind::Announced, "t-1"), cont::ContinuityEvent{cont::Unannounce{"t-1"}}},
         true},
        {"known, then another target unannounced",
         {status(Kind::Announced, "t-1"), cont::ContinuityEvent{cont::Unannounce{"t-2"}}},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        // Muting before the join makes the announcement differ from the default call: its fifth
        // flag, the first of the controls, must come out true.
        chat.app().call_state.muted = true;
        chat.app().join_voice_channel("c_lounge", chat.doc());
        chat.frame();
        // The second frame runs with the call still unanswered. It shows that waiting for an
        // answer does not make the chat repeat the announcement.
        chat.frame();
        ASSERT_EQ(chat.announcements(), 1);
        auto* first = std::get_if<cont::Announce>(&chat.requests().back().message);
        ASSERT_NE(first, nullptr);
        // The eight flags are the four media facets followed by the four controls. The microphone
        // facet stays true although the call is muted, because muting is told apart as a control.
        EXPECT_EQ(*first, (cont::Announce{"pelk.chat",
                                          "c_lounge",
                                          "ws_home",
                                          {true, true, false, false, true, false, false, true},
                                          "Lounge"}));
        for (const auto& answer : row.answers) chat.deliver(answer);
        chat.frame();
        EXPECT_EQ(chat.announcements(), row.announced_again ? 2 : 1);
    }
}

// The four steps depend on their order: the import stores the continuation, the offer for the same
// call arrives, the acceptance raises a flag, and the next frame joins the call and sends the
// confirmation.
TEST(continuity_Messages, TheThirdStatusValueLetsTheNextSyncTakeTheOfferUp) {
    Chat chat;
    chat.frame();
    ASSERT_TRUE(chat.app().import_continuation(payload_of(lounge()), chat.doc()));
    // Offer and imported continuation are both built from lounge(), so they describe the same
    // call. The offer query test below shows that an offer is not answered while a different
    // continuation is pending.
    chat.deliver(cont::ContinuityEvent{offer_of("t-1", lounge())});
    chat.deliver(status(Kind::OfferAccepted));
    // The flag is set as soon as the status is delivered, before any frame has run. The frame that
    // follows is what acts on it.
    EXPECT_TRUE(chat.app().offer_accepted);
    chat.frame();
    EXPECT_TRUE(chat.app().call_state.in_call);
    // The offer's target becomes the announced target, so later leave or unannounce requests for
    // "t-1" apply to the rejoined call.
    EXPECT_EQ(chat.app().runtime_outbox.announced_target, "t-1");
    ASSERT_FALSE(chat.requests().empty());
    EXPECT_EQ(chat.requests().back().message, cont::ContinuityMessage{cont::Confirm{"t-1"}});
}

// Export and announcement are checked separately, since the first is asked for directly and the
// second comes out of a frame. Both need a call whose channel is in the list and is a voice
// channel.
TEST(continuity_Messages, NothingIsExportedOrAnnouncedWithoutACallInAListedVoiceChannel) {
    struct Row {
        const char* name;
        std::optional<std::string> call;
    };
    const Row rows[] = {
        {"not in a call", std::nullopt},
        {"a call in a channel that is not listed", "c_gone"},
        {"a call in a text channel", "c_general"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        // Entering through the call state skips join_voice_channel, which lets a row put the call
        // in a channel that is gone or that holds text.
        if (row.call) chat.app().call_state.enter(*row.call);
        EXPECT_FALSE(chat.app().export_continuation().has_value());
        chat.frame();
        EXPECT_EQ(chat.announcements(), 0);
    }
}

TEST(continuity_Messages, TheExportCarriesTheCallFlags) {
    struct Row {
        const char* name;
        bool muted, audio_only, sharing;
        model::RealtimeMediaFacets media;
        model::RealtimeControlIntent controls;
    };
    // Being audio-only clears the camera facet and sets the second control, so it shows in both
    // groups. Muting sets only the first control: in the muted row the media still begin with
    // true.
    const Row rows[] = {
        {"camera on", false, false, false, {true, true, false, false}, {false, false, false, true}},
        {"muted, camera off",
         true,
         true,
         false,
         {true, false, false, false},
         {true, true, false, true}},
        {"sharing the screen, camera off",
         false,
         true,
         true,
         {true, false, true, false},
         {false, true, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        chat.app().call_state.enter("c_lounge");
        chat.app().call_state.muted = row.muted;
        chat.app().call_state.audio_only = row.audio_only;
        chat.app().call_state.sharing = row.sharing;
        auto exported = chat.app().export_continuation();
        ASSERT_TRUE(exported.has_value());
        EXPECT_EQ(exported->kind, 1u);
        // Decoding the exported bytes with the model's own reader checks the encoding as well as
        // the values. The length is passed explicitly because the bytes carry no terminator.
        auto decoded = model::decode_chat_call_continuation(std::string_view(
            reinterpret_cast<const char*>(exported->bytes.data()), exported->bytes.size()));
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(decoded.value().workspace_id, "ws_home");
        EXPECT_EQ(decoded.value().channel_id, "c_lounge");
        EXPECT_EQ(decoded.value().media, row.media);
        EXPECT_EQ(decoded.value().controls, row.controls);
    }
}

TEST(continuity_Messages, AnImportIsAcceptedOnlyForAVoiceChannelOfItsWorkspace) {
    // Each variant starts from a fresh lounge() and gets one change, so a refused row differs from
    // the accepted one in a single respect.
    auto with = [](auto change) {
        auto c = lounge();
        change(c);
        return c;
    };
    // Raw text is sent with kind 1, the accepted kind, so these rows can be refused only for what
    // the text contains.
    auto bytes = [](std::string text) {
        return pelk_ui::widget::ContinuationPayload{{text.begin(), text.end()}, 1};
    };
    struct Row {
        const char* name;
        pelk_ui::widget::ContinuationPayload payload;
        bool accepted;
    };
    const Row rows[] = {
        {"a voice channel of the document", payload_of(lounge()), true},
        {"payload kind 2", payload_of(lounge(), 2), false},
        {"not a continuation", bytes("{\"workspace_id\":\"ws_home\"}"), false},
        {"trailing bytes", bytes(model::encode_json(lounge()) + "x"), false},
        {"microphone facet clear", payload_of(with([](auto& c) { c.media.microphone = false; })),
         false},
        {"a text channel", payload_of(with([](auto& c) { c.channel_id = "c_general"; })), false},
        {"another workspace", payload_of(with([](auto& c) { c.workspace_id = "ws_acme"; })), false},
        {"a channel that is gone", payload_of(with([](auto& c) { c.channel_id = "c_gone"; })),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        // The earlier continuation differs from lounge() in its mute setting. That makes it
        // visible whether an import replaced it, kept it or cleared it.
        auto earlier = with([](auto& c) { c.controls.microphone_muted = true; });
        chat.app().pending_continuation = earlier;
        EXPECT_EQ(chat.app().import_continuation(row.payload, chat.doc()), row.accepted);
        // An accepted import replaces the pending continuation, while a refused one must leave the
        // earlier value exactly as it was.
        EXPECT_EQ(chat.app().pending_continuation, row.accepted ? lounge() : earlier);
    }
}

TEST(continuity_Messages, AnOfferOfAnotherNamespaceWithoutAWorkspaceOrInvalidIsDropped) {
    auto with = [](auto change) {
        auto o = offer_of("t-new", lounge());
        change(o);
        return o;
    };
    struct Row {
        const char* name;
        cont::Offer offer;
        bool taken;
    };
    // The share audio row sets screen sharing too, so its refusal cannot be put down to audio
    // being shared without a screen.
    const Row rows[] = {
        {"a valid offer replaces the earlier one", with([](auto&) {}), true},
        {"another namespace", with([](auto& o) { o.name_space = "pelk.mail"; }), false},
        {"no workspace", with([](auto& o) { o.workspace_id.reset(); }), false},
        {"microphone facet clear", with([](auto& o) { o.flags.microphone = false; }), false},
        {"share audio set",
         with([](auto& o) { o.flags.share_audio = o.flags.screen_share = true; }), false},
        {"a channel id with a blank", with([](auto& o) { o.channel_id = "c lounge"; }), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        // A good offer is stored first. When the second one is dropped, its target "t-old" must
        // still be there, which also rules out that a bad offer empties the slot.
        chat.deliver(cont::ContinuityEvent{offer_of("t-old", lounge())});
        chat.deliver(cont::ContinuityEvent{row.offer});
        ASSERT_TRUE(chat.app().runtime_outbox.offer.has_value());
        EXPECT_EQ(chat.app().runtime_outbox.offer->target, row.taken ? "t-new" : "t-old");
        chat.frame();
        EXPECT_TRUE(chat.requests().empty());  // dropped without a reply
    }
}

TEST(continuity_Messages, AnOfferQueryIsAnsweredOnlyForTheAcceptedOffer) {
    // This continuation names the same channel as the offer and differs only in the mute control,
    // so comparing channels alone would wrongly answer the query.
    auto muted = lounge();
    muted.controls.microphone_muted = true;
    struct Row {
        const char* name;
        std::optional<model::ChatCallContinuation> pending;
        cont::OfferQuery query;
        bool answered;
    };
    // A reply needs three things at once: the query names the stored offer's target, its list is
    // not empty, and the pending continuation equals the offered call. Each later row takes one of
    // them away.
    const Row rows[] = {
        {"the stored offer, accepted", lounge(), {"t-1", {"join", "dismiss"}}, true},
        {"another target", lounge(), {"t-2", {"join"}}, false},
        {"an empty list", lounge(), {"t-1", {}}, false},
        {"another continuation accepted", muted, {"t-1", {"join"}}, false},
        {"nothing accepted", std::nullopt, {"t-1", {"join"}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        chat.app().pending_continuation = row.pending;
        chat.deliver(cont::ContinuityEvent{offer_of("t-1", lounge())});
        chat.deliver(cont::ContinuityEvent{row.query});
        chat.frame();
        if (row.answered) {
            ASSERT_EQ(chat.requests().size(), 1u);
            // The reply repeats the query's whole list in its order, here both "join" and
            // "dismiss", and not just one choice.
            EXPECT_EQ(chat.requests()[0].message,
                      (cont::ContinuityMessage{cont::OfferReply{"t-1", row.query.items}}));
        } else {
            EXPECT_TRUE(chat.requests().empty());
        }
    }
}

TEST(continuity_Messages, RequestsForTheAnnouncedTargetActAndForAnotherChangeNothing) {
    struct Row {
        const char* name;
        cont::ContinuityEvent event;
        bool left, offer_kept, still_announced;
    };
    // The three results are the call being left, the stored offer surviving and the announced
    // target surviving. Leaving keeps both the offer and the target; unannouncing clears the
    // target but keeps the call running.
    const Row rows[] = {
        {"leave, announced target", cont::Leave{"t-1"}, true, true, true},
        {"leave, another target", cont::Leave{"t-2"}, false, true, true},
        {"withdraw, announced target", cont::WithdrawOffer{"t-1"}, false, false, true},
        {"withdraw, another target", cont::WithdrawOffer{"t-2"}, false, true, true},
        {"unannounce, announced target", cont::Unannounce{"t-1"}, false, true, false},
        {"unannounce, another target", cont::Unannounce{"t-2"}, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        chat.frame();
        chat.app().join_voice_channel("c_lounge", chat.doc());
        chat.frame();
        chat.deliver(status(Kind::Announced, "t-1"));
        // The offer has its own target "t-9", yet a withdrawal of "t-1" removes it. Withdrawals
        // are therefore matched against the announced target and not against the offer's.
        chat.deliver(cont::ContinuityEvent{offer_of("t-9", lounge())});
        chat.deliver(row.event);
        chat.frame();
        EXPECT_EQ(!chat.app().call_state.in_call, row.left);
        // Leaving must reach the document as well as the call state, otherwise others would still
        // see "u_me" as a member of the channel.
        EXPECT_EQ(!doc::read_voice_member(chat.doc(), "c_lounge", "u_me").has_value(), row.left);
        EXPECT_EQ(chat.app().runtime_outbox.offer.has_value(), row.offer_kept);
        EXPECT_EQ(chat.app().runtime_outbox.announced_target.has_value(), row.still_announced);
    }
}

TEST(continuity_Messages, RequestsAreNumberedFromOneAndStayAtTheLargestNumber) {
    app::RuntimeOutbox outbox;
    std::vector<std::uint64_t> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(outbox.new_request(cont::End{"t"}).sequence);
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(outbox.new_request(cont::End{"t"}).application_id, "so.pelk.chat");

    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // The counter increases before it is used, so from the maximum minus one the next request gets
    // the maximum. The request after that gets the same number again, where a plain increment
    // would wrap round to 0.
    outbox.request_counter = kMax - 1;
    EXPECT_EQ(outbox.new_request(cont::End{"t"}).sequence, kMax);
    EXPECT_EQ(outbox.new_request(cont::End{"t"}).sequence, kMax);
}

}  // namespace
