// The resource tree the chat publishes to the runtime, and resolving one resource by address.
// Both read the document handed to the hook; from the app object they take only the local
// user's id, the current workspace and the known people.

#include <algorithm>
#include <variant>

#include "actions/action_specs.hpp"
#include "actions/chat_action_builders.hpp"
#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "app/search/search.hpp"
#include "base/utf8.hpp"
#include "doc/orders.hpp"
#include "doc/readers.hpp"

namespace app {
namespace {

using actions::chat_action_spec;
using actions::chat_operation_spec;
using model::ChatOperation;
using pelk_actions::resource::Resource;
namespace build = actions::build;

// Bounds of the tree, whatever the document holds.
constexpr std::size_t kTreeWorkspaces = 8;
// Shared by workspaces, channels and categories over the whole tree. Call nodes under voice
// channels and the people are not counted against it.
constexpr std::size_t kTreeNodes = 72;
// People past this number are left out of the tree but can still be resolved by address, since
// that path reads the person straight from the document.
constexpr std::size_t kTreePeople = 23;
// Counted in code points and applied after trimming.
constexpr std::size_t kPreviewCharacters = 72;

// What the builders need beyond the document. The tree fills the people from the document, while
// the lookup of a single address gets them from the app object.
struct ResourceContext {
    std::string self;
    std::string current_workspace;
    std::vector<actions::KnownPerson> people;
};

bool is_voice(const doc::Channel& channel) {
    return channel.kind == model::ChannelKind::Voice;
}

std::string attachment_name(const model::Attachment& attachment) {
    return std::visit([](const auto& value) { return value.name; }, attachment.value);
}

std::string workspace_label(std::string_view name) {
    if (actions::trim_white_space(name).empty()) return "Workspace";
    return std::string(name);
}

// An author without a person record is shown by id. For example, the text "  hi " from the unknown
// author "u_1" gives "u_1: hi". Without text the attachment's name takes its place.
std::string message_label(const crdt::Document& doc, const doc::Message& message) {
    auto author = doc::read_person(doc, message.author);
    std::string preview = actions::trim_white_space(message.text);
    if (preview.empty())
        preview = message.attachment ? attachment_name(*message.attachment) : "Attachment";
    return (author ? author->name : message.author) + ": " +
           base::first_code_points(preview, kPreviewCharacters);
}

// The address is the prefix plus the workspace id, and resolve_action_resource cuts off the same
// prefix. Change one and the other has to follow, which holds for the other builders too.
Resource workspace_resource(std::string_view workspace, std::string_view name) {
    const std::string id(workspace);
    return Resource("chat.workspace:" + id, "chat.workspace", workspace_label(name))
        .with_action(
            chat_operation_spec("open", "Open workspace", {ChatOperation::OpenWorkspace{id}}))
        .with_action(actions::new_channel_spec(id))
        .with_action(actions::new_category_spec(id));
}

// Builds the call node of a voice channel. Its actions depend on whether the local user is among
// the channel's voice members: an outsider can open or join, a member can open, leave and switch
// the three call flags.
Resource call_resource(const ResourceContext& context, const crdt::Document& doc,
                       std::string_view workspace, const doc::Channel& channel) {
    Resource call("chat.call:" + channel.id, "chat.call", "Call: " + channel_label(channel));
    call = std::move(call).with_action(
        chat_operation_spec("open", "Open call conversation",
                            {ChatOperation::OpenChannel{std::string(workspace), channel.id}}));
    std::optional<doc::VoiceMember> me;
    // The member is moved out of the temporary list, which is not read again because the loop ends
    // there.
    for (auto& member : doc::read_voice_members(doc, channel.id)) {
        if (member.user == context.self) {
            me = std::move(member);
            break;
        }
    }
    if (!me) {
        return std::move(call).with_action(
            chat_action_spec("join", "Join call", build::join_call(channel.id, context.self)));
    }
    const auto& c = channel.id;
    const auto& u = context.self;
    // set_call_state takes the three flags together, so a toggle flips its own and passes the
    // other two as read just now. For a member who is muted but neither deafened nor audio-only,
    // "unmute" passes false, false, false and "deafen" passes true, true, false. Passing a
    // constant for the other two would reset them.
    return std::move(call)
        .with_action(chat_action_spec("leave", "Leave call", build::leave_call(c, u)))
        .with_action(
            me->muted
                ? chat_action_spec("unmute", "Unmute",
                                   build::set_call_state(c, u, false, me->deafened, me->audio_only))
                : chat_action_spec("mute", "Mute",
                                   build::set_call_state(c, u, true, me->deafened, me->audio_only)))
        .with_action(
            me->deafened
                ? chat_action_spec("undeafen", "Undeafen",
                                   build::set_call_state(c, u, me->muted, false, me->audio_only))
                : chat_action_spec("deafen", "Deafen",
                                   build::set_call_state(c, u, me->muted, true, me->audio_only)))
        .with_action(
            me->audio_only
                ? chat_action_spec("enable-camera", "Enable camera",
                                   build::set_call_state(c, u, me->muted, me->deafened, false))
                : chat_action_spec("audio-only", "Audio only",
                                   build::set_call_state(c, u, me->muted, me->deafened, true)));
}

Resource channel_resource(const ResourceContext& context, const crdt::Document& doc,
                          std::string_view workspace, const doc::Channel& channel) {
    // Taken while the resource is built, so "mark-read" carries the number of top-level messages
    // at that moment. Messages added afterwards are not in that count until the resource is built
    // again.
    const auto count = static_cast<std::int64_t>(doc::top_level_count(doc, channel.id));
    Resource resource =
        Resource("chat.channel:" + channel.id, "chat.channel", channel_label(channel))
            .with_action(chat_operation_spec(
                "open", "Open conversation",
                {ChatOperation::OpenChannel{std::string(workspace), channel.id}}))
            .with_action(actions::post_spec(context.people, channel.id, context.self))
            .with_action(actions::attach_spec(channel.id))
            .with_action(actions::rename_channel_spec(channel.id))
            .with_action(channel.archived
                             ? chat_action_spec("unarchive", "Unarchive channel",
                                                build::archive_channel(channel.id, false))
                             : chat_action_spec("archive", "Archive channel",
                                                build::archive_channel(channel.id, true)))
            .with_action(chat_action_spec("mark-read", "Mark as read",
                                          build::mark_read(channel.id, context.self, count)))
            .with_action(
                chat_action_spec("delete", "Delete channel", build::delete_channel(channel.id)));
    // The call hangs below its channel, so the tree reaches it through the channel, while its own
    // "chat.call:" address resolves it directly.
    if (is_voice(channel))
        resource = std::move(resource).with_child(call_resource(context, doc, workspace, channel));
    return resource;
}

// Offers the one of "expand" and "collapse" that changes the stored state.
Resource category_resource(std::string_view workspace, const doc::Category& category) {
    return Resource("chat.category:" + category.id, "chat.category", category.name)
        .with_action(
            chat_operation_spec("open", "Open category",
                                {ChatOperation::OpenCategory{std::string(workspace), category.id}}))
        .with_action(actions::rename_category_spec(category.id))
        .with_action(category.collapsed
                         ? chat_action_spec("expand", "Expand category",
                                            build::set_category_collapsed(category.id, false))
                         : chat_action_spec("collapse", "Collapse category",
                                            build::set_category_collapsed(category.id, true)))
        .with_action(
            chat_action_spec("delete", "Delete category", build::delete_category(category.id)));
}

// Shared by the message, attachment and reaction builders, so opening any of the three leads to
// the same message.
ChatOperation reveal(std::string_view workspace, std::string_view channel, std::string_view message,
                     const std::optional<std::string>& parent) {
    return {ChatOperation::RevealMessage{std::string(workspace), std::string(channel),
                                         std::string(message), parent}};
}

// The address holds the message id and not the blob key. A message has at most one attachment, so
// the id is enough, and a blob shared by two messages still gives two distinct addresses.
Resource attachment_resource(std::string_view workspace, std::string_view channel,
                             std::string_view message, const std::optional<std::string>& parent,
                             std::string_view name) {
    return Resource("chat.attachment:" + std::string(message), "chat.attachment", std::string(name))
        .with_action(chat_operation_spec("open-message", "Reveal shared message",
                                         reveal(workspace, channel, message, parent)));
}

// The address joins message id and emoji, and the label shows the emoji with its number of users.
// A group "x" of three users on message "m1" has the address "chat.reaction:m1:x" and a label
// ending in 3. The second action adds or removes the local user's own reaction, whichever applies.
Resource reaction_resource(const ResourceContext& context, std::string_view workspace,
                           std::string_view channel, std::string_view message,
                           const std::optional<std::string>& parent,
                           const doc::ReactionGroup& reaction) {
    const bool mine = doc::reaction_has_user(reaction, context.self);
    return Resource("chat.reaction:" + std::string(message) + ":" + reaction.emoji, "chat.reaction",
                    reaction.emoji + " \u00B7 " + std::to_string(reaction.users.size()))
        .with_action(chat_operation_spec("open-message", "Reveal message",
                                         reveal(workspace, channel, message, parent)))
        .with_action(mine ? chat_action_spec("remove", "Remove my reaction",
                                             build::remove_reaction(channel, message,
                                                                    reaction.emoji, context.self))
                          : chat_action_spec("add", "Add my reaction",
                                             build::add_reaction(channel, message, reaction.emoji,
                                                                 context.self)));
}

// Reached by resolving a message address; the published tree does not descend into messages. The
// attachment comes first among the children, then the reaction groups in stored order.
Resource message_resource(const ResourceContext& context, const crdt::Document& doc,
                          std::string_view workspace, const std::string& channel,
                          const doc::Message& message) {
    Resource resource =
        Resource("chat.message:" + message.id, "chat.message", message_label(doc, message))
            .with_action(chat_operation_spec(
                "open", "Reveal message", reveal(workspace, channel, message.id, message.parent)))
            .with_action(actions::edit_message_spec(channel, message.id))
            .with_action(actions::react_spec(channel, message.id, context.self))
            .with_action(message.pinned
                             ? chat_action_spec("unpin", "Unpin message",
                                                build::pin_message(channel, message.id, false))
                             : chat_action_spec("pin", "Pin message",
                                                build::pin_message(channel, message.id, true)))
            .with_action(chat_action_spec("delete", "Delete message",
                                          build::delete_message(channel, message.id)));
    if (message.attachment) {
        resource = std::move(resource).with_child(attachment_resource(
            workspace, channel, message.id, message.parent, attachment_name(*message.attachment)));
    }
    for (const auto& group : message.reactions) {
        resource = std::move(resource).with_child(
            reaction_resource(context, workspace, channel, message.id, message.parent, group));
    }
    return resource;
}

// Has no delete action, which is why the callers return it without going through finished.
Resource person_resource(const doc::Person& person) {
    return Resource("chat.person:" + person.id, "chat.person", person.name)
        .with_action(
            chat_operation_spec("open", "Open person", {ChatOperation::OpenPerson{person.id}}));
}

// A bare node without children. The tree adds the people to it, while looking up "chat.people"
// returns it as it is here.
Resource people_root() {
    return Resource("chat.people", "chat.people", "People");
}

// The message together with its channel, because the actions on a message need the channel's id
// and its workspace.
struct Located {
    doc::Channel channel;
    doc::Message message;
};

// The first channel, in reader order, that holds a message with the id.
std::optional<Located> locate_message(const crdt::Document& doc, std::string_view id) {
    for (auto& channel : doc::read_channels(doc)) {
        // A message address does not name the channel, so the channels are tried in turn. Moving
        // out of the list being walked is fine because the function returns at once.
        if (auto message = doc::read_message(doc, channel.id, id))
            return Located{std::move(channel), std::move(*message)};
    }
    return std::nullopt;
}

bool workspace_exists(const crdt::Document& doc, std::string_view id) {
    return doc::read_workspace(doc, id).has_value();
}

// None means the prefix does not match; a match with nothing behind it gives an empty id, which
// the callers then look up. The result is a view into the address and must not outlive it. An
// address shorter than the prefix simply fails the comparison.
std::optional<std::string_view> after(std::string_view address, std::string_view prefix) {
    if (address.substr(0, prefix.size()) != prefix) return std::nullopt;
    return address.substr(prefix.size());
}

// Applied last, when the actions are in place: a delete action added afterwards would not be
// marked. In the tree it runs on a workspace after its channels and categories have been attached.
Resource finished(Resource resource) {
    actions::mark_delete_actions_destructive(resource);
    return resource;
}

// Builds the published tree: one node per workspace with its channels and then its categories,
// followed by the people node. The document is read once up front and the lists are then filtered
// per workspace. The limits decide what is left out, so the order in which nodes are added
// matters.
std::vector<Resource> action_resource_tree(const crdt::Document& doc, std::string_view self,
                                           std::string_view current_workspace) {
    const auto people = doc::read_people(doc);
    const auto channels = doc::read_channels(doc);
    auto workspaces = doc::read_workspaces(doc);
    const auto categories = doc::read_categories(doc);
    ResourceContext context{std::string(self), std::string(current_workspace), {}};
    // Takes in everyone, not just the people who fit in the tree, because the post action of a
    // channel is built from this list.
    for (const auto& person : people)
        context.people.push_back({person.id, person.name, person.agent});

    // Moves the current workspace to the front, so that neither limit can drop it. Other pairs
    // compare as equal and the sort is stable, so they keep the reader's order: with w3 current,
    // w1, w2, w3 becomes w3, w1, w2.
    std::stable_sort(workspaces.begin(), workspaces.end(),
                     [&](const doc::Workspace& a, const doc::Workspace& b) {
                         return (a.id == current_workspace) && (b.id != current_workspace);
                     });

    std::vector<Resource> tree;
    // One budget runs across the workspaces, so a large one can use up the share of those after
    // it. A first workspace with 80 channels takes 1 node for itself and 71 for channels; its
    // categories and the later workspaces are then left out.
    std::size_t budget = kTreeNodes;
    for (std::size_t w = 0; w < workspaces.size() && w < kTreeWorkspaces; ++w) {
        // Checked before the workspace is counted: the budget is unsigned, and taking one from
        // zero would wrap to a huge number.
        if (budget == 0) break;
        const auto& workspace = workspaces[w];
        Resource resource = workspace_resource(workspace.id, workspace.name);
        --budget;
        std::vector<doc::Channel> own;
        for (const auto& channel : channels) {
            if (channel.workspace == workspace.id) own.push_back(channel);
        }
        // Channels with equal order keep the reader's order, so the tree does not change between
        // two builds of the same document.
        std::stable_sort(own.begin(), own.end(),
                         [](const auto& a, const auto& b) { return a.order < b.order; });
        for (const auto& channel : own) {
            if (budget == 0) break;
            resource = std::move(resource).with_child(
                channel_resource(context, doc, workspace.id, channel));
            --budget;
        }
        std::vector<doc::Category> own_categories;
        for (const auto& category : categories) {
            if (category.workspace == workspace.id) own_categories.push_back(category);
        }
        // Categories come after the channels and get what those left over. With 60 channels and 15
        // categories in the first workspace, 72 - 1 - 60 leaves room for 11 categories.
        std::stable_sort(own_categories.begin(), own_categories.end(),
                         [](const auto& a, const auto& b) { return a.order < b.order; });
        for (const auto& category : own_categories) {
            if (budget == 0) break;
            resource = std::move(resource).with_child(category_resource(workspace.id, category));
            --budget;
        }
        tree.push_back(finished(std::move(resource)));
    }
    Resource root = people_root();
    // People have their own limit and are added even when the node budget is spent.
    for (std::size_t i = 0; i < people.size() && i < kTreePeople; ++i) {
        root = std::move(root).with_child(person_resource(people[i]));
    }
    tree.push_back(std::move(root));
    return tree;
}

// Turns an address back into a resource with the builders the tree uses, so both offer the same
// kinds of action. The prefixes are tried in turn, and a matching one settles the result: an id
// that is not found gives none without trying the rest. The tree's limits do not apply here, so a
// channel that did not fit can still be resolved.
std::optional<Resource> resolve_action_resource(const crdt::Document& doc,
                                                const ResourceContext& context,
                                                std::string_view address) {
    if (address == "chat.people") return people_root();
    if (auto id = after(address, "chat.workspace:")) {
        auto workspace = doc::read_workspace(doc, *id);
        if (!workspace) return std::nullopt;
        return finished(workspace_resource(workspace->id, workspace->name));
    }
    if (auto id = after(address, "chat.channel:")) {
        auto channel = doc::read_channel(doc, *id);
        if (!channel) return std::nullopt;
        // The address holds just the channel id, so the workspace for the open action comes from
        // the channel's own record.
        return finished(channel_resource(context, doc, channel->workspace, *channel));
    }
    if (auto id = after(address, "chat.category:")) {
        auto category = doc::read_category(doc, *id);
        if (!category) return std::nullopt;
        return finished(category_resource(category->workspace, *category));
    }
    if (auto id = after(address, "chat.person:")) {
        auto person = doc::read_person(doc, *id);
        if (!person) return std::nullopt;
        return person_resource(*person);
    }
    if (auto id = after(address, "chat.call:")) {
        auto channel = doc::read_channel(doc, *id);
        // An existing channel that is not a voice channel has no call, just as the tree gives it
        // no call child.
        if (!channel || !is_voice(*channel)) return std::nullopt;
        return finished(call_resource(context, doc, channel->workspace, *channel));
    }
    if (auto id = after(address, "chat.attachment:")) {
        auto located = locate_message(doc, *id);
        // The checks run from left to right, so the message is read only once it has been located.
        // The attachment is tested here because it is dereferenced below without another check.
        if (!located || !located->message.attachment ||
            !workspace_exists(doc, located->channel.workspace)) {
            return std::nullopt;
        }
        const auto& message = located->message;
        return finished(attachment_resource(located->channel.workspace, located->channel.id,
                                            message.id, message.parent,
                                            attachment_name(*message.attachment)));
    }
    if (auto rest = after(address, "chat.reaction:")) {
        // Formed whole and compared whole, so an emoji that holds a colon still resolves.
        for (const auto& channel : doc::read_channels(doc)) {
            // The address is not split, so the messages of the channels are searched until one
            // group matches. For message "m1" and emoji ":x:" the text compared is "m1::x:".
            for (const auto& message : doc::read_messages(doc, channel.id)) {
                for (const auto& group : message.reactions) {
                    if (message.id + ":" + group.emoji != *rest) continue;
                    // A match whose workspace is gone ends the search with none, because the
                    // reveal action would name a workspace that does not exist.
                    if (!workspace_exists(doc, channel.workspace)) return std::nullopt;
                    return finished(reaction_resource(context, channel.workspace, channel.id,
                                                      message.id, message.parent, group));
                }
            }
        }
        return std::nullopt;
    }
    if (auto id = after(address, "chat.message:")) {
        auto located = locate_message(doc, *id);
        // Needs both the message and its workspace, since the open action names the two.
        if (!located || !workspace_exists(doc, located->channel.workspace)) return std::nullopt;
        return finished(message_resource(context, doc, located->channel.workspace,
                                         located->channel.id, located->message));
    }
    // Reached when the address starts with none of the known prefixes, which includes an empty
    // address.
    return std::nullopt;
}

}  // namespace

// Trims the name and puts a sign for the kind of channel before it. A text channel named " general
// " becomes "# general", and one with a blank name becomes "# channel"; a voice channel gets the
// speaker sign instead.
std::string channel_label(const doc::Channel& channel) {
    std::string name = actions::trim_white_space(channel.name);
    if (name.empty()) name = "channel";
    return std::string(is_voice(channel) ? "\U0001F50A" : "#") + " " + name;
}

// Takes only the user id and the current workspace from the app; the people are read from the
// document during the build.
std::vector<Resource> ChatApp::action_resources(crdt::Document& doc) {
    return action_resource_tree(doc, identity.id, current_workspace);
}

std::optional<Resource> ChatApp::action_resource(crdt::Document& doc, std::string_view address) {
    // Here the people come from the app's own list for mentions, so resolving one address does not
    // read everyone from the document just to fill the context.
    ResourceContext context{identity.id, current_workspace, known_people_for_mentions()};
    return resolve_action_resource(doc, context, address);
}

}  // namespace app
