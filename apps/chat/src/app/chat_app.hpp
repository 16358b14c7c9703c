#pragma once
// The chat's root widget and the owner of everything the chat keeps while it runs, held as one
// plain record per concern (the members at the end). Its functions live beside their concern:
// app/ holds the object itself, its sync, the frame's draw and the lookups (which forward to
// the read model); app/state/ the records and the read model the painters see (app_view.hpp);
// app/input/ events, targets and the context menu; app/commands/ what a command does to the
// document; app/calls/ the call and its media; app/attachments/ the attachment panel and
// imports; app/runtime/ the runtime's hooks, the agents' socket, pairing, continuity and the
// accessibility bridge; app/scenes/ the screenshot scenes; app/search/ the search provider;
// views/ and render_call/ the painters, libraries of their own that never see this header.
// Every operation runs on the runtime's UI thread.

#ifdef PELK_CHAT_PAINTERS
#error "painters read the app through app::AppView (app/state/app_view.hpp), not the app object"
#endif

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

#include "app/calls/call_media.hpp"
#include "app/calls/media_retry.hpp"
#include "app/calls/screen_opening.hpp"
#include "app/calls/video_decoding.hpp"
#include "app/runtime/agent_socket.hpp"
#include "app/runtime/runtime_links.hpp"
#include "app/runtime/runtime_outbox.hpp"
#include "app/search/search_index.hpp"
#include "app/state/app_view.hpp"
#include "app/state/attachment_files.hpp"
#include "app/state/attachment_jobs.hpp"
#include "app/state/attachment_state.hpp"
#include "app/state/call_state.hpp"
#include "app/state/call_tile.hpp"
#include "app/state/channel_filters.hpp"
#include "app/state/clock.hpp"
#include "app/state/composer_state.hpp"
#include "app/state/document_lists.hpp"
#include "app/state/frame_state.hpp"
#include "app/state/list_changes.hpp"
#include "app/state/local_user.hpp"
#include "app/state/menu.hpp"
#include "app/state/overlays.hpp"
#include "app/state/pane_toggle.hpp"
#include "app/state/selection.hpp"
#include "app/state/ui_target.hpp"
#include "app/state/view_state.hpp"
#include "app/sync_state.hpp"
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
struct ConversationScroll;
}  // namespace views

namespace app {

struct CallLayout;
struct ResourceSnapshot;
class ChatSearchProvider;

using pelk_ui::widget::text_input::TextInput;

// One known person as mention extraction and the resource tree see them.
struct KnownPeopleRow {
    std::string id;
    std::string name;
    bool agent = false;
    bool operator==(const KnownPeopleRow&) const = default;
};

// Messages of a long channel the first frame shows before its whole history is read.
inline constexpr std::size_t kFirstFrameMessages = 400;

// Hands one event to a text input with a scratch layout; false when none could be made
// (app/sync.cpp).
bool route_text_input_event(TextInput& input, const pelk_ui::input::InputEvent& event,
                            const pelk_ui::input::Modifiers& modifiers, double scale = 1.0);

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
    void draw(pelk_ui::widget::PaintContext& context) override;  // app/draw.cpp
    // Keeps where the conversation's painter settled, for the events and the next frame
    // (app/draw.cpp).
    void apply_conversation_scroll(const views::ConversationScroll& found);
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
    std::vector<std::shared_ptr<pelk_ui::search::SearchProvider>> search_providers() const override;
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
    // The floating call's geometry (app/read_model.cpp, from render_call/call_layout.cpp).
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
    // This or another long channel waits for the next frame's read.
    bool lists_partial() const { return messages_partial || message_cache.incomplete(); }
    // Forgets the last read, so the next reload reads everything again.
    void invalidate_lists();
    // The messages of every channel in ChatApp.channels, channel after channel in list order.
    std::vector<doc::Message> all_messages() const;
    void mark_current_channel_read(crdt::Document& doc);

    // --- Action dispatch (app/commands/dispatch_action.cpp) ---
    void dispatch_action(crdt::Document& doc, const model::ChatAction& action);
    // The same road for an action from outside the app object, with its origin in the context.
    pelk_actions::Result<void> dispatch_action_from(crdt::Document& doc,
                                                    const model::ChatAction& action,
                                                    std::string_view origin);

    // --- The read model and the lookups over the lists (app/read_model.cpp) ---
    // What the painters read: const references to the records as they are now. The lookups
    // below answer through it (app/state/app_view.cpp).
    AppView read_model() const;
    // A painter is handed the app object itself where it takes the read model.
    operator AppView() const { return read_model(); }  // NOLINT(google-explicit-constructor)
    std::optional<doc::Person> find_person(std::string_view id) const;
    std::optional<doc::Channel> find_channel(std::string_view id) const;
    std::optional<doc::Message> find_message(std::string_view id) const;
    // find_message without the copy and, once the lists come from a reload, without the walk:
    // each frame describes its reaction chips, and a channel may hold 100,000 messages.
    const doc::Message* message_with_id(std::string_view id) const;
    // The places in ChatApp.messages of the replies to a message, in list order, through the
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

    // --- App-object services of the composer and panes (app/services.cpp) ---
    bool can_write() const;  // app/read_model.cpp
    std::optional<std::string> thread_draft_key() const;
    void sync_input_focus();
    pelk_ui::presence::Rgb user_color(std::string_view id) const;  // app/read_model.cpp
    bool has_other_people() const;                                 // app/read_model.cpp
    std::vector<KnownPeopleRow> known_people() const;
    std::vector<actions::KnownPerson> known_people_for_mentions() const;
    ResourceSnapshot resource_snapshot() const;  // app/runtime/resource_snapshot.cpp
    void apply_presence(const pelk_ui::presence::PresenceCtx& presence);

    // --- Targets and hit regions (app/input/targets.cpp) ---
    std::optional<UiTarget> hit_test(double x, double y) const;
    std::vector<SemanticTarget> semantic_targets() const;        // app/input/semantic_targets.cpp
    void activate_target(UiTarget target, crdt::Document& doc);  // app/input/activate_target.cpp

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

    // --- Window geometry (app/read_model.cpp, from views/pane_geometry.cpp) ---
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

    // --- Call layout and tiles (app/read_model.cpp, from render_call/call_layout.cpp) ---
    pelk_ui::Rect call_stage_rect() const;
    CallLayout call_layout() const;
    pelk_ui::Rect expanded_call_rect() const;
    std::vector<CallTile> call_tiles() const;
    std::optional<std::string> featured_participant() const;

    // ===== State, one record per concern =====
    // Each record's comment says which phase sets its fields and who reads them.
    Selection selection;        // app/state/selection.hpp
    DocumentLists lists;        // app/state/document_lists.hpp
    ComposerState composing;    // app/state/composer_state.hpp
    ViewState view;             // app/state/view_state.hpp
    FrameState frame;           // app/state/frame_state.hpp
    Overlays overlays;          // app/state/overlays.hpp
    AttachmentState attaching;  // app/state/attachment_state.hpp
    CallMedia call_media;       // app/calls/call_media.hpp
    RuntimeLinks links;         // app/runtime/runtime_links.hpp
    LocalUser local;            // app/state/local_user.hpp
    SyncState upkeep;           // app/sync_state.hpp

    // ===== The records' fields by their own names =====
    // `app.current_channel` is `app.selection.current_channel`: every field stays reachable by
    // the name it had before the state was grouped, so callers need not know the record.
    // Selection
    std::string& current_workspace = selection.current_workspace;
    std::string& context_workspace = selection.context_workspace;
    std::string& current_channel = selection.current_channel;
    std::optional<std::string>& thread_parent = selection.thread_parent;
    // DocumentLists
    std::vector<doc::Workspace>& workspaces = lists.workspaces;
    std::vector<doc::Channel>& channels = lists.channels;
    std::vector<doc::Category>& categories = lists.categories;
    std::vector<doc::Person>& people = lists.people;
    std::vector<doc::Message>& messages = lists.messages;
    std::vector<doc::Person>& users = lists.users;
    std::unordered_map<std::string, std::vector<doc::VoiceMember>>& voice_members =
        lists.voice_members;
    std::shared_ptr<MessageIndex>& message_index = lists.message_index;
    // ComposerState
    TextInput& composer = composing.composer;
    TextInput& thread_composer = composing.thread_composer;
    TextInput& edit_input = composing.edit_input;
    TextInput& rename_input = composing.rename_input;
    std::string& channel_draft = composing.channel_draft;
    std::string& thread_draft = composing.thread_draft;
    doc::LocalDrafts& drafts = composing.drafts;
    bool& thread_composer_focused = composing.thread_composer_focused;
    std::optional<std::string>& editing = composing.editing;
    std::optional<MenuSubject>& renaming = composing.renaming;
    std::optional<std::string>& screenshot_composer_text = composing.screenshot_composer_text;
    // ViewState
    bool& inbox_mode = view.inbox_mode;
    bool& stick_to_latest = view.stick_to_latest;
    double& conversation_scroll = view.conversation_scroll;
    double& conversation_content_height = view.conversation_content_height;
    bool& reveal_pending = view.reveal_pending;
    std::optional<std::string>& revealed_message = view.revealed_message;
    std::optional<std::string>& focused_person = view.focused_person;
    std::shared_ptr<views::ConversationCache>& conversation_cache = view.conversation_cache;
    bool& archived_expanded = view.archived_expanded;
    PaneToggle& navigation_toggle = view.navigation_toggle;
    PaneToggle& details_toggle = view.details_toggle;
    std::optional<std::size_t>& keyboard_focus = view.keyboard_focus;
    pelk_ui::Point& pointer_position = view.pointer_position;
    ChannelSwipe& channel_swipe = view.channel_swipe;
    std::optional<UiTarget>& hovered_call_control = view.hovered_call_control;
    // FrameState
    float& scale = frame.scale;
    pelk_ui::Rect& app_rect = frame.app_rect;
    bool& narrow_navigation = frame.narrow_navigation;
    bool& narrow_details = frame.narrow_details;
    bool& panes_animating = frame.panes_animating;
    std::vector<HitRegion>& hit_regions = frame.hit_regions;
    std::optional<std::size_t>& surface_regions_start = frame.surface_regions_start;
    std::optional<CallMetrics>& call_metrics = frame.call_metrics;
    std::optional<pelk_ui::transition::Transition>& roster_motion = frame.roster_motion;
    DraftMeasure& draft_measure = frame.draft_measure;
    std::optional<pelk_ui::layout::NodeId>& root_node = frame.root_node;
    std::optional<pelk_ui::layout::NodeId>& video_node = frame.video_node;
    // Overlays
    pelk_ui::Point& picker_anchor = overlays.picker_anchor;
    pelk_ui::Point& history_anchor = overlays.history_anchor;
    bool& reaction_picker_open = overlays.reaction_picker_open;
    bool& attachment_panel_open = overlays.attachment_panel_open;
    std::optional<std::string>& reaction_picker_for = overlays.reaction_picker_for;
    std::optional<std::string>& edit_history_for = overlays.edit_history_for;
    std::optional<OpenContextMenu>& context_menu = overlays.context_menu;
    std::optional<PendingDelete>& pending_delete = overlays.pending_delete;
    pelk_ui::widget::tooltip::TooltipHost& tooltip = overlays.tooltip;
    // AttachmentState
    base::BoundedQueue<ImportReply>& import_channel = attaching.import_channel;
    base::BoundedQueue<PickerReply>& picker_channel = attaching.picker_channel;
    std::optional<std::uint64_t>& pending_listing = attaching.pending_listing;
    std::vector<FolderEntry>& attachment_listing = attaching.attachment_listing;
    std::optional<PendingImport>& pending_import = attaching.pending_import;
    std::uint64_t& import_request_counter = attaching.import_request_counter;
    std::uint64_t& picker_request_counter = attaching.picker_request_counter;
    std::optional<std::string>& status_line = attaching.status_line;
    // CallMedia
    CallState& call_state = call_media.call_state;
    audio::CallTones& call_tones = call_media.call_tones;
    std::unique_ptr<media::MediaTransport>& media_transport = call_media.media_transport;
    pelk_ui::widget::video_player::VideoPlayer& video_player = call_media.video_player;
    std::optional<audio::MicCapture>& mic_capture = call_media.mic_capture;
    std::map<std::string, audio::OpusPlayback>& playbacks = call_media.playbacks;
    std::optional<audio::VideoCapture>& camera_capture = call_media.camera_capture;
    std::optional<pelk_callstream::encoder::H264Encoder>& camera_encoder =
        call_media.camera_encoder;
    std::optional<audio::VideoCapture>& screen_capture = call_media.screen_capture;
    std::optional<pelk_callstream::session::VideoStreamSender>& screen_sender =
        call_media.screen_sender;
    std::map<std::string, pelk_ui::surface::ImageHandle>& camera_frames = call_media.camera_frames;
    std::map<std::string, pelk_ui::surface::ImageHandle>& screen_frames = call_media.screen_frames;
    std::map<std::string, std::unique_ptr<VideoDecodeWorker>>& camera_workers =
        call_media.camera_workers;
    std::map<std::string, std::unique_ptr<VideoDecodeWorker>>& screen_workers =
        call_media.screen_workers;
    std::map<std::pair<std::string, media::MediaKind>, std::uint64_t>& last_sequence =
        call_media.last_sequence;
    std::uint64_t& media_sequence = call_media.media_sequence;
    std::optional<std::string>& call_status = call_media.call_status;
    audio::DeviceLaunches& media_devices = call_media.media_devices;
    PipelineRetry& mic_retry = call_media.mic_retry;
    PipelineRetry& camera_retry = call_media.camera_retry;
    PipelineRetry& playback_retry = call_media.playback_retry;
    std::function<std::chrono::steady_clock::time_point()>& media_clock = call_media.media_clock;
    std::function<void()>& media_wake = call_media.media_wake;
    std::uint64_t& oversized_pictures = call_media.oversized_pictures;
    std::unique_ptr<pelk_ui::capture::CaptureRequest>& capture_request = call_media.capture_request;
    std::optional<std::string>& capture_target = call_media.capture_target;
    std::unique_ptr<ScreenOpening>& screen_opening = call_media.screen_opening;
    std::optional<pelk_ui::capture::CaptureGrant>& screen_grant = call_media.screen_grant;
    bool& share_changed = call_media.share_changed;
    // RuntimeLinks
    pelk_ui::action_host::ActionHost& action_host = links.action_host;
    RuntimeOutbox& runtime_outbox = links.runtime_outbox;
    std::optional<model::ChatCallContinuation>& pending_continuation = links.pending_continuation;
    std::optional<std::string>& remote_leave = links.remote_leave;
    bool& announcement_sent = links.announcement_sent;
    bool& offer_accepted = links.offer_accepted;
    bool& confirmation_due = links.confirmation_due;
    std::optional<std::string>& ended_call_channel = links.ended_call_channel;
    bool& stale_calls_left = links.stale_calls_left;
    std::optional<pelk_ui::widget::SurfaceRequest>& surface_request = links.surface_request;
    pelk_ui::Rect& surface_anchor = links.surface_anchor;
    std::unique_ptr<AgentSocket>& agent_socket = links.agent_socket;
    std::vector<std::pair<AgentRequest, std::string>>& agent_replies_after_save =
        links.agent_replies_after_save;
    std::optional<std::string>& save_failure = links.save_failure;
    bool& state_changed = links.state_changed;
    // LocalUser
    pelk_ui::permissions::PermissionContext& permissions = local.permissions;
    doc::LocalIdentity& identity = local.identity;
    std::vector<std::string>& former_self_ids = local.former_self_ids;
    std::unordered_map<std::string, std::string>& presence_names = local.presence_names;
    std::unordered_map<std::string, pelk_ui::presence::Rgb>& presence_colors =
        local.presence_colors;
    // SyncState
    bool& normal_running = upkeep.normal_running;
    bool& starter_seed = upkeep.starter_seed;
    bool& demo_attachments_migrated = upkeep.demo_attachments_migrated;
    bool& shared_drafts_moved = upkeep.shared_drafts_moved;
    std::unique_ptr<pelk_ui::image_store::ImageStore>& image_store = upkeep.image_store;
    std::uint64_t& blobs_stored_seen = upkeep.blobs_stored_seen;
    std::optional<ReloadKey>& last_reload = upkeep.last_reload;
    std::vector<SectionStamp>& last_sections = upkeep.last_sections;
    doc::MessageCache& message_cache = upkeep.message_cache;
    std::string& messages_channel = upkeep.messages_channel;
    bool& messages_partial = upkeep.messages_partial;
    MessageListChanges& message_changes = upkeep.message_changes;
    ChatSearchIndex& search_index = upkeep.search_index;
};

}  // namespace app
