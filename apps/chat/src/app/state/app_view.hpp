#pragma once
// The app as the painters see it: const references to the state records the last sync and
// frame left, the few fields of other records they show, and the lookups over the lists. The
// app object makes one for each frame (ChatApp::read_model) and forwards its own lookups here,
// so the painters and the commands answer the same way. Nothing here changes a record, with
// one exception kept in the open: the message index, a cache the lookups build on demand.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/attachment_state.hpp"
#include "app/state/call_state.hpp"
#include "app/state/call_tile.hpp"
#include "app/state/composer_state.hpp"
#include "app/state/document_lists.hpp"
#include "app/state/frame_state.hpp"
#include "app/state/list_changes.hpp"
#include "app/state/local_user.hpp"
#include "app/state/overlays.hpp"
#include "app/state/reload_key.hpp"
#include "app/state/selection.hpp"
#include "app/state/view_state.hpp"
#include "doc/message_cache.hpp"
#include "doc/records.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/presence.hpp"
#include "pelk_ui/widget/video_player.hpp"

namespace app {

struct AppView {
    const Selection& selection;
    const DocumentLists& lists;
    const ComposerState& composing;
    const ViewState& view;
    const FrameState& frame;
    const Overlays& overlays;
    const AttachmentState& attaching;
    const LocalUser& local;
    // Of the call and its media: the flags, the decoded pictures by user and the status line.
    const CallState& call_state;
    const std::map<std::string, pelk_ui::surface::ImageHandle>& camera_frames;
    const std::map<std::string, pelk_ui::surface::ImageHandle>& screen_frames;
    const std::optional<std::string>& call_status;
    const pelk_ui::widget::video_player::VideoPlayer& video_player;
    // Where the host placed the call's own surface (empty in the window).
    const pelk_ui::Rect& surface_anchor;
    // Of sync: how the app runs and what the last read was made from.
    bool normal_running = false;
    const std::optional<ReloadKey>& last_reload;
    const MessageListChanges& message_changes;
    const doc::MessageCache& message_cache;
    // The decoded pictures the painters ask for; asking queues a decode, which is the one
    // thing painting may start. Null before the first sync made it.
    pelk_ui::image_store::ImageStore* image_store = nullptr;

    // --- Lookups over the lists as last read (app/state/app_view.cpp) ---
    std::optional<doc::Person> find_person(std::string_view id) const;
    std::optional<doc::Channel> find_channel(std::string_view id) const;
    std::optional<doc::Message> find_message(std::string_view id) const;
    // find_message without the copy and, once the lists come from a reload, without the walk:
    // each frame describes its reaction chips, and a channel may hold 100,000 messages.
    const doc::Message* message_with_id(std::string_view id) const;
    // The places in the messages list of the replies to a message, in list order, through the
    // same index: the thread pane asks every frame.
    std::vector<std::size_t> reply_places(std::string_view id) const;
    // The index brought up to date with the lists, or null for lists set by hand.
    const MessageIndex* current_message_index() const;
    std::optional<doc::Category> find_category(std::string_view id) const;
    const doc::Workspace* workspace_with_id(std::string_view id) const;
    std::vector<doc::VoiceMember> voice_members_of(std::string_view channel) const;
    bool is_self(std::string_view id) const;
    std::string display_name(std::string_view id) const;
    std::string author_label(std::string_view id) const;
    std::vector<doc::Channel> current_workspace_channels() const;

    // --- The local user's rights and people (app/state/app_view.cpp) ---
    bool can_write() const;
    // is_image_source_reference, and the permission to read.
    bool can_view_image_source(std::string_view reference) const;
    pelk_ui::presence::Rgb user_color(std::string_view id) const;
    bool has_other_people() const;

    // --- The current call's participants (app/state/call_tiles.cpp) ---
    // The local user first, then the other members in the document's order.
    std::vector<CallTile> call_tiles() const;
    // Whoever shares a screen, the local user first.
    std::optional<std::string> featured_participant() const;
};

}  // namespace app
