#pragma once
// The chat's root widget and the owner of everything the chat keeps while it runs: the text
// inputs, the call and its media, the permission context, the image store, the runtime links,
// the lists read from the workspace document, the selection, the view state and the hit
// regions of the last frame. Every operation runs on the runtime's UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/attachments/attachment_jobs.hpp"
#include "app/calls/media_retry.hpp"
#include "app/calls/screen_opening.hpp"
#include "app/calls/video_decoding.hpp"
#include "app/runtime/agent_socket.hpp"
#include "app/runtime/runtime_outbox.hpp"
#include "app/search/search_index.hpp"
#include "app/state/call_state.hpp"
#include "app/state/list_changes.hpp"
#include "app/state/menu.hpp"
#include "app/state/pane_toggle.hpp"
#include "app/state/ui_target.hpp"
#include "audio/call_tones.hpp"
#include "audio/capture.hpp"
#include "audio/launch_strings.hpp"
#include "audio/playback.hpp"
#include "base/bounded_queue.hpp"
#include "doc/identity.hpp"
#include "doc/local_drafts.hpp"
#include "doc/message_cache.hpp"
#include "doc/records.hpp"
#include "media/media_frame.hpp"
#include "media/media_transport.hpp"
#include "model/chat_action.hpp"
#include "model/chat_call_continuation.hpp"
#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/session.hpp"
#include "pelk_ui/action_host.hpp"
#include "pelk_ui/capture.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/permissions.hpp"
#include "pelk_ui/presence.hpp"
#include "pelk_ui/transition.hpp"
#include "pelk_ui/wake.hpp"
#include "pelk_ui/widget.hpp"
#include "pelk_ui/widget/text_input.hpp"
#include "pelk_ui/widget/tooltip.hpp"
#include "pelk_ui/widget/video_player.hpp"
#include "render_call/call_metrics.hpp"

namespace actions {
struct KnownPerson;
}

namespace views {
struct ConversationCache;
}

namespace app {

struct MessageIndex;
struct CallLayout;
struct CallTile;
struct ResourceSnapshot;
class ChatSearchProvider;

using pelk_ui::widget::text_input::TextInput;

// The press-and-swipe gesture on a channel row. It acts on the channel it started on, whatever
// row sits at its old position when it ends.
struct ChannelSwipe {
    bool active = false;
    pelk_ui::Point start;
    pelk_ui::Point current;
    std::string channel;  // the pressed row's channel
    bool swipeable =
        false;  // the row is in the current workspace's list (the only ones that swipe)
    // Into current_workspace_channels(); past its end for a row that does not swipe.
    std::size_t index = static_cast<std::size_t>(-1);
    bool operator==(const ChannelSwipe&) const = default;
};

// The main composer's draft as the last frame measured it, for the composer's height.
struct DraftMeasure {
    std::string text;
    double width = -1;
    std::uint64_t text_generation = 0;
    double height = 0;
    bool operator==(const DraftMeasure&) const = default;
};

// What the last read of the document was made from; an equal key means an equal read.
struct ReloadKey {
    std::uint64_t instance = 0;  // crdt::Document::instance
    std::uint64_t revision = 0;  // crdt::Document::revision
    std::string current_workspace;
    std::string context_workspace;
    std::string current_channel;
    doc::LocalIdentity identity;
    std::vector<std::string> former_self_ids;
    bool operator==(const ReloadKey&) const = default;
};

// Which object holds one root part of the document, and when anything in it last changed.
struct SectionStamp {
    std::optional<crdt::ObjId> object;
    std::uint64_t changed = 0;
    bool operator==(const SectionStamp&) const = default;
};

// One known person as mention extraction and the resource tree see them.
struct KnownPeopleRow {
    std::string id;
    std::string name;
    bool agent = false;
    bool operator==(const KnownPeopleRow&) const = default;
};

// "Message #{}" etc. fill in, and the fixed time of a clock that reads before the epoch.
inline constexpr std::int64_t kFallbackNowSecs = 1782477600;

// Whole seconds since the Unix epoch; 1782477600 when the clock reads before it (app/sync.cpp).
std::int64_t now_secs();
// Hands one event to a text input with a scratch layout; false when none could be made
// (app/sync.cpp).
bool route_text_input_event(TextInput& input, const pelk_ui::input::InputEvent& event,
                            const pelk_ui::input::Modifiers& modifiers, double scale = 1.0);
// A message input: 15 px, message input, submit on Enter, clipboard (app/services.cpp).
TextInput new_text_input();

// Channel predicates for the sidebar's lists (app/lookups.cpp).
bool in_workspace(const doc::Channel& channel, std::string_view workspace);
bool in_current_workspace(const doc::Channel& channel, std::string_view current_workspace);
bool in_current_workspace(const doc::Category& category, std::string_view current_workspace);
bool in_current_workspace_unarchived(const doc::Channel& channel,
                                     std::string_view current_workspace);
bool in_current_workspace_category(const doc::Channel& channel, std::string_view current_workspace,
                                   std::string_view category);
bool in_workspace_voice(const doc::Channel& channel, std::string_view workspace);
bool in_workspace_text_unarchived(const doc::Channel& channel, std::string_view workspace);
// The first text (voice) channel of the list.
std::optional<doc::Channel> next_text_channel(const std::vector<doc::Channel>& channels);
std::optional<doc::Channel> next_voice_channel(const std::vector<doc::Channel>& channels);
std::uint32_t total_unread(const std::vector<doc::Channel>& channels);

class ChatApp final : public pelk_ui::widget::Widget,
                      public pelk_ui::widget::RuntimeMessageHooks,
                      public pelk_ui::widget::ContinuationHooks,
                      public pelk_ui::widget::FloatingSurfaceHost {
  public:
    // --- Construction (app/chat_app.cpp) ---
    // Every member at its initial value: workspace "ws_acme", channel "c_crit", thread
    // "m_concept", the default identity and the loopback media transport.
    static std::unique_ptr<ChatApp> new_default();
    // Normal running: the local identity, the real transport, an empty selection and the
    // agents' socket of the data directory. Read-only, it creates and changes no file of the
    // data directory: drafts are read, and search uses the stored catalogue only while it
    // holds the document's state, else one of its own in memory.
    static std::unique_ptr<ChatApp> new_normal(bool read_only = false);
    static std::unique_ptr<ChatApp> new_for_screenshot();
    ChatApp();
    ~ChatApp() override;
    ChatApp(const ChatApp&) = delete;
    ChatApp& operator=(const ChatApp&) = delete;

    // --- Widget operations, in interface order (app/chat_app.cpp unless named) ---
    std::string_view type_name() const override { return "chat::app::ChatApp"; }
    pelk_ui::widget::RuntimeMessageHooks* as_runtime_message_hooks() override { return this; }
    const pelk_ui::widget::FloatingSurfaceHost* as_floating_surface_host() const override {
        return this;
    }
    pelk_ui::widget::FloatingSurfaceHost* as_floating_surface_host() override { return this; }
    void sync(crdt::Document& doc) override;  // app/sync.cpp
    const pelk_ui::widget::ContinuationHooks* as_continuation_hooks() const override {
        return this;
    }
    pelk_ui::widget::ContinuationHooks* as_continuation_hooks() override { return this; }
    pelk_ui::layout::NodeId build_layout(pelk_ui::layout::LayoutTree& tree) override;
    void apply_layout(const pelk_ui::layout::LayoutTree& tree, pelk_ui::layout::NodeId node,
                      double x, double y) override;
    void draw(pelk_ui::widget::PaintContext& context) override;  // views/frame.cpp
    bool handle_event(const pelk_ui::input::InputEvent& event,
                      const pelk_ui::input::Modifiers& modifiers,
                      pelk_ui::widget::EventContext& context) override;  // app/input/input.cpp
    std::vector<std::string> operation_namespaces() const override { return {"chat.operation"}; }
    std::string_view widget_name() const override { return "ChatApp"; }
    pelk_ui::Rect bounds() const override { return app_rect; }
    bool context_menu_open() const override;
    std::optional<pelk_ui::a11y::AccessNode> accessibility()
        const override;  // app/runtime/accessibility.cpp
    std::optional<pelk_ui::Rect> synthetic_accessibility_rect(
        std::span<const std::uint32_t> path) const override;  // app/runtime/accessibility.cpp
    bool focus_synthetic_accessibility(
        std::span<const std::uint32_t> path) override;  // app/runtime/accessibility.cpp
    bool perform_semantic_action(std::string_view control_id,
                                 const pelk_ui::a11y::SemanticAction& action,
                                 crdt::Document& doc) override;  // app/runtime/accessibility.cpp
    std::vector<pelk_actions::resource::Resource> action_resources(
        crdt::Document& doc) override;  // app/runtime/resources.cpp
    std::optional<pelk_actions::resource::Resource> action_resource(
        crdt::Document& doc,
        std::string_view address) override;  // app/runtime/resources.cpp
    std::optional<std::vector<crdt::ChangeHash>> take_action_host_field() override;
    pelk_ui::widget::OperationOutcome execute_operation(
        pelk_actions::resource::OperationKind kind, const pelk_actions::EncodedAction& operation,
        crdt::Document& doc) override;  // app/commands/operations.cpp
    bool is_dragging() const override { return call_state.placement.is_dragging(); }
    bool needs_animation_frame() const override;
    std::optional<pelk_ui::widget::Instant> next_timer(pelk_ui::widget::Instant now) const override;
    std::optional<pelk_ui::Rect> context_menu_rect() const override;
    bool take_state_changed() override { return std::exchange(state_changed, false); }
    bool in_call() const override { return call_state.in_call; }
    // Sends the agents' replies that waited for the save (or tells them it failed).
    void document_saved(
        const pelk_ui::widget::SaveReport& report) override;  // app/runtime/agent_request.cpp
    bool awaits_save() const override { return !agent_replies_after_save.empty(); }
    void paint(pelk_ui::widget::PaintContext& context,
               const pelk_ui::permissions::PermissionContext& permissions,
               const pelk_ui::presence::PresenceCtx& presence) override;
    // The three operations the runtime asks that the chat answers true.
    bool flag_true() const { return true; }

    // --- Search (app/search/search.cpp) ---
    std::vector<std::shared_ptr<pelk_ui::search::SearchProvider>> search_providers()
        const override;
    // Every list the catalogue is kept from, as the last read left them (app/sync.cpp).
    ChatSearchIndex::Lists search_lists() const;

    // --- Continuation hooks and runtime messages (app/runtime/continuity.cpp) ---
    std::optional<pelk_ui::widget::ContinuationPayload> export_continuation() const override;
    bool import_continuation(const pelk_ui::widget::ContinuationPayload& payload,
                             crdt::Document& doc) override;
    std::optional<model::ChatCallContinuation> call_continuation() const;
    std::vector<RuntimeRequest> drain_outgoing() override;
    void handle_incoming(const pelk_ui::continuity::RuntimeMessage& message) override;
    void end_call_continuation(const std::string& target);
    // Leaves, in the document, every call the local user is still listed in while this app
    // object is in none (a process that was killed in a call never wrote its leave).
    void leave_stale_calls(crdt::Document& doc);

    // --- Floating surface host (app/calls/floating_call.cpp) ---
    std::optional<pelk_ui::widget::SurfaceRequest> take_surface_request() override;
    void draw_surface(pelk_ui::widget::PaintContext& context) override;
    std::vector<pelk_ui::widget::SurfaceEntry> surfaces() const override;
    std::optional<std::string> surface_id() const override;
    void set_anchor_rect(const pelk_ui::Rect& rect) override { surface_anchor = rect; }
    void handle_surface_message(const pelk_ui::widget::SurfaceMessage& message) override;
    std::optional<pelk_ui::widget::SurfaceRequest> floating_call_spec(
        const pelk_ui::Rect& anchor, const pelk_ui::Rect& surface) const;
    pelk_ui::Rect call_surface_rect() const;
    pelk_ui::Rect call_surface_frame() const;
    pelk_ui::Rect call_anchor_rect() const;
    double call_roster_height() const;
    // In a call, not expanded, and detached to the desktop or on its way there: the host
    // shows the overlay on a surface of its own.
    bool call_on_desktop() const;

    // --- Sync and reload (app/sync.cpp) ---
    void reload_from_doc(crdt::Document& doc);
    // The lists themselves, read again where the document changed.
    void read_lists(crdt::Document& doc);
    // Forgets the last read, so the next reload reads everything again.
    void invalidate_lists();
    // The messages of every channel in ChatApp.channels, channel after channel in list order.
    std::vector<doc::Message> all_messages() const;
    void mark_current_channel_read(crdt::Document& doc);

    // --- Action dispatch (app/dispatch_action.cpp) ---
    void dispatch_action(crdt::Document& doc, const model::ChatAction& action);
    // The same road for an action from outside the app object, with its origin in the context.
    pelk_actions::Result<void> dispatch_action_from(crdt::Document& doc,
                                                    const model::ChatAction& action,
                                                    std::string_view origin);

    // --- Lookups over the lists (app/lookups.cpp) ---
    std::optional<doc::Person> find_person(std::string_view id) const;
    std::optional<doc::Channel> find_channel(std::string_view id) const;
    std::optional<doc::Message> find_message(std::string_view id) const;
    // find_message without the copy and, once the lists come from a reload, without the walk:
    // each frame describes its reaction chips, and a channel may hold 100,000 messages.
    const doc::Message* message_with_id(std::string_view id) const;
    std::optional<doc::Category> find_category(std::string_view id) const;
    const doc::Workspace* workspace_with_id(std::string_view id) const;
    std::vector<doc::VoiceMember> voice_members_of(std::string_view channel) const;
    bool is_self(std::string_view id) const;
    std::string display_name(std::string_view id) const;
    std::string author_label(std::string_view id) const;
    std::vector<doc::Channel> current_workspace_channels() const;

    // --- App-object services of the composer and panes (app/services.cpp) ---
    bool can_write() const;
    std::optional<std::string> thread_draft_key() const;
    void sync_input_focus();
    pelk_ui::presence::Rgb user_color(std::string_view id) const;
    bool has_other_people() const;
    std::vector<KnownPeopleRow> known_people() const;
    std::vector<actions::KnownPerson> known_people_for_mentions() const;
    ResourceSnapshot resource_snapshot() const;  // app/runtime/resource_snapshot.cpp
    void apply_presence(const pelk_ui::presence::PresenceCtx& presence);

    // --- Targets and hit regions (app/input/targets.cpp) ---
    std::optional<UiTarget> hit_test(double x, double y) const;
    std::vector<SemanticTarget> semantic_targets() const;        // app/input/semantic_targets.cpp
    void activate_target(UiTarget target, crdt::Document& doc);  // app/activate_target.cpp

    // --- Composer, message and thread commands (app/commands/commands.cpp) ---
    bool composer_event(const pelk_ui::input::InputEvent& event,
                        const pelk_ui::input::Modifiers& modifiers, crdt::Document& doc);
    void send_from_composer(crdt::Document& doc);
    std::string current_draft_key() const;
    void start_edit(std::string_view message_id);
    void commit_edit(crdt::Document& doc);
    void cancel_edit();
    bool edit_input_event(const pelk_ui::input::InputEvent& event,
                          const pelk_ui::input::Modifiers& modifiers, crdt::Document& doc);
    void insert_emoji(crdt::Document& doc, std::string_view emoji);
    model::ChatAction reaction_toggle_action(std::string_view message_id,
                                             std::string_view emoji) const;

    // --- Channel and category commands (app/commands/channel_commands.cpp) ---
    void begin_rename(MenuSubject subject);
    bool commit_rename(const pelk_ui::input::InputEvent& event,
                       const pelk_ui::input::Modifiers& modifiers, crdt::Document& doc);
    void channel_command(std::string_view channel_id, MenuItemKind kind, crdt::Document& doc);
    // Escape in the rename field: closes it without a change.
    void cancel_rename();
    // Creates the item (a new id, after the last of its workspace and category) and opens the
    // rename field on it. Callers check can_write, as for every command here.
    void create_channel_and_rename(std::string_view workspace, std::string_view category,
                                   std::string_view name, model::ChannelKind kind,
                                   crdt::Document& doc);
    void create_category_and_rename(std::string_view workspace, crdt::Document& doc);
    // The category menu's items: Rename, Delete, New text / voice channel, Collapse / expand.
    void category_command(std::string_view category_id, MenuItemKind kind, crdt::Document& doc);
    // Collapsed becomes the opposite of the listed flag (true when the list lacks the category).
    void toggle_category_collapsed(std::string_view category_id, crdt::Document& doc);

    // --- Deletes, asked before they run (app/commands/deletes.cpp) ---
    // Asks "Delete …?" in the window; nothing is deleted until the user confirms.
    void ask_delete(MenuSubject subject);
    // The answer Delete: runs the asked delete when writing is still allowed.
    void confirm_delete(crdt::Document& doc);

    // --- Context menu (app/input/context_menu.cpp) ---
    void run_context_menu_item(const MenuSubject& subject, MenuItemKind kind, crdt::Document& doc);

    // --- Attachments (app/attachments/attachments.cpp) ---
    bool start_attachment_import(std::string_view channel, const std::filesystem::path& path);

    // --- Window geometry (views/pane_geometry.cpp), from the app rectangle and the toggles ---
    double sidebar_left() const;
    double conversation_left() const;
    double conversation_right() const;
    pelk_ui::Rect header_rect() const;
    pelk_ui::Rect composer_rect() const;
    pelk_ui::Rect details_rect() const;

    // --- Calls (app/calls/calls.cpp) ---
    void join_voice_channel(std::string_view channel, crdt::Document& doc);
    void after_join(crdt::Document& doc);
    void send_call_state(crdt::Document& doc);
    void send_screen_share(crdt::Document& doc);

    // --- Media pump (app/calls/media_pump.cpp) ---
    bool send_media_frame(const std::string& sender, media::MediaKind kind,
                          media::MediaTimestamp timestamp, std::vector<std::uint8_t> payload);
    // The last step of sync: in a call, moves its media; outside one, releases every resource.
    void pump_media(crdt::Document& doc);
    void release_media();
    // Drains the transport's incoming queue and drops what was in it.
    void discard_incoming_media();
    void receive_media(crdt::Document& doc, std::chrono::steady_clock::time_point now);
    void play_audio(const media::MediaFrame& frame, std::chrono::steady_clock::time_point now);
    void note_pipeline_ran(PipelineRetry& retry, std::chrono::steady_clock::time_point now);

    // --- Screen sharing (app/calls/screen_share.cpp) ---
    // The portal's grant is a node with the PipeWire remote it lives on, so starting takes the
    // grant; the capture opens on a thread of its own and the share is on (the flag set and
    // announced) only once it opened and its sender was made (poll_screen_share finishes it).
    bool request_screen_share(std::optional<std::string> target);
    void poll_screen_share();
    void start_screen_share(pelk_ui::capture::CaptureGrant grant, std::uint32_t width,
                            std::uint32_t height, std::optional<std::string> target);
    void finish_screen_share(std::optional<audio::VideoCapture> capture);
    void stop_screen_share();

    // --- Call layout and tiles (render_call/call_layout.cpp) ---
    pelk_ui::Rect call_stage_rect() const;
    CallLayout call_layout() const;
    pelk_ui::Rect expanded_call_rect() const;
    std::vector<CallTile> call_tiles() const;
    std::optional<std::string> featured_participant() const;

    // ===== Members =====

    // Text inputs.
    TextInput composer;
    TextInput thread_composer;
    TextInput edit_input;
    TextInput rename_input;

    // Selection.
    std::string current_workspace = "ws_acme";
    std::string context_workspace = "ws_acme";
    std::string current_channel = "c_crit";
    std::optional<std::string> thread_parent = std::string("m_concept");

    // Lists read from the document.
    std::vector<doc::Workspace> workspaces;
    std::vector<doc::Channel> channels;
    std::vector<doc::Category> categories;
    std::vector<doc::Person> people;
    std::vector<doc::Message> messages;
    std::vector<doc::Person> users;
    std::unordered_map<std::string, std::vector<doc::VoiceMember>> voice_members;
    // The composers' texts, read from `drafts` by each reload.
    std::string channel_draft;
    std::string thread_draft;
    // Unsent text stays on this device: it is never written into the shared document.
    doc::LocalDrafts drafts;

    // View state.
    bool inbox_mode = false;
    bool thread_composer_focused = false;
    bool stick_to_latest = true;
    double conversation_scroll = 0;
    double conversation_content_height = 0;
    bool reveal_pending = false;
    // Row heights and offsets of the conversation, kept between frames (views/conversation.cpp).
    std::shared_ptr<views::ConversationCache> conversation_cache;
    // The messages' ids by place, kept until the lists are read again (app/lookups.cpp).
    mutable std::shared_ptr<MessageIndex> message_index;
    pelk_ui::Point picker_anchor;
    pelk_ui::Point history_anchor;
    bool reaction_picker_open = false;
    bool attachment_panel_open = false;
    std::optional<std::string> reaction_picker_for;
    std::optional<std::string> edit_history_for;
    std::optional<std::string> editing;
    std::optional<std::string> revealed_message;
    std::optional<std::string> focused_person;
    std::optional<MenuSubject> renaming;
    std::optional<OpenContextMenu> context_menu;
    // Set by a delete from a menu or a swipe, cleared by the question's answer
    // (app/commands/deletes.cpp).
    std::optional<PendingDelete> pending_delete;
    // The sidebar's Archived group is open; a view state of this window, never stored.
    bool archived_expanded = false;
    pelk_ui::widget::tooltip::TooltipHost tooltip;
    PaneToggle navigation_toggle = PaneToggle::open();
    PaneToggle details_toggle = PaneToggle::closed();
    bool narrow_navigation = false;
    bool narrow_details = false;
    bool panes_animating = false;
    float scale = 1.0f;
    pelk_ui::Rect app_rect;
    std::vector<HitRegion> hit_regions;
    std::optional<std::size_t> keyboard_focus;
    pelk_ui::Point pointer_position;
    ChannelSwipe channel_swipe;
    std::optional<UiTarget> hovered_call_control;
    std::optional<CallMetrics> call_metrics;
    // The roster's open and close motion; made at its target by the first frame in a call.
    std::optional<pelk_ui::transition::Transition> roster_motion;
    DraftMeasure draft_measure;  // measured by each frame, read by composer_rect()
    std::optional<pelk_ui::layout::NodeId> root_node;
    std::optional<pelk_ui::layout::NodeId> video_node;

    // Permissions, images, identity.
    pelk_ui::permissions::PermissionContext permissions =
        pelk_ui::permissions::PermissionContext::permissive();
    std::unique_ptr<pelk_ui::image_store::ImageStore> image_store;
    // The blob store's count of stored blobs when sync last looked (pictures found missing are
    // asked for again when it grows).
    std::uint64_t blobs_stored_seen = 0;
    doc::LocalIdentity identity = doc::default_local_person();
    std::vector<std::string> former_self_ids;
    std::unordered_map<std::string, std::string> presence_names;
    std::unordered_map<std::string, pelk_ui::presence::Rgb> presence_colors;

    // Runtime links.
    pelk_ui::action_host::ActionHost action_host;
    RuntimeOutbox runtime_outbox;
    std::optional<model::ChatCallContinuation> pending_continuation;
    std::optional<std::string> remote_leave;
    bool announcement_sent = false;
    bool offer_accepted = false;
    bool confirmation_due = false;
    // The channel of a handed-over call ended with the runtime, whose leave the next sync
    // writes into the document.
    std::optional<std::string> ended_call_channel;
    bool stale_calls_left = false;  // once per app object, at the first sync of a normal start

    // Attachments.
    base::BoundedQueue<ImportReply> import_channel{kJobChannelCapacity,
                                                   pelk_ui::wake::request_wake};
    base::BoundedQueue<PickerReply> picker_channel{kJobChannelCapacity,
                                                   pelk_ui::wake::request_wake};
    std::optional<std::uint64_t> pending_listing;
    std::vector<FolderEntry> attachment_listing;
    std::optional<PendingImport> pending_import;
    std::uint64_t import_request_counter = 0;
    std::uint64_t picker_request_counter = 0;
    std::optional<std::string> status_line;

    // Calls and media.
    CallState call_state;
    audio::CallTones call_tones;
    std::unique_ptr<media::MediaTransport> media_transport;
    pelk_ui::widget::video_player::VideoPlayer video_player;
    std::optional<audio::MicCapture> mic_capture;
    std::map<std::string, audio::OpusPlayback> playbacks;  // one per remote sender
    std::optional<audio::VideoCapture> camera_capture;
    std::optional<pelk_callstream::encoder::H264Encoder> camera_encoder;
    std::optional<audio::VideoCapture> screen_capture;
    std::optional<pelk_callstream::session::VideoStreamSender> screen_sender;
    std::map<std::string, pelk_ui::surface::ImageHandle> camera_frames;
    std::map<std::string, pelk_ui::surface::ImageHandle> screen_frames;
    // One decoding thread per sender and kind; each hands its newest picture back into the
    // image maps above at the next pump step.
    std::map<std::string, std::unique_ptr<VideoDecodeWorker>> camera_workers;
    std::map<std::string, std::unique_ptr<VideoDecodeWorker>> screen_workers;
    std::map<std::pair<std::string, media::MediaKind>, std::uint64_t> last_sequence;
    std::uint64_t media_sequence = 0;
    std::optional<std::string> call_status;
    // The pipelines the pump opens (tests put test sources and app sinks here), how a failed
    // one is reopened, and the clock and wake the pump and its workers use.
    audio::DeviceLaunches media_devices = audio::DeviceLaunches::desktop();
    PipelineRetry mic_retry;
    PipelineRetry camera_retry;
    PipelineRetry playback_retry;
    std::function<std::chrono::steady_clock::time_point()> media_clock =
        std::chrono::steady_clock::now;
    std::function<void()> media_wake = pelk_ui::wake::request_wake;
    // Received pictures dropped for announcing a size over their kind's limit.
    std::uint64_t oversized_pictures = 0;

    // Screen sharing and the floating surface. The request is pending until the portal
    // answers; the opening runs until its capture opened; the grant keeps the portal's
    // session (and so the stream) open while sharing.
    std::unique_ptr<pelk_ui::capture::CaptureRequest> capture_request;
    std::optional<std::string> capture_target;
    std::unique_ptr<ScreenOpening> screen_opening;
    std::optional<pelk_ui::capture::CaptureGrant> screen_grant;
    std::optional<pelk_ui::widget::SurfaceRequest> surface_request;
    // Where draw_surface's regions begin in hit_regions: each frame's draw sets it, and every
    // draw_surface replaces what the one before it appended.
    std::optional<std::size_t> surface_regions_start;
    pelk_ui::Rect surface_anchor;
    bool share_changed = false;
    bool state_changed = false;

    // Document upkeep flags.
    bool normal_running = false;
    bool starter_seed = false;
    bool demo_attachments_migrated = false;
    bool shared_drafts_moved = false;

    // Only the screenshot scene "composer" sets it; every reload puts it into the composer.
    std::optional<std::string> screenshot_composer_text;

    // Agents' requests from the local socket (normal running only), the replies that go out
    // once the document is saved, and why the last save failed (agents' changes are refused
    // until a save works again).
    std::unique_ptr<AgentSocket> agent_socket;
    std::vector<std::pair<AgentRequest, std::string>> agent_replies_after_save;
    std::optional<std::string> save_failure;

    // What the last read was made from (reload_from_doc skips an identical one), and the
    // stamps of the document's parts it read, so that a change elsewhere (a draft) reads nothing.
    std::optional<ReloadKey> last_reload;
    std::vector<SectionStamp> last_sections;
    // Every channel's messages as last read; the open channel's are lent out as
    // ChatApp.messages (sync sets both, the views read them).
    doc::MessageCache message_cache;
    std::string messages_channel;  // the channel whose messages ChatApp.messages holds
    MessageListChanges message_changes;
    // The search catalogue and what it still has to be told: noted by every read of the
    // lists, handed over at the end of sync.
    ChatSearchIndex search_index;
};

}  // namespace app
