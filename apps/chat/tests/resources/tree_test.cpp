// The resource tree and resolution by address, on the demo seed and on small made documents.

#include <gtest/gtest.h>

#include "actions/chat_action_builders.hpp"
#include "resources_fixture.hpp"

namespace resources_test {
namespace {

namespace build = actions::build;
using model::ChatAction;
using model::ChatOperation;

// Labels of voice channels start with this sign where those of text channels start with "#".
constexpr const char* kSpeaker = "\U0001F50A";

TEST(resources_Tree, DemoSeedShapeAndLabels) {
    DemoChat chat;
    auto tree = chat.app().action_resources(chat.doc());
    EXPECT_EQ(labels(tree),
              (std::vector<std::string>{"Acme Design", "Pelk Core", "Weekend Jam", "People"}));

    // acme refers into tree, as do the pointers that child returns below, so tree must outlive
    // them and stay unchanged.
    const Resource& acme = tree[0];
    EXPECT_EQ(acme.address, "chat.workspace:ws_acme");
    EXPECT_EQ(acme.kind, "chat.workspace");
    // Channels by order (ties in reader order), then the categories: leaves, not parents.
    EXPECT_EQ(labels(acme.children),
              (std::vector<std::string>{"# general", std::string(kSpeaker) + " Daily Standup",
                                        "# design-crit", std::string(kSpeaker) + " Design Huddle",
                                        "# frontend", "# random", "Channels", "Voice"}));
    const Resource* huddle = child(acme, "chat.channel:c_huddle");
    ASSERT_NE(huddle, nullptr);
    ASSERT_EQ(huddle->children.size(), 1u);
    // A call has no id of its own: its address is the channel's id under another prefix.
    EXPECT_EQ(huddle->children[0].address, "chat.call:c_huddle");
    EXPECT_EQ(huddle->children[0].kind, "chat.call");
    EXPECT_EQ(huddle->children[0].label, std::string("Call: ") + kSpeaker + " Design Huddle");
    const Resource* crit = child(acme, "chat.channel:c_crit");
    ASSERT_NE(crit, nullptr);
    EXPECT_TRUE(crit->children.empty()) << "messages are never part of the tree";

    // The people root comes after the workspaces. Its address has no id part, and it offers no
    // actions itself; those sit on the persons below it.
    const Resource& people = tree.back();
    EXPECT_EQ(people.address, "chat.people");
    EXPECT_EQ(people.kind, "chat.people");
    EXPECT_TRUE(people.actions.empty());
    // The order is not alphabetical by label: "You" comes before "Nora Holt", just as u_me sorts
    // before u_nora.
    EXPECT_EQ(labels(people.children),
              (std::vector<std::string>{"Ezra Lund", "Felix Marsh", "Juno Hale", "You", "Nora Holt",
                                        "Tessa Quinn"}));
    EXPECT_EQ(people.children[0].address, "chat.person:u_ezra");
    EXPECT_EQ(people.children[0].kind, "chat.person");
}

TEST(resources_Tree, CurrentWorkspaceComesFirst) {
    DemoChat chat;
    // Only the chosen workspace moves to the front; Acme Design and Weekend Jam keep their order
    // relative to each other.
    chat.app().current_workspace = "ws_pelk";
    auto tree = chat.app().action_resources(chat.doc());
    EXPECT_EQ(labels(tree),
              (std::vector<std::string>{"Pelk Core", "Acme Design", "Weekend Jam", "People"}));
}

// One expected action. In the rows of these tests document_action is true exactly when operation
// is None: an action either changes the document or yields a View or Effect operation for the app.
struct SpecRow {
    std::string id;
    std::string label;
    OperationKind operation;
    bool document_action;
    bool destructive;
};

// Compares position by position, so the order of the actions is part of what is checked. The size
// is asserted first because the loop indexes both lists; when it differs, only this helper ends
// and the calling test goes on. The traces name the resource and the action in a failure message.
void expect_specs(const Resource& resource, const std::vector<SpecRow>& rows) {
    SCOPED_TRACE(resource.address);
    ASSERT_EQ(resource.actions.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        const auto& spec = resource.actions[i];
        EXPECT_EQ(spec.id, rows[i].id);
        EXPECT_EQ(spec.label, rows[i].label);
        EXPECT_EQ(spec.operation, rows[i].operation);
        EXPECT_EQ(spec.document_action, rows[i].document_action);
        EXPECT_EQ(spec.is_destructive, rows[i].destructive);
    }
}

constexpr auto kNone = OperationKind::None;
constexpr auto kView = OperationKind::View;
constexpr auto kEffect = OperationKind::Effect;

TEST(resources_Tree, SpecsOfWorkspaceChannelCategoryAndPerson) {
    DemoChat chat;
    auto tree = chat.app().action_resources(chat.doc());
    const Resource& acme = tree[0];
    expect_specs(acme, {{"open", "Open workspace", kView, false, false},
                        {"new-channel", "New channel", kNone, true, false},
                        {"new-category", "New category", kNone, true, false}});
    // operation_of is used for specs with a View or Effect operation, action_of for those that
    // change the document.
    EXPECT_EQ(operation_of(acme.actions[0]),
              (ChatOperation{ChatOperation::OpenWorkspace{"ws_acme"}}));

    const Resource& crit = *child(acme, "chat.channel:c_crit");
    expect_specs(crit, {{"open", "Open conversation", kView, false, false},
                        {"post", "Post message", kNone, true, false},
                        {"attach", "Attach file", kEffect, false, false},
                        {"rename", "Rename channel", kNone, true, false},
                        {"archive", "Archive channel", kNone, true, false},
                        {"mark-read", "Mark as read", kNone, true, false},
                        {"delete", "Delete channel", kNone, true, true}});
    // The address names just the channel; the workspace in the operation has to be found from the
    // channel in the document.
    EXPECT_EQ(operation_of(crit.actions[0]),
              (ChatOperation{ChatOperation::OpenChannel{"ws_acme", "c_crit"}}));
    // Eight top-level messages; the three replies do not count.
    EXPECT_EQ(action_of(*crit.find_action("mark-read")), build::mark_read("c_crit", "u_me", 8));
    // The flag is the state to reach, not the present one: the channel is not archived, so the
    // action carries true.
    EXPECT_EQ(action_of(*crit.find_action("archive")), build::archive_channel("c_crit", true));
    EXPECT_EQ(action_of(*crit.find_action("delete")), build::delete_channel("c_crit"));

    const Resource& channels = *child(acme, "chat.category:cat_acme_main");
    // "collapse" is offered because this category is expanded in the seed. A collapsed one gets
    // "expand" in the same place.
    expect_specs(channels, {{"open", "Open category", kView, false, false},
                            {"rename", "Rename category", kNone, true, false},
                            {"collapse", "Collapse category", kNone, true, false},
                            {"delete", "Delete category", kNone, true, true}});
    EXPECT_EQ(operation_of(channels.actions[0]),
              (ChatOperation{ChatOperation::OpenCategory{"ws_acme", "cat_acme_main"}}));
    EXPECT_EQ(action_of(channels.actions[2]), build::set_category_collapsed("cat_acme_main", true));

    const Resource& nora = *child(tree.back(), "chat.person:u_nora");
    // A person can be opened and nothing else; no document action is offered.
    expect_specs(nora, {{"open", "Open person", kView, false, false}});
    EXPECT_EQ(operation_of(nora.actions[0]), (ChatOperation{ChatOperation::OpenPerson{"u_nora"}}));
}

TEST(resources_Tree, ArchivedChannelAndCollapsedCategoryOfferTheWayBack) {
    DemoChat chat;
    // Both changes go straight into the document and are committed before the tree is built, so
    // the specs must come from the document's state and not from how it was changed.
    doc::archive_channel(chat.doc(), "c_random", true);
    doc::set_category_collapsed(chat.doc(), "cat_acme_voice", true);
    chat.doc().commit();
    auto tree = chat.app().action_resources(chat.doc());
    const Resource& random = *child(tree[0], "chat.channel:c_random");
    // The two ids exclude each other: once the channel is archived, "archive" is gone and
    // "unarchive" carries the flag false.
    EXPECT_EQ(random.find_action("archive"), nullptr);
    ASSERT_NE(random.find_action("unarchive"), nullptr);
    EXPECT_EQ(random.find_action("unarchive")->label, "Unarchive channel");
    EXPECT_EQ(action_of(*random.find_action("unarchive")),
              build::archive_channel("c_random", false));
    const Resource& voice = *child(tree[0], "chat.category:cat_acme_voice");
    // "expand" takes the position of "collapse", so the list keeps its length and order.
    EXPECT_EQ(action_ids(voice), (std::vector<std::string>{"open", "rename", "expand", "delete"}));
    EXPECT_EQ(action_of(*voice.find_action("expand")),
              build::set_category_collapsed("cat_acme_voice", false));
}

TEST(resources_Tree, CallActionsFollowTheLocalMember) {
    DemoChat chat;
    // Builds a new tree on each call, since a tree taken earlier does not follow later edits to
    // the document. The plain auto return type drops the reference that at(0) gives, so the call
    // resource is copied out before the local tree is destroyed.
    auto call_of = [&] {
        auto tree = chat.app().action_resources(chat.doc());
        return child(tree[0], "chat.channel:c_huddle")->children.at(0);
    };
    Resource outside = call_of();
    // While u_me is not in the call there is no state to change, so joining is the one document
    // action.
    expect_specs(outside, {{"open", "Open call conversation", kView, false, false},
                           {"join", "Join call", kNone, true, false}});
    EXPECT_EQ(operation_of(outside.actions[0]),
              (ChatOperation{ChatOperation::OpenChannel{"ws_acme", "c_huddle"}}));
    EXPECT_EQ(action_of(outside.actions[1]), build::join_call("c_huddle", "u_me"));

    doc::join_call(chat.doc(), "c_huddle", "u_me");
    // Going by the actions expected below, the four flags are talking, muted, deafened and camera
    // off. The member starts silent, muted, not deafened and with the camera off.
    doc::set_call_state(chat.doc(), "c_huddle", "u_me", false, true, false, true);
    chat.doc().commit();
    Resource inside = call_of();
    // Each toggle is named for the state it leads to: muted gives "unmute", not deafened gives
    // "deafen", camera off gives "enable-camera".
    EXPECT_EQ(action_ids(inside),
              (std::vector<std::string>{"open", "leave", "unmute", "deafen", "enable-camera"}));
    EXPECT_EQ(action_of(*inside.find_action("leave")), build::leave_call("c_huddle", "u_me"));
    // Each flips one flag and keeps the others; unmuting makes the member talk.
    auto unmute = action_of(*inside.find_action("unmute"));
    // The builder takes muted, deafened and camera off. From true, false, true, unmuting clears
    // the first and gives false, false, true.
    EXPECT_EQ(unmute, build::set_call_state("c_huddle", "u_me", false, false, true));
    // Talking is not an argument of the builder, so it is read from the action itself. The pointer
    // refers into unmute, which therefore has to be a named variable and not a temporary.
    const auto* state = std::get_if<ChatAction::SetCallState>(&unmute.value);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->talking);
    // From true, false, true only the second flag changes, so the member stays muted with the
    // camera off.
    EXPECT_EQ(action_of(*inside.find_action("deafen")),
              build::set_call_state("c_huddle", "u_me", true, true, true));
    // Here only the third flag changes, to false, which turns the camera on.
    EXPECT_EQ(action_of(*inside.find_action("enable-camera")),
              build::set_call_state("c_huddle", "u_me", true, false, false));
}

TEST(resources_Tree, ParameterisedSpecsRunTheirHandlersThroughActionArgs) {
    DemoChat chat;
    auto tree = chat.app().action_resources(chat.doc());
    const Resource& crit = *child(tree[0], "chat.channel:c_crit");

    pelk_actions::params::ActionArgs args;
    // Each handler in this test reads its single parameter under the name "value".
    args.set_text("value", "thanks @Nora Holt, on it");
    auto post = action_of(*crit.find_action("post"), args);
    const auto* send = std::get_if<ChatAction::SendMessage>(&post.value);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->channel, "c_crit");
    EXPECT_EQ(send->author, "u_me");
    EXPECT_EQ(send->text, "thanks @Nora Holt, on it");
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // generated id is left open.
    EXPECT_EQ(send->id.rfind("m_", 0), 0u);
    ASSERT_EQ(send->mentions.size(), 1u);
    EXPECT_EQ(send->mentions[0].user, "u_nora");
    // "thanks " takes positions 0 to 6, so the mention starts at the @ sign at 7. Its length
    // counts that sign too: "@Nora Holt" is 10.
    EXPECT_EQ(send->mentions[0].start, 7u);
    EXPECT_EQ(send->mentions[0].len, 10u);

    // A missing argument is empty text.
    auto empty = action_of(*crit.find_action("post"));
    // Without arguments the handler still builds a SendMessage for the channel and does not
    // refuse.
    ASSERT_NE(std::get_if<ChatAction::SendMessage>(&empty.value), nullptr);
    EXPECT_EQ(std::get<ChatAction::SendMessage>(empty.value).text, "");

    pelk_actions::params::ActionArgs path;
    // Both ends are trimmed, the newline as well as the spaces; the path between them is passed on
    // as typed.
    path.set_text("value", "  /var/workspace/report.pdf \n");
    EXPECT_EQ(
        operation_of(*crit.find_action("attach"), path),
        (ChatOperation{ChatOperation::ImportAttachment{"c_crit", "/var/workspace/report.pdf"}}));

    pelk_actions::params::ActionArgs name;
    name.set_text("value", "  Ops  ");
    const Resource& acme = tree[0];
    // The same arguments serve two handlers here, and each trims "  Ops  " to "Ops" itself.
    auto created = action_of(*acme.find_action("new-category"), name);
    const auto* category = std::get_if<ChatAction::CreateCategory>(&created.value);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->workspace, "ws_acme");
    EXPECT_EQ(category->name, "Ops");
    EXPECT_EQ(action_of(*child(acme, "chat.category:cat_acme_main")->find_action("rename"), name),
              build::rename_category("cat_acme_main", "Ops"));
}

// Four workspaces with 30 channels and 2 categories each, 128 children in all, are more than the
// tree will hold. What is left out depends on the order in which the tree is filled: the current
// workspace first, and within a workspace its channels before its categories.
TEST(resources_Tree, BudgetBoundsWorkspacesChannelsAndCategories) {
    auto chat = app::ChatApp::new_default();
    crdt::Document doc;
    for (int w = 0; w < 4; ++w) {
        const std::string ws = "ws_" + std::to_string(w);
        doc::put_workspace(doc, ws, "W" + std::to_string(w), "W", 0, static_cast<std::uint32_t>(w));
        for (int c = 0; c < 30; ++c) {
            // Counting from 100 gives all ids the same width, so they sort as text in the same
            // order as the channels' order values.
            doc::put_channel(doc, ws + "_c" + std::to_string(100 + c), ws, "",
                             "c" + std::to_string(c), "", model::ChannelKind::Text,
                             static_cast<std::uint32_t>(c));
        }
        for (int k = 0; k < 2; ++k)
            doc::put_category(doc, ws + "_k" + std::to_string(k), ws, "K",
                              static_cast<std::uint32_t>(k));
    }
    doc.commit();
    // ws_1 moves ahead of ws_0 and so is filled first; the others follow in their own order, which
    // leaves ws_3 as the one that is dropped.
    chat->current_workspace = "ws_1";
    auto tree = chat->action_resources(doc);
    ASSERT_EQ(tree.size(), 4u) << "three workspaces, the fourth left out, then the people";
    EXPECT_EQ(labels(tree), (std::vector<std::string>{"W1", "W0", "W2", "People"}));
    // All 30 channels and both categories fit.
    EXPECT_EQ(tree[0].children.size(), 32u);
    EXPECT_EQ(tree[1].children.size(), 32u);
    // The third workspace gets what remains: five channels and no category. With the three
    // workspaces themselves that makes 3 + 32 + 32 + 5 = 72 entries.
    ASSERT_EQ(tree[2].children.size(), 5u);
    // The channels count from 100, so the fifth and last one kept is 104.
    EXPECT_EQ(tree[2].children[4].address, "chat.channel:ws_2_c104");
}

TEST(resources_Tree, EdgeLabels) {
    auto chat = app::ChatApp::new_default();
    crdt::Document doc;
    // A name of nothing but spaces counts as missing and the label falls back to "Workspace". The
    // padded name below is not blank, so it is shown with its spaces untouched.
    doc::put_workspace(doc, "ws_blank", "   ", "W", 0, 0);
    doc::put_workspace(doc, "ws_padded", "  Padded  ", "W", 0, 1);
    doc::put_channel(doc, "c_v", "ws_blank", "", "  ", "", model::ChannelKind::Voice, 0);
    doc.commit();
    chat->current_workspace = "ws_blank";
    auto tree = chat->action_resources(doc);
    EXPECT_EQ(labels(tree), (std::vector<std::string>{"Workspace", "  Padded  ", "People"}));
    ASSERT_EQ(tree[0].children.size(), 1u);
    // A blank channel name falls back to "channel", still behind the sign for its kind.
    EXPECT_EQ(tree[0].children[0].label, std::string(kSpeaker) + " channel");
    // The call's label is built from the finished channel label, so it takes over the fallback as
    // well.
    EXPECT_EQ(tree[0].children[0].children.at(0).label,
              std::string("Call: ") + kSpeaker + " channel");
    // This document has no users, yet the people root is still there, just empty.
    EXPECT_TRUE(tree.back().children.empty());
}

// One address and what it should resolve to. With no kind the test stops after checking that
// nothing came back, so label, actions and children are not looked at in such rows.
struct AddressRow {
    std::string name;
    std::string address;
    std::optional<std::string> kind;  // none: resolves to nothing
    std::string label;
    std::vector<std::string> actions;
    std::vector<std::string> children;
};

TEST(resources_Resolve, EachKindByAddress) {
    DemoChat chat;
    const std::string tada = "\U0001F389";
    const std::string eyes = "\U0001F440";
    // Resolving a workspace or the people root by address gives no children, unlike the same
    // resource in the tree, while a voice channel keeps its call and a message lists its
    // attachment and reactions. The text in the long message label is cut to 72 characters after
    // the author's name; the dash counts as one of them although it takes three bytes in UTF-8. A
    // reaction offers "remove" when u_me is among its users and "add" otherwise.
    const std::vector<AddressRow> rows = {
        {"people root", "chat.people", "chat.people", "People", {}, {}},
        {"people with a tail", "chat.people:u_me", std::nullopt, "", {}, {}},
        {"workspace",
         "chat.workspace:ws_pelk",
         "chat.workspace",
         "Pelk Core",
         {"open", "new-channel", "new-category"},
         {}},
        {"channel of another workspace",
         "chat.channel:c_kernel",
         "chat.channel",
         "# kernel",
         {"open", "post", "attach", "rename", "archive", "mark-read", "delete"},
         {}},
        {"voice channel",
         "chat.channel:c_huddle",
         "chat.channel",
         std::string(kSpeaker) + " Design Huddle",
         {"open", "post", "attach", "rename", "archive", "mark-read", "delete"},
         {"chat.call:c_huddle"}},
        {"category",
         "chat.category:cat_acme_voice",
         "chat.category",
         "Voice",
         {"open", "rename", "collapse", "delete"},
         {}},
        {"person", "chat.person:u_nora", "chat.person", "Nora Holt", {"open"}, {}},
        {"call",
         "chat.call:c_huddle",
         "chat.call",
         std::string("Call: ") + kSpeaker + " Design Huddle",
         {"open", "join"},
         {}},
        {"call of a text channel", "chat.call:c_crit", std::nullopt, "", {}, {}},
        {"attachment",
         "chat.attachment:m_felix",
         "chat.attachment",
         "transport-notes.md",
         {"open-message"},
         {}},
        {"attachment of a message without one", "chat.attachment:m_open", std::nullopt, "", {}, {}},
        {"my reaction",
         "chat.reaction:m_open:" + tada,
         "chat.reaction",
         tada + " \u00B7 2",
         {"open-message", "remove"},
         {}},
        {"someone else's reaction",
         "chat.reaction:m_juno:" + eyes,
         "chat.reaction",
         eyes + " \u00B7 1",
         {"open-message", "add"},
         {}},
        {"reaction that is not there", "chat.reaction:m_juno:" + tada, std::nullopt, "", {}, {}},
        {"message with attachment and reactions",
         "chat.message:m_concept",
         "chat.message",
         "Nora Holt: Here's the frame \u2014 the host tile keeps the live camera, everyone else co",
         {"open", "edit", "react", "pin", "delete"},
         {"chat.attachment:m_concept", "chat.reaction:m_concept:\u2764\uFE0F",
          "chat.reaction:m_concept:\U0001F525"}},
        {"unknown message", "chat.message:m_nope", std::nullopt, "", {}, {}},
        {"unknown channel", "chat.channel:c_nope", std::nullopt, "", {}, {}},
        {"prefix in another case", "Chat.workspace:ws_pelk", std::nullopt, "", {}, {}},
        {"unknown kind", "chat.thing:1", std::nullopt, "", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto resource = chat.app().action_resource(chat.doc(), row.address);
        // A mismatch here ends the whole test, so the rows after it are not tried.
        ASSERT_EQ(resource.has_value(), row.kind.has_value());
        if (!resource) continue;
        EXPECT_EQ(resource->address, row.address);
        EXPECT_EQ(resource->kind, *row.kind);
        EXPECT_EQ(resource->label, row.label);
        EXPECT_EQ(action_ids(*resource), row.actions);
        // Children are compared by address alone, in order; their labels and actions are checked
        // in other tests.
        std::vector<std::string> children;
        for (const auto& c : resource->children) children.push_back(c.address);
        EXPECT_EQ(children, row.children);
    }
}

TEST(resources_Resolve, MessageSpecsAndChildren) {
    DemoChat chat;
    auto message = chat.app().action_resource(chat.doc(), "chat.message:m_concept");
    ASSERT_TRUE(message);
    expect_specs(*message, {{"open", "Reveal message", kView, false, false},
                            {"edit", "Edit message", kNone, true, false},
                            {"react", "Add reaction", kNone, true, false},
                            {"pin", "Pin message", kNone, true, false},
                            {"delete", "Delete message", kNone, true, true}});
    // The last field is the thread's parent message, empty here because m_concept is at the top
    // level.
    EXPECT_EQ(operation_of(message->actions[0]),
              (ChatOperation{
                  ChatOperation::RevealMessage{"ws_acme", "c_crit", "m_concept", std::nullopt}}));
    EXPECT_EQ(action_of(*message->find_action("delete")),
              build::delete_message("c_crit", "m_concept"));
    pelk_actions::params::ActionArgs emoji;
    // The spaces around the emoji are trimmed before the reaction is built.
    emoji.set_text("value", " \U0001F44D ");
    EXPECT_EQ(action_of(*message->find_action("react"), emoji),
              build::add_reaction("c_crit", "m_concept", "\U0001F44D", "u_me"));

    // The attachment comes first among the children, then the reactions, and the indexes below
    // rely on that.
    const Resource& attachment = message->children.at(0);
    expect_specs(attachment, {{"open-message", "Reveal shared message", kView, false, false}});
    const Resource& heart = message->children.at(1);
    EXPECT_EQ(heart.label, "\u2764\uFE0F \u00B7 3");
    // u_me is one of the three who gave the heart, so the action takes that reaction back; the
    // next one lacks u_me and offers to join in.
    EXPECT_EQ(action_of(*heart.find_action("remove")),
              build::remove_reaction("c_crit", "m_concept", "\u2764\uFE0F", "u_me"));
    const Resource& fire = message->children.at(2);
    EXPECT_EQ(action_of(*fire.find_action("add")),
              build::add_reaction("c_crit", "m_concept", "\U0001F525", "u_me"));
    EXPECT_TRUE(fire.find_action("add")->document_action);

    // A reply reveals into its thread.
    std::string reply;
    // Replies are found by their parent, so the test needs no fixed reply id. The loop does not
    // stop at a match, so the last reply to m_concept is used.
    for (const auto& m : doc::read_messages(chat.doc(), "c_crit")) {
        if (m.parent == std::optional<std::string>("m_concept")) reply = m.id;
    }
    auto reply_resource = chat.app().action_resource(chat.doc(), "chat.message:" + reply);
    ASSERT_TRUE(reply_resource);
    // The reveal names the reply as the message and m_concept as its thread.
    EXPECT_EQ(operation_of(reply_resource->actions[0]),
              (ChatOperation{ChatOperation::RevealMessage{"ws_acme", "c_crit", reply,
                                                          std::string("m_concept")}}));
}

TEST(resources_Resolve, MessageLabels) {
    DemoChat chat;
    const std::string long_text(100, 'x');
    // Blank text with no attachment given still yields a label: the word "Attachment" after the
    // author's name.
    chat.put_message("c_general", "m_blank", "u_nora", "   ");
    // The file name takes the place of the blank text. No display name is found for u_ghost, so
    // the label shows the id.
    chat.put_message("c_general", "m_file", "u_ghost", " ",
                     model::Attachment{model::Attachment::File{"plan.pdf", "pelk-demo://none", 3}});
    // The leading spaces go before the text is cut: the label holds 72 x's, where cutting first
    // would leave 70.
    chat.put_message("c_general", "m_long", "u_nora", "  " + long_text);
    chat.put_message("c_general", "m_colon", "u_nora", "hi");
    // The emoji contains colons itself. The address must therefore be split at the first colon
    // after the message id, so that "m_colon::+1:" gives m_colon and ":+1:".
    doc::add_reaction(chat.doc(), "c_general", "m_colon", ":+1:", "u_me");
    chat.doc().commit();
    struct Row {
        std::string address;
        std::string label;
    };
    for (const Row& row :
         std::vector<Row>{{"chat.message:m_blank", "Nora Holt: Attachment"},
                          {"chat.message:m_file", "u_ghost: plan.pdf"},
                          {"chat.message:m_long", "Nora Holt: " + std::string(72, 'x')},
                          {"chat.reaction:m_colon::+1:", ":+1: \u00B7 1"}}) {
        SCOPED_TRACE(row.address);
        auto resource = chat.app().action_resource(chat.doc(), row.address);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->label, row.label);
    }
}

TEST(resources_Resolve, MessageOfAMissingWorkspaceResolvesToNothing) {
    auto chat = app::ChatApp::new_default();
    crdt::Document doc;
    // ws_gone is never put into the document, so the channel points to a workspace that does not
    // exist.
    doc::put_channel(doc, "c_lost", "ws_gone", "", "lost", "", model::ChannelKind::Text, 0);
    doc::NewMessage message;
    message.author = "u_me";
    message.text = "orphan";
    // The message has an attachment and a reaction, so the lookups below cannot fail merely
    // because there was none to find.
    message.attachment = model::Attachment{model::Attachment::File{"a.txt", "pelk-demo://none", 1}};
    message.reactions = {{"\U0001F44D", {"u_me"}}};
    doc::insert_message(doc, "c_lost", "m_lost", message);
    doc.commit();
    // The channel still resolves without its workspace; the message and everything addressed
    // through it do not.
    EXPECT_TRUE(chat->action_resource(doc, "chat.channel:c_lost"));
    EXPECT_FALSE(chat->action_resource(doc, "chat.message:m_lost"));
    EXPECT_FALSE(chat->action_resource(doc, "chat.attachment:m_lost"));
    EXPECT_FALSE(chat->action_resource(doc, "chat.reaction:m_lost:\U0001F44D"));
}

}  // namespace
}  // namespace resources_test
