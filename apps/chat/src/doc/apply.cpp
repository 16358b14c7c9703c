/*
 * Turns one ChatAction into document writes. std::visit picks the handler for the alternative held
 * in action.value, and that handler passes the action's fields to a writer function, which does
 * its own lookups in the document. Only SendMessage is judged first: check_new_message must pass
 * before new_message_from builds the content and insert_message stores it. No state is kept
 * between calls, so what an action does depends only on the document as the earlier actions left
 * it.
 */
#include "doc/apply.hpp"

#include "base/overloaded.hpp"
#include "doc/agent_work.hpp"
#include "doc/checks.hpp"
#include "doc/writers.hpp"

namespace doc {
namespace {

using base::Overloaded;

using A = model::ChatAction;

}  // namespace

// Copies content only. The channel and the message id are left out because insert_message takes
// them as separate arguments, and fields not set here keep the defaults of NewMessage.
NewMessage new_message_from(const A::SendMessage& send) {
    NewMessage message;
    message.author = send.author;
    message.text = send.text;
    message.mentions = send.mentions;
    message.parent = send.parent;
    message.reference = send.reference;
    message.attachment = send.attachment;
    message.ts = send.ts;
    return message;
}

// The visitor has no catch-all lambda, so a new alternative in ChatAction fails to compile until
// it gets a handler here.
base::Result<void> apply(crdt::Document& doc, const model::ChatAction& action) {
    std::visit(
        Overloaded{
            [&](const A::SendMessage& a) {
                // The check sees the document as it is now, so a second SendMessage with an id
                // already present fails it and leaves the first message as it was.
                if (check_new_message(doc, a.channel, a.id, a.author, a.text, a.parent,
                                      a.attachment))
                    insert_message(doc, a.channel, a.id, new_message_from(a));
            },
            [&](const A::EditMessage& a) { edit_message(doc, a.channel, a.id, a.text, a.ts); },
            [&](const A::DeleteMessage& a) { delete_message(doc, a.channel, a.id); },
            [&](const A::AddReaction& a) { add_reaction(doc, a.channel, a.msg, a.emoji, a.user); },
            [&](const A::RemoveReaction& a) {
                remove_reaction(doc, a.channel, a.msg, a.emoji, a.user);
            },
            [&](const A::PinMessage& a) { pin_message(doc, a.channel, a.msg, a.pinned); },
            [&](const A::CreateChannel& a) {
                create_channel(doc, a.id, a.workspace, a.category, a.name, a.kind);
            },
            [&](const A::CreateCategory& a) { create_category(doc, a.id, a.workspace, a.name); },
            [&](const A::RenameCategory& a) { rename_category(doc, a.id, a.name); },
            [&](const A::DeleteCategory& a) { delete_category(doc, a.id); },
            [&](const A::SetCategoryCollapsed& a) {
                set_category_collapsed(doc, a.id, a.collapsed);
            },
            [&](const A::ReorderChannel& a) { reorder_channel(doc, a.id, a.up); },
            [&](const A::RenameChannel& a) { rename_channel(doc, a.id, a.name); },
            [&](const A::DeleteChannel& a) { delete_channel(doc, a.id); },
            [&](const A::ArchiveChannel& a) { archive_channel(doc, a.id, a.archived); },
            [&](const A::MarkRead& a) { mark_read(doc, a.channel, a.user, a.count); },
            [&](const A::SetAgentWork& a) { set_agent_work(doc, a.channel, a.msg, a.work, a.say); },
            [&](const A::JoinCall& a) { join_call(doc, a.channel, a.user); },
            [&](const A::LeaveCall& a) { leave_call(doc, a.channel, a.user); },
            [&](const A::SetCallState& a) {
                set_call_state(doc, a.channel, a.user, a.talking, a.muted, a.deafened,
                               a.audio_only);
            },
            [&](const A::SetScreenShare& a) {
                set_screen_share(doc, a.channel, a.user, a.sharing);
            },
            [&](const A::SetCallTicket& a) { set_call_ticket(doc, a.channel, a.user, a.ticket); },
        },
        action.value);
    // The writers' outcomes are not looked at, so the result says nothing about whether the
    // document changed.
    return base::ok();
}

}  // namespace doc
