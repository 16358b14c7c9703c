// Every press in the window ends here: one case per target kind, between a prologue that
// clears transient highlights and an epilogue that re-reads the lists for the next frame.

#include <algorithm>
#include <limits>

#include "actions/chat_action_builders.hpp"
#include "app/attachments/attachments.hpp"
#include "app/chat_app.hpp"
#include "base/overloaded.hpp"
#include "doc/ids.hpp"

namespace app {

namespace {

using base::Overloaded;

// The right pane showed the thread: closing the thread closes the pane with it rather than
// turning it into the people pane.
void close_thread(ChatApp& app) {
    // The override is touched only while a thread is open. Without one the pane may be showing
    // people, and an unrelated press must not close it.
    if (app.thread_parent) app.details_toggle.user_override = false;
    app.thread_parent.reset();
    app.thread_composer_focused = false;
}

// Forgets the scroll and the measured height of the conversation being left; the next drawn
// conversation writes both again. Callers set stick_to_latest themselves.
void reset_conversation_scroll(ChatApp& app) {
    app.conversation_scroll = 0;
    app.conversation_content_height = 0;
}

// Whether to add or remove is decided from the app's loaded message, so the reload afterwards
// matters: without it a second press would still see the old reactions and repeat the same action.
void toggle_reaction(ChatApp& app, const std::string& msg, const std::string& emoji,
                     crdt::Document& doc) {
    app.dispatch_action(doc, app.reaction_toggle_action(msg, emoji));
    app.reload_from_doc(doc);
}

}  // namespace

// Each case checks write permission for itself, because some presses, such as leaving a call or
// stopping a share, must work without it.
void ChatApp::activate_target(UiTarget target, crdt::Document& doc) {
    namespace tg = app::target;
    // A press also gives up a reveal that no frame has carried out yet, so the conversation does
    // not jump after the user has moved on.
    revealed_message.reset();
    focused_person.reset();
    reveal_pending = false;
    context_menu.reset();
    // What the press opens (a picker, a panel) would lie under the tooltip of its opener.
    tooltip.hide();

    // A return inside a case leaves that case alone; the reload at the end still runs.
    std::visit(Overloaded{
                   [&](tg::Inbox&) {
                       // The workspace and channel selection is kept underneath, so CurrentContext
                       // can return to the same conversation.
                       inbox_mode = true;
                       close_thread(*this);
                   },
                   [&](tg::CurrentContext&) {
                       inbox_mode = false;
                       // Coming back from the inbox within the same workspace stops here and keeps
                       // the channel, the thread and the scroll.
                       if (context_workspace == current_workspace) return;
                       // Leaving the channel ends an edit that would otherwise type into a hidden
                       // box.
                       if (editing) cancel_edit();
                       current_workspace = context_workspace;
                       close_thread(*this);
                       stick_to_latest = true;
                       current_channel.clear();
                       reset_conversation_scroll(*this);
                   },
                   [&](tg::Channel& t) {
                       auto channel = find_channel(t.id);
                       // A voice channel is joined and not selected: the return comes before any
                       // of the selection changes below.
                       if (channel && channel->kind == model::ChannelKind::Voice) {
                           join_voice_channel(t.id, doc);
                           return;
                       }
                       // Pressing the channel that is already open keeps the edit going; moving to
                       // another one cancels it.
                       if (editing && t.id != current_channel) cancel_edit();
                       if (channel) current_workspace = channel->workspace;
                       current_channel = t.id;
                       close_thread(*this);
                       stick_to_latest = true;
                       reset_conversation_scroll(*this);
                       // In a narrow window the sidebar slides over the conversation, so it is put
                       // away once a channel is picked.
                       if (narrow_navigation) navigation_toggle.user_override = false;
                       // This works on the current channel, so it has to follow the assignment
                       // above.
                       mark_current_channel_read(doc);
                   },
                   [&](tg::VoiceChannel& t) { join_voice_channel(t.id, doc); },
                   [&](tg::CategoryToggle& t) {
                       if (can_write()) toggle_category_collapsed(t.id, doc);
                   },
                   [&](tg::AddChannel& t) {
                       if (!can_write()) return;
                       create_channel_and_rename(t.workspace, t.category, "new-channel",
                                                 model::ChannelKind::Text, doc);
                   },
                   [&](tg::AddCategory& t) {
                       if (can_write()) create_category_and_rename(t.workspace, doc);
                   },
                   [&](tg::FocusRename&) { sync_input_focus(); },
                   [&](tg::FocusEdit&) { sync_input_focus(); },
                   [&](tg::Reaction& t) {
                       if (!can_write()) return;
                       toggle_reaction(*this, t.msg, t.emoji, doc);
                   },
                   [&](tg::AddReaction& t) {
                       // A reader's choice would do nothing: the picker does not open for it.
                       if (!can_write()) return;
                       reaction_picker_open = true;
                       // The message stored here makes EmojiChoice treat the pick as a reaction;
                       // ComposerEmoji clears it so that the pick is inserted as text.
                       reaction_picker_for = t.msg;
                       picker_anchor = t.anchor;
                   },
                   [&](tg::OpenThread& t) {
                       // Pressing the opener of the thread already shown closes it, so the same
                       // target works as a toggle.
                       if (thread_parent == t.msg) {
                           close_thread(*this);
                           return;
                       }
                       thread_parent = t.msg;
                       thread_composer_focused = true;
                       // Besides opening the pane, this value is what draw checks to keep the
                       // thread open when the window crosses a layout width.
                       details_toggle.user_override = true;
                   },
                   [&](tg::EditHistory& t) {
                       edit_history_for = t.msg;
                       history_anchor = t.anchor;
                   },
                   [&](tg::MessageMenu&) {},
                   [&](tg::EditSave&) { commit_edit(doc); },
                   [&](tg::EditCancel&) { cancel_edit(); },
                   [&](tg::EmojiChoice& t) {
                       // Taking the message out also clears it, so a later pick from the
                       // composer's picker cannot land on this message.
                       auto message = std::exchange(reaction_picker_for, std::nullopt);
                       if (message) {
                           // Permission is asked again because opening the picker and choosing
                           // from it are separate presses. The other branch relies on the check
                           // inside insert_emoji.
                           if (can_write()) toggle_reaction(*this, *message, t.emoji, doc);
                       } else {
                           insert_emoji(doc, t.emoji);
                       }
                       reaction_picker_open = false;
                   },
                   [&](tg::FocusMain&) {
                       // The flag is set before the sync, so the focus is worked out for the
                       // composer just chosen.
                       thread_composer_focused = false;
                       sync_input_focus();
                   },
                   [&](tg::FocusThread&) {
                       thread_composer_focused = true;
                       sync_input_focus();
                   },
                   [&](tg::Send&) { send_from_composer(doc); },
                   [&](tg::JumpToLatest&) {
                       // Scroll 0 is the position of the latest message. The measured height is
                       // kept, since the conversation stays the same.
                       conversation_scroll = 0;
                       stick_to_latest = true;
                   },
                   [&](tg::ComposerEmoji& t) {
                       if (!can_write()) return;
                       reaction_picker_open = true;
                       reaction_picker_for.reset();
                       picker_anchor = t.anchor;
                   },
                   [&](tg::Attach&) {
                       if (!can_write()) return;
                       reaction_picker_open = false;
                       reaction_picker_for.reset();
                       edit_history_for.reset();
                       // A listing already on its way is reused: the panel is shown again and no
                       // second request is started.
                       if (pending_listing) {
                           status_line = "Loading attachments…";
                           attachment_panel_open = true;
                           return;
                       }
                       // At the largest value the next increment would wrap to 0 and request
                       // numbers would repeat, so the picker refuses instead.
                       if (picker_request_counter == std::numeric_limits<std::uint64_t>::max()) {
                           status_line = "Attachment picker unavailable: request counter exhausted";
                           return;
                       }
                       // The request takes the current number and the counter moves on: with the
                       // counter at 4 the listing is number 4 and the next one will be 5.
                       pending_listing = picker_request_counter++;
                       status_line = "Loading attachments…";
                       // Entries of an earlier listing are dropped so that they are not offered
                       // while the new one loads.
                       attachment_listing.clear();
                       attachment_panel_open = true;
                       if (!start_folder_listing(picker_channel, *pending_listing)) {
                           // With the pending number gone, the next press can try again; otherwise
                           // it would wait for a listing that never started. The panel stays open.
                           pending_listing.reset();
                           status_line = "Attachment picker failed: could not start the listing";
                       }
                   },
                   [&](tg::AttachPick& t) { start_attachment_import(current_channel, t.path); },
                   [&](tg::StartCall&) {
                       // Showing or hiding the stage of the call one is in needs no permission.
                       if (call_state.in_call) {
                           call_state.expanded = !call_state.expanded;
                           state_changed = true;
                           return;
                       }
                       if (!can_write()) return;
                       // The first unarchived voice channel of the workspace by order.
                       if (auto voice = next_voice_channel(current_workspace_channels())) {
                           // An existing voice channel is preferred, so a new one is created just
                           // when the search finds none.
                           join_voice_channel(voice->id, doc);
                           return;
                       }
                       // The lists are not re-read yet, so the new channel is joined by its id.
                       std::string id = doc::new_channel_id();
                       // The empty string is the category argument: the new channel is created
                       // outside any category.
                       dispatch_action(
                           doc, actions::build::create_channel(current_workspace, "", id, "Voice",
                                                               model::ChannelKind::Voice));
                       join_voice_channel(id, doc);
                   },
                   [&](tg::CloseThread&) { close_thread(*this); },
                   [&](tg::CallDragHandle&) {},
                   [&](tg::CallParticipantsToggle&) {
                       // This records the wish. While in a call, draw moves the roster toward it,
                       // and still keeps the roster closed from 13 tiles on.
                       call_state.participants_open = !call_state.participants_open;
                   },
                   [&](tg::CallMute&) {
                       if (!can_write()) return;
                       call_state.muted = !call_state.muted;
                       // Deafened implies muted, and this case and the next keep it so. From both
                       // off, Deafen sets both; unmuting then clears both, because one cannot
                       // speak while deafened.
                       if (!call_state.muted) call_state.deafened = false;
                       send_call_state(doc);
                   },
                   [&](tg::CallDeafen&) {
                       if (!can_write()) return;
                       call_state.deafened = !call_state.deafened;
                       // Turning deafen off again leaves the microphone muted, so sound going out
                       // starts again only when the user unmutes.
                       if (call_state.deafened) call_state.muted = true;
                       // Sent after both flags are settled, so others do not receive the pair half
                       // changed.
                       send_call_state(doc);
                   },
                   [&](tg::CallAudioOnly&) {
                       if (!can_write()) return;
                       call_state.audio_only = !call_state.audio_only;
                       send_call_state(doc);
                   },
                   [&](tg::CallShareScreen&) {
                       if (!call_state.in_call) return;
                       // Stopping a share never needs permission: the user can always stop showing
                       // their screen.
                       if (call_state.sharing) {
                           // The flag is cleared before send_screen_share, so the state that goes
                           // out is already the stopped one.
                           call_state.sharing = false;
                           stop_screen_share();
                           send_screen_share(doc);
                           state_changed = true;
                           return;
                       }
                       if (!can_write()) return;
                       if (!request_screen_share(std::nullopt)) return;
                       // Polling right after the request lets a share that is ready at once go out
                       // with this press. If nothing has changed yet, nothing is sent here.
                       poll_screen_share();
                       if (share_changed) {
                           send_screen_share(doc);
                           // Cleared after sending so that the same change is not sent a second
                           // time.
                           share_changed = false;
                           state_changed = true;
                       }
                   },
                   [&](tg::CallExpand&) {
                       // There is no check for a call here: draw looks at this flag only together
                       // with in_call.
                       call_state.expanded = !call_state.expanded;
                       state_changed = true;
                   },
                   [&](tg::CallLeave&) {
                       // Leaving is never blocked by permissions.
                       if (!call_state.in_call) return;
                       // The action names the call's channel, so it is built before
                       // call_state.leave() ends the local call.
                       dispatch_action(doc,
                                       actions::build::leave_call(call_state.channel, identity.id));
                       media_transport->unpublish(media::MediaKind::Microphone);
                       call_state.leave();
                       call_tones.play_leave();
                       state_changed = true;
                   },
                   [&](tg::ToggleLeftFlap&) { navigation_toggle.toggle(narrow_navigation); },
                   [&](tg::ToggleRightFlap&) {
                       // While the pane shows a thread, hiding the pane closes the thread.
                       if (thread_parent && details_toggle.target(narrow_details)) {
                           // close_thread sets the override to false as well, so the pane does not
                           // come back as the people pane.
                           close_thread(*this);
                       } else {
                           details_toggle.toggle(narrow_details);
                       }
                   },
                   [&](tg::ConfirmDelete&) { confirm_delete(doc); },
                   [&](tg::CancelDelete&) { pending_delete.reset(); },
                   [&](tg::ArchivedToggle&) { archived_expanded = !archived_expanded; },
                   [&](tg::Dismiss&) {
                       // Each press closes one layer, the first open one in this order. With both
                       // the attachment panel and the picker open, the first press closes the
                       // panel and the second the picker.
                       if (pending_delete) {
                           // A press beside the question answers it as Cancel.
                           pending_delete.reset();
                       } else if (attachment_panel_open) {
                           attachment_panel_open = false;
                       } else if (reaction_picker_open) {
                           reaction_picker_open = false;
                           // Dropped along with the picker; a message left here would turn the
                           // next emoji choice into a reaction.
                           reaction_picker_for.reset();
                       } else if (edit_history_for) {
                           edit_history_for.reset();
                       } else if (narrow_navigation && navigation_toggle.user_override == true) {
                           // The panes are dismissed this way only in the narrow layouts and when
                           // opened by an override; in a wide window a press beside them leaves
                           // them open.
                           navigation_toggle.user_override = false;
                       } else if (narrow_details && details_toggle.user_override == true) {
                           details_toggle.user_override = false;
                       }
                   },
               },
               target);

    // Runs for every target, including the cases that returned early, so the next frame draws from
    // lists that include whatever the press wrote.
    reload_from_doc(doc);
}

}  // namespace app
