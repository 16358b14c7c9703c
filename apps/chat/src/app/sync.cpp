// The per-frame upkeep: what the runtime, the background jobs and the agents left for the app
// object, the seed, the lists read from the document, the selection's repair, the read mark
// and the call's media.

#include <algorithm>
#include <chrono>
#include <set>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/agent_socket.hpp"
#include "doc/checks.hpp"
#include "doc/ids.hpp"
#include "doc/keys.hpp"
#include "doc/orders.hpp"
#include "doc/readers.hpp"
#include "doc/saturating.hpp"
#include "doc/seed.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/wake.hpp"
#include "vesk/blobstore.hpp"
#include "views/ellipsize.hpp"

namespace app {
namespace {

bool has_workspace(const std::vector<doc::Workspace>& list, std::string_view id) {
    return std::any_of(list.begin(), list.end(),
                       [&](const doc::Workspace& w) { return w.id == id; });
}

model::Attachment attachment_of(const ImportedFile& file) {
    if (file.is_video) return {model::Attachment::Video{file.name, file.blob, 0, 0, file.size}};
    if (file.width != 0 && file.height != 0) {
        return {model::Attachment::Image{file.name, file.blob, file.width, file.height}};
    }
    return {model::Attachment::File{file.name, file.blob, file.size}};
}

}  // namespace

bool route_text_input_event(TextInput& input, const pelk_ui::input::InputEvent& event,
                            const pelk_ui::input::Modifiers& modifiers, double scale) {
    // Our toolkit's input takes events without a layout context; the scratch layout the
    // runtime's inputs expect has nothing to carry here.
    return input.handle_event(event, modifiers, scale).handled;
}

void ChatApp::sync(crdt::Document& doc) {
    // A leave the runtime asked for.
    if (auto leave = std::exchange(remote_leave, std::nullopt); leave && call_state.in_call) {
        dispatch_action(doc, actions::build::leave_call(call_state.channel, identity.id));
        media_transport->unpublish(media::MediaKind::Microphone);
        media_transport->unpublish(media::MediaKind::Camera);
        media_transport->unpublish(media::MediaKind::ScreenShare);
        call_state.leave();
    }

    // A call the runtime handed over, taken up only when it is the one we accepted. The
    // media endpoint is this process's own, so the whole joining road runs (membership, a fresh
    // ticket, the flags, the microphone, the connections) with the offer's mute and camera
    // settings; entering the call alone would leave the user unheard and deaf.
    if (std::exchange(offer_accepted, false) && runtime_outbox.offer) {
        ContinuityOffer offer = *runtime_outbox.offer;
        if (pending_continuation && offer.continuation == *pending_continuation) {
            const auto& c = offer.continuation;
            call_state.muted = c.controls.microphone_muted;
            call_state.audio_only = c.controls.camera_muted || !c.media.camera;
            join_voice_channel(c.channel_id, doc);
            if (!call_state.in_call || call_state.channel != c.channel_id) {
                // Joining needs write permission; without it the call cannot be taken up.
                end_call_continuation(offer.target);
            } else if (c.media.screen_share && !c.controls.screen_share_paused) {
                if (request_screen_share(offer.target)) {
                    poll_screen_share();
                } else {
                    end_call_continuation(offer.target);
                }
            } else {
                call_state.sharing = false;
                runtime_outbox.announced_target = offer.target;
                confirmation_due = true;
            }
        }
    }

    // The answer of a screen-capture request.
    poll_screen_share();

    // A handed-over call ended with the runtime had joined in the document: leave it there too.
    if (auto ended = std::exchange(ended_call_channel, std::nullopt)) {
        dispatch_action(doc, actions::build::leave_call(*ended, identity.id));
        media_transport->unpublish(media::MediaKind::Microphone);
        media_transport->unpublish(media::MediaKind::Camera);
        media_transport->unpublish(media::MediaKind::ScreenShare);
    }

    // The seed, and in normal running the local person.
    if (normal_running) {
        if (!doc::is_seeded(doc))
            doc::seed_minimal(doc, identity.id, identity.name, identity.initials);
        doc::upsert_person(doc, identity.id, identity.name, identity.initials, identity.color_idx,
                           doc::PresenceStatus::Online);
    } else if (starter_seed) {
        doc::seed_minimal(doc, identity.id, identity.name, identity.initials);
    } else {
        doc::seed_demo(doc);
    }

    // A call left behind by a killed process is not one this app object is in.
    if (normal_running && !std::exchange(stale_calls_left, true)) leave_stale_calls(doc);

    // Demo attachments of older versions, once per app object.
    if (!demo_attachments_migrated) {
        doc::migrate_demo_paths(doc);
        demo_attachments_migrated = true;
    }
    // Drafts of older versions, kept in the shared document, move to this device once.
    if (!shared_drafts_moved) {
        drafts.take_from_shared(doc);
        shared_drafts_moved = true;
    }

    // A changed share flag.
    if (share_changed) {
        send_screen_share(doc);
        share_changed = false;
        state_changed = true;
    }

    // The attachment folder's listing.
    if (auto reply = picker_channel.try_receive(); reply && pending_listing == reply->request_id) {
        pending_listing.reset();
        state_changed = true;
        if (!attachment_panel_open) {
            status_line = "Attachment picker cancelled";
        } else if (auto* listing = std::get_if<std::vector<FolderEntry>>(&reply->result)) {
            attachment_listing = std::move(*listing);
            status_line.reset();
        } else {
            status_line = "Attachment picker failed: " + std::get<std::string>(reply->result);
        }
    }

    // A picture whose blob was missing when its card first asked may have arrived since.
    if (auto stored = vesk::blobstore::blobs_stored(); stored != blobs_stored_seen) {
        blobs_stored_seen = stored;
        if (image_store) image_store->retry_missing();
    }

    // A finished import, sent as a message with the attachment.
    if (auto reply = import_channel.try_receive()) {
        state_changed = true;  // every answer leaves a status line
        if (!pending_import || pending_import->request_id != reply->request_id) {
            status_line = "Attachment import discarded: stale result";
        } else {
            PendingImport pending = *std::exchange(pending_import, std::nullopt);
            if (auto* error = std::get_if<std::string>(&reply->result)) {
                status_line = "Attachment import failed: " + *error;
            } else if (!can_write()) {
                status_line = "Attachment import cancelled: permission changed";
            } else {
                const auto& file = std::get<ImportedFile>(reply->result);
                auto send = actions::build::send_message(pending.channel, doc::new_message_id(),
                                                         pending.author, now_secs(), "",
                                                         std::nullopt, attachment_of(file), {});
                // The document's checks may still refuse the message (the channel went away).
                auto refusal = doc::refusal(doc, send);
                dispatch_action(doc, send);
                if (refusal) {
                    status_line = "Attachment import failed: " + *refusal;
                } else {
                    conversation_scroll = 0;
                    status_line = "Attachment shared";
                }
            }
        }
    }

    // Agents' actions from the local socket, in arrival order. An answered request may have
    // changed what the window shows, even when the document stayed the same.
    // They wait while the open channel shows its newest messages alone (one frame).
    if (agent_socket && !lists_partial()) serve_agent_requests(*this, doc, *agent_socket);

    // The lists, then the selection's repair.
    reload_from_doc(doc);
    bool workspace_changed = false;
    if (!workspaces.empty() && !has_workspace(workspaces, current_workspace)) {
        current_workspace = workspaces.front().id;
        context_workspace = current_workspace;
        current_channel.clear();
        workspace_changed = true;
    }
    // A list of the newest messages alone may lack the thread's root: it waits for the whole.
    if (thread_parent && !messages_partial && !find_message(*thread_parent)) {
        thread_parent.reset();
        thread_composer_focused = false;
        // The reload above gave the focus out before the thread closed.
        sync_input_focus();
    }
    if (workspace_changed) {
        // The first read again, with the channel now open: its newest messages alone still.
        if (lists_partial()) last_reload.reset();
        reload_from_doc(doc);
    }

    // The read mark of the conversation on screen.
    mark_current_channel_read(doc);

    // Call media: the connection step, sending and receiving in a call; outside one,
    // every media resource is released.
    pump_media(doc);

    // What this frame changed, to the search catalogue, with the state it now reflects.
    if (!lists_partial()) search_index.flush(doc, search_lists());

    // A channel still being read: the next frame reads its next piece, at once rather than at a
    // timer, and paints the rows it brings.
    if (lists_partial()) {
        state_changed = true;
        pelk_ui::wake::request_wake();
    }
}

namespace {

// Two changes of one channel's list, one after the other, as one.
void merge_change(std::map<std::string, doc::ListChange, std::less<>>& changes,
                  const std::string& channel, const doc::ListChange& next) {
    auto [at, fresh] = changes.try_emplace(channel, next);
    if (fresh) return;
    doc::ListChange& total = at->second;
    auto older_only = [](const doc::ListChange& c) {
        return c.prepended > 0 && c.rewritten.empty();
    };
    if (older_only(total) && older_only(next)) {
        total.prepended += next.prepended;
    } else {
        total = doc::ListChange{0, total.old_size, {}, true};
    }
}

// The root parts the lists are read from; "drafts" is not among them.
std::vector<SectionStamp> section_stamps(const crdt::Document& doc) {
    std::vector<SectionStamp> stamps;
    for (std::string_view key :
         {doc::keys::USERS, doc::keys::WORKSPACES, doc::keys::CATEGORIES, doc::keys::CHANNELS,
          doc::keys::MESSAGES, doc::keys::VOICE, doc::keys::READ}) {
        auto value = doc.get(crdt::ROOT, key);
        const auto* object = value ? std::get_if<crdt::Object>(&*value) : nullptr;
        if (object) {
            stamps.push_back({object->id, doc.changed_at(object->id)});
        } else {
            stamps.push_back({std::nullopt, 0});
        }
    }
    return stamps;
}

}  // namespace

void ChatApp::invalidate_lists() {
    last_reload.reset();
    last_sections.clear();
    message_cache.clear();
    messages_channel.clear();
    message_changes.reset();
}

void ChatApp::set_messages_by_hand(std::vector<doc::Message> list) {
    message_cache.clear();
    messages_channel.clear();
    message_changes.reset();
    lists.open_messages_ = std::move(list);
}

std::vector<doc::Message> ChatApp::all_messages() const {
    std::vector<doc::Message> all;
    for (const auto& channel : channels) {
        if (channel.id == messages_channel) {
            all.insert(all.end(), messages.begin(), messages.end());
        } else if (const auto* kept = message_cache.channel(channel.id)) {
            all.insert(all.end(), kept->messages.begin(), kept->messages.end());
        }
    }
    return all;
}

void ChatApp::read_lists(crdt::Document& doc) {
    workspaces = doc::read_workspaces(doc);
    channels = doc::read_channels(doc);
    categories = doc::read_categories(doc);

    if (!has_workspace(workspaces, context_workspace)) {
        if (has_workspace(workspaces, current_workspace)) {
            context_workspace = current_workspace;
        } else if (!workspaces.empty()) {
            context_workspace = workspaces.front().id;
        }
    }

    auto current = std::find_if(channels.begin(), channels.end(),
                                [&](const doc::Channel& c) { return c.id == current_channel; });
    if (current == channels.end() || current->workspace != current_workspace) {
        if (auto text = next_text_channel(current_workspace_channels())) current_channel = text->id;
    }

    // Only the messages that changed are read; the open channel's list comes back from the
    // views for the refresh and goes out again after it.
    message_cache.give_back(messages_channel, std::move(lists.open_messages_));
    // A long channel met for the first time is read a piece a frame, newest first: the first
    // frame shows the open channel's newest messages alone, each later one reads further back.
    // An open thread or a reveal waiting for a message not read yet reads the open channel to
    // its end at once.
    bool first_read = !last_reload;
    doc::MessageCache::Budget budget{first_read ? kFirstFrameMessages : upkeep.read_piece,
                                     current_channel, false, first_read};
    if (const auto* held = message_cache.channel(current_channel); held && !held->complete()) {
        auto missing = [&](const std::optional<std::string>& id) {
            return id && std::none_of(held->messages.begin(), held->messages.end(),
                                      [&](const doc::Message& m) { return m.id == *id; });
        };
        budget.whole_first =
            missing(thread_parent) || (reveal_pending && missing(revealed_message));
    }
    auto changes = message_cache.refresh(doc, budget);
    const auto* open = message_cache.channel(current_channel);
    messages_partial = open && !open->complete();
    lists.open_messages_ = message_cache.lend(current_channel);
    if (messages_channel != current_channel) {
        messages_channel = current_channel;
        message_changes.reset();
        // The index of the channel left is of no use to any view: it goes with it, rather than
        // when a lookup next builds one (a channel without reactions or threads may never ask).
        lists.message_index.reset();
    } else if (auto change = changes.find(current_channel); change != changes.end()) {
        message_changes.record(change->second);
    }

    for (auto& channel : channels) {
        if (channel.id == current_channel) {
            channel.unread = 0;
            continue;
        }
        // The same count as doc::unread_count, from the top-level count kept with the messages;
        // a channel still being read has its count once it is read to its end.
        const auto* kept = message_cache.channel(channel.id);
        if (kept && !kept->complete()) kept = nullptr;
        std::int64_t top = doc::saturating_i64(kept ? kept->top_level : 0);
        channel.unread = doc::saturating_u32(
            doc::saturating_sub(top, doc::read_mark(doc, channel.id, identity.id)));
    }

    users = doc::read_people(doc);

    voice_members.clear();
    for (const auto& channel : channels) {
        if (!in_workspace_voice(channel, current_workspace)) continue;
        auto members = doc::read_voice_members(doc, channel.id);
        if (!members.empty()) voice_members.emplace(channel.id, std::move(members));
    }

    std::set<std::string, std::less<>> ids(former_self_ids.begin(), former_self_ids.end());
    ids.insert(identity.id);
    std::set<std::string_view> counted;
    for (const auto& channel : channels) {
        if (channel.workspace != current_workspace || !counted.insert(channel.id).second) continue;
        if (const auto* kept = message_cache.channel(channel.id)) {
            for (const auto& [user, count] : kept->participants) ids.insert(user);
        }
    }
    for (const auto& [channel, members] : voice_members) {
        for (const auto& member : members) ids.insert(member.user);
    }
    people.clear();
    for (const auto& person : users) {
        if (ids.count(person.id)) people.push_back(person);
    }
    if (std::none_of(people.begin(), people.end(),
                     [&](const doc::Person& p) { return is_self(p.id); })) {
        people.push_back({identity.id, identity.name, identity.initials, identity.color_idx,
                          doc::PresenceStatus::Online, false});
    }
    std::stable_sort(people.begin(), people.end(), [](const doc::Person& a, const doc::Person& b) {
        return doc::person_before(a, b);
    });

    // The catalogue is told of the whole list once it is read, with every change made meanwhile.
    for (auto& [channel, change] : changes)
        merge_change(upkeep.changes_while_partial, channel, change);
    if (!lists_partial()) {
        search_index.note_read(doc, search_lists(), upkeep.changes_while_partial);
        upkeep.changes_while_partial.clear();
    }
}

ChatSearchIndex::Lists ChatApp::search_lists() const {
    return {categories, channels, workspaces, users, message_cache, messages_channel, messages};
}

void ChatApp::reload_from_doc(crdt::Document& doc) {
    ReloadKey key{doc.instance(),  doc.revision(), current_workspace, context_workspace,
                  current_channel, identity,       former_self_ids};
    // The lists are a function of the document's parts they come from and the selection:
    // with both unchanged since the last read (idle frames, a keystroke that changed only a
    // draft), reading again would give the same lists, so nothing is read.
    if (!last_reload || *last_reload != key || lists_partial()) {
        auto sections = section_stamps(doc);
        ReloadKey previous = last_reload.value_or(ReloadKey{});
        previous.revision = key.revision;
        if (!last_reload || previous != key || sections != last_sections || lists_partial())
            read_lists(doc);
        last_sections = std::move(sections);
        // The selection as it is after this read: the next call with the same key reads the same.
        key.context_workspace = context_workspace;
        key.current_channel = current_channel;
        last_reload = std::move(key);
    }

    channel_draft = drafts.read(current_channel);
    composer.set_text(channel_draft);
    auto channel = find_channel(current_channel);
    composer.set_placeholder("Message #" +
                             (channel ? views::shorten_name(channel->name) : std::string()));
    composer.set_local_author(identity.id);

    auto thread_key = thread_draft_key();
    thread_draft = thread_key ? drafts.read(*thread_key) : std::string();
    thread_composer.set_text(thread_draft);
    thread_composer.set_placeholder("Reply…");
    thread_composer.set_local_author(identity.id);

    if (screenshot_composer_text) {
        composer.set_text(*screenshot_composer_text);
        composer.set_cursor(screenshot_composer_text->size());
        channel_draft = *screenshot_composer_text;
    }

    sync_input_focus();
}

void ChatApp::mark_current_channel_read(crdt::Document& doc) {
    // A reader writes nothing, not even their read mark; a list of the newest messages alone
    // has no count to mark, and the next frame reads the whole.
    if (current_channel.empty() || !stick_to_latest || !can_write() || messages_partial) return;
    // Our own read mark of the open channel shows nowhere in the lists (its unread count is 0
    // while it is open), so lists that were current stay current after it.
    bool lists_current = last_reload && last_reload->revision == doc.revision() &&
                         last_reload->instance == doc.instance();
    // Lists read from this very document state carry the channel's top-level count; counting
    // it in the document would index every message of the channel before the first frame.
    const auto* kept = lists_current && messages_channel == current_channel
                           ? message_cache.channel(current_channel)
                           : nullptr;
    std::uint64_t top = kept ? kept->top_level : doc::top_level_count(doc, current_channel);
    std::int64_t count = static_cast<std::int64_t>(
        std::min<std::uint64_t>(top, static_cast<std::uint64_t>(INT64_MAX)));
    if (doc::read_mark(doc, current_channel, identity.id) >= count) return;
    dispatch_action(doc, actions::build::mark_read(current_channel, identity.id, count));
    if (lists_current) {
        last_reload->revision = doc.revision();
        last_sections = section_stamps(doc);
    }
    for (auto& channel : channels) {
        if (channel.id == current_channel) channel.unread = 0;
    }
}

}  // namespace app
