/*
 * Fills a document with its starting content, at most once. seed_minimal and seed_demo both go
 * through seed_once, which stops if the document is already seeded and otherwise commits the flag
 * and the content together, so the first seed to land decides the content and a later call adds
 * nothing. The demo writes people, then places, then a running call, then messages. Its parts
 * refer to each other by literal ids such as "c_crit" or "u_nora", so an id changed in one
 * function or table must be changed in the others.
 */
#include "doc/seed.hpp"

#include "doc/ids.hpp"
#include "doc/keys.hpp"
#include "doc/writers.hpp"

namespace doc {
namespace {

using model::ChannelKind;

// One put_channel call as data. The tables fill it by position, so the fields must keep this
// order.
struct ChannelRow {
    const char* id;
    const char* workspace;
    // Must be a category that demo_places writes for the same workspace.
    const char* category;
    const char* name;
    const char* topic;
    ChannelKind kind;
    std::uint32_t order;
};

// Order counts from 0 again in each category: "c_random" ends the text channels at 3 and
// "c_standup" starts the voice channels at 0. demo_call needs "c_huddle" to stay a voice channel,
// and demo_messages writes to "c_crit" and "c_general".
constexpr ChannelRow kAcmeChannels[] = {
    {"c_general", "ws_acme", "cat_acme_main", "general", "Company-wide announcements",
     ChannelKind::Text, 0},
    {"c_crit", "ws_acme", "cat_acme_main", "design-crit", "Share work, get sharp feedback",
     ChannelKind::Text, 1},
    {"c_frontend", "ws_acme", "cat_acme_main", "frontend", "ui toolkit + app shells",
     ChannelKind::Text, 2},
    {"c_random", "ws_acme", "cat_acme_main", "random", "Off-topic & watercooler", ChannelKind::Text,
     3},
    {"c_standup", "ws_acme", "cat_acme_voice", "Daily Standup", "", ChannelKind::Voice, 0},
    {"c_huddle", "ws_acme", "cat_acme_voice", "Design Huddle", "", ChannelKind::Voice, 1},
};

// Rows of two workspaces share this table; each row names its own, so the split between the tables
// has no effect on the document.
constexpr ChannelRow kOtherChannels[] = {
    {"c_kernel", "ws_pelk", "cat_pelk_eng", "kernel", "bootc + immutable base", ChannelKind::Text,
     0},
    {"c_compositor", "ws_pelk", "cat_pelk_eng", "compositor", "2D clusters & sandboxing",
     ChannelKind::Text, 1},
    {"c_fssync", "ws_pelk", "cat_pelk_eng", "fs-sync",
     "Keeping the synced file system in step over p2p", ChannelKind::Text, 2},
    {"c_releases", "ws_pelk", "cat_pelk_eng", "releases", "ship logs", ChannelKind::Text, 3},
    {"c_warroom", "ws_pelk", "cat_pelk_voice", "War Room", "", ChannelKind::Voice, 0},
    {"c_ideas", "ws_jam", "cat_jam_main", "ideas", "weekend hacks", ChannelKind::Text, 0},
    {"c_music", "ws_jam", "cat_jam_main", "music", "now playing", ChannelKind::Text, 1},
};

// Sets only what the demo messages have in common. Parent, attachment, edited and history keep
// their defaults, and callers that need them set them on the returned value before inserting it.
NewMessage message(const char* author, std::int64_t ts, const char* text,
                   std::vector<ReactionGroup> reactions = {}) {
    NewMessage m;
    m.author = author;
    m.ts = ts;
    m.text = text;
    m.reactions = std::move(reactions);
    return m;
}

// The flag and the content land in one change: a crash before the commit leaves the document
// unseeded, to be seeded again, never half-seeded and flagged.
template <typename Write>
void seed_once(crdt::Document& doc, Write write) {
    // Leaves before a transaction is opened, so seeding again writes nothing.
    if (is_seeded(doc)) return;
    crdt::Transaction transaction(doc);
    put_bool(doc, ROOT, keys::SEEDED, true);
    write();
    transaction.commit();
}

// Among them these people show all four presence states. read_people returns key order, so the
// order of these calls does not decide the order in which they are read.
void demo_people(crdt::Document& doc) {
    put_person(doc, "u_me", "You", "YO", 0, PresenceStatus::Online);
    put_person(doc, "u_nora", "Nora Holt", "NH", 1, PresenceStatus::Online);
    put_person(doc, "u_ezra", "Ezra Lund", "EL", 2, PresenceStatus::Idle);
    put_person(doc, "u_juno", "Juno Hale", "JH", 3, PresenceStatus::Online);
    put_person(doc, "u_felix", "Felix Marsh", "FM", 5, PresenceStatus::Dnd);
    put_person(doc, "u_tessa", "Tessa Quinn", "TQ", 6, PresenceStatus::Offline);
}

// The orders of categories start at 0 in each workspace, as those of channels do in each category.
// The workspace and category ids here are the ones the rows of both tables name.
void demo_places(crdt::Document& doc) {
    put_workspace(doc, "ws_acme", "Acme Design", "AD", 0, 0);
    put_workspace(doc, "ws_pelk", "Pelk Core", "PC", 1, 1);
    put_workspace(doc, "ws_jam", "Weekend Jam", "WJ", 3, 2);
    put_category(doc, "cat_acme_main", "ws_acme", "Channels", 0);
    put_category(doc, "cat_acme_voice", "ws_acme", "Voice", 1);
    put_category(doc, "cat_pelk_eng", "ws_pelk", "Engineering", 0);
    put_category(doc, "cat_pelk_voice", "ws_pelk", "Voice", 1);
    put_category(doc, "cat_jam_main", "ws_jam", "Hangout", 0);
    for (const ChannelRow& row : kAcmeChannels)
        put_channel(doc, row.id, row.workspace, row.category, row.name, row.topic, row.kind,
                    row.order);
    for (const ChannelRow& row : kOtherChannels)
        put_channel(doc, row.id, row.workspace, row.category, row.name, row.topic, row.kind,
                    row.order);
}

void demo_call(crdt::Document& doc) {
    struct Member {
        const char* user;
        bool talking, muted, audio_only;
    };
    // One member is talking, one is muted and one is audio-only. Read back, "u_nora" comes first
    // for talking, then "u_ezra" and "u_juno" by user id.
    for (const Member& m :
         {Member{"u_nora", true, false, false}, Member{"u_ezra", false, true, false},
          Member{"u_juno", false, false, true}}) {
        // Joining comes before the state, because the flags belong to a member of the call. The
        // literal false below is the deafened flag: nobody starts deafened.
        join_call(doc, "c_huddle", m.user);
        set_call_state(doc, "c_huddle", m.user, m.talking, m.muted, false, m.audio_only);
    }
}

// Builds one conversation in "c_crit", with fixed ids for the eight top-level messages, then three
// replies, then a greeting in "c_general". Replies do not count as unread, so a user without a
// read mark has 8 unread in "c_crit", not 11.
void demo_messages(crdt::Document& doc) {
    using model::Attachment;
    const char* crit = "c_crit";
    insert_message(doc, crit, "m_open",
                   message("u_nora", 1782471840,
                           "Morning! Pushed the new call overlay mock \u2014 pulling tiles into a "
                           "2x2 grid reads way "
                           "calmer than the old filmstrip.",
                           {{"\U0001F389", {"u_me", "u_ezra"}}}));
    // Kept in a variable because message() takes no attachment; it has to be set before the
    // insert. The notes and the clip below follow the same pattern.
    NewMessage frame =
        message("u_nora", 1782471900,
                "Here's the frame \u2014 the host tile keeps the live camera, everyone else "
                "collapses to chips when "
                "they're audio-only.",
                {{"\u2764\uFE0F", {"u_me", "u_juno", "u_ezra"}}, {"\U0001F525", {"u_felix"}}});
    frame.attachment =
        Attachment{Attachment::Image{"call-overlay-v3.png", "pelk-demo://call-grid", 640, 360}};
    // The replies below name "m_concept" as their parent, so this id has to match the one in the
    // reply lambda.
    insert_message(doc, crit, "m_concept", frame);
    insert_message(
        doc, crit, "m_me1",
        message(
            "u_me", 1782472140,
            "Love it. One ask: can the 'follow the host' affordance live on the host tile itself "
            "instead of the controls bar?"));
    insert_message(doc, crit, "m_ezra",
                   message("u_ezra", 1782472560,
                           "+1 \u2014 and we should read every colour from the OS theme so it "
                           "matches whatever the "
                           "cluster is themed to.",
                           {{"\U0001F44D", {"u_me", "u_nora"}}}));
    NewMessage notes =
        message("u_felix", 1782473400, "Dropping the transport notes here so they don't get lost.");
    notes.attachment =
        Attachment{Attachment::File{"transport-notes.md", "demo:transport-notes", 18944}};
    insert_message(doc, crit, "m_felix", notes);
    NewMessage clip =
        message("u_juno", 1782473760,
                "Screen recording of the tile-promotion motion \u2014 this is the feel I'm after:",
                {{"\U0001F525", {"u_me", "u_nora"}}});
    clip.attachment = Attachment{
        Attachment::Video{"tile-promotion.webm", "demo:tile-promotion", 1280, 720, 6815744}};
    insert_message(doc, crit, "m_clip", clip);
    NewMessage stage = message(
        "u_juno", 1782475140,
        "Wired the screen-share stage \u2014 whoever presents gets a big featured tile and "
        "everyone else drops to "
        "the filmstrip beneath it. Reads really cleanly.",
        {{"\U0001F680", {"u_me", "u_nora", "u_ezra", "u_felix"}}, {"\U0001F440", {"u_tessa"}}});
    // The edited flag and the history are separate fields of NewMessage, so both are filled in
    // here to give an edited message with an earlier text.
    stage.edited = true;
    stage.history = {
        {"Wired up screen-share \u2014 the presenter gets a featured tile, everyone else goes to a "
         "filmstrip.",
         1782475020}};
    insert_message(doc, crit, "m_juno", stage);
    insert_message(
        doc, crit, "m_me2",
        message("u_me", 1782475320,
                "That's the one. Starting a huddle to walk through the grid \u2014 jump in."));

    // Takes the message by value and returns it with the parent set, so each call below stays one
    // expression. The parent is already in the channel by then.
    auto reply = [](NewMessage m) {
        m.parent = "m_concept";
        return m;
    };
    // Nothing refers to the replies, so they get new ids. Their times fall between "m_concept" and
    // "m_ezra", although they are inserted after the whole main conversation.
    insert_with_new_id(
        doc, crit,
        reply(message("u_ezra", 1782472020,
                      "Should the chips show a mic-level ring when someone's talking?")));
    insert_with_new_id(
        doc, crit,
        reply(message("u_nora", 1782472080,
                      "Yeah \u2014 a thin accent ring that pulses. I'll spec the motion token.",
                      {{"\U0001F44D", {"u_me"}}})));
    insert_with_new_id(
        doc, crit,
        reply(message("u_me", 1782472200, "Perfect, that keeps the audio-only state legible.")));

    insert_with_new_id(
        doc, "c_general",
        message("u_tessa", 1782464400,
                "Welcome to Acme Design on Pelk \U0001F44B Channels relate to the workspace you're "
                "standing in \u2014 switch workspaces from the rail on the left.",
                {{"\U0001F44B", {"u_me", "u_nora", "u_ezra"}}}));
}

}  // namespace

// For messages whose id need not be known beforehand. It passes on the result of insert_message,
// which the demo ignores.
std::string insert_with_new_id(crdt::Document& doc, std::string_view channel,
                               const NewMessage& message) {
    return insert_message(doc, channel, new_message_id(), message);
}

// The lambda captures the string views by reference, which holds because seed_once runs it before
// returning. Person, workspace, categories and channels land in the same single change as the
// flag.
void seed_minimal(crdt::Document& doc, std::string_view id, std::string_view name,
                  std::string_view initials) {
    seed_once(doc, [&] {
        put_person(doc, id, name, initials, 0, PresenceStatus::Online);
        put_workspace(doc, "ws_home", "My Workspace", "MW", 0, 0);
        put_category(doc, "cat_home_text", "ws_home", "Channels", 0);
        put_category(doc, "cat_home_voice", "ws_home", "Voice", 1);
        put_channel(doc, "c_general", "ws_home", "cat_home_text", "general", "", ChannelKind::Text,
                    0);
        // Order 0 again, without a tie: "Lounge" is the first channel of the voice category,
        // "general" the first of the text category.
        put_channel(doc, "c_lounge", "ws_home", "cat_home_voice", "Lounge", "", ChannelKind::Voice,
                    0);
    });
}

// People and places come first because the call and the messages name their users and channels. On
// a document that seed_minimal has filled, this does nothing.
void seed_demo(crdt::Document& doc) {
    seed_once(doc, [&] {
        demo_people(doc);
        demo_places(doc);
        demo_call(doc);
        demo_messages(doc);
    });
}

}  // namespace doc
