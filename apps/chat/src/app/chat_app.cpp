#include "app/chat_app.hpp"

#include "pelk_ui/wake.hpp"

#include <cstdio>
#include <future>

#include "app/attachments/image_loader.hpp"
#include "app/calls/video_decoding.hpp"
#include "app/runtime/agent_socket.hpp"
#include "doc/paths.hpp"
#include "media/make_media_transport.hpp"
#include "media/sim_media_transport.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"
#include "render_call/floating_geometry.hpp"

namespace app {
namespace {

// A window whose catalogue file cannot be had searches one in memory, filled the same way.
std::shared_ptr<SearchCatalog> in_background_catalog() {
    return SearchCatalog::in_memory("Chat", pelk_ui::wake::request_wake,
                                    SearchCatalog::Applying::InBackground);
}

}  // namespace

ChatApp::ChatApp() {
    image_store = std::make_unique<pelk_ui::image_store::ImageStore>(
        make_blob_image_loader(),
        pelk_ui::image_store::ImageStoreOptions{.on_loaded = pelk_ui::wake::request_wake});
    call_tones = audio::make_call_tones();
    media_transport = media::SimMediaTransport::new_boxed();
    // The rename field is a one-line field at 13 px that still submits on Enter.
    rename_input.set_font_size(13);
    rename_input.set_message_input(false);
    video_player.set_decoder(camera_frame_decoder());
    search_index.attach(SearchCatalog::in_memory("Chat"));
}

ChatApp::~ChatApp() = default;

std::unique_ptr<ChatApp> ChatApp::new_default() {
    return std::make_unique<ChatApp>();
}

std::unique_ptr<ChatApp> ChatApp::new_normal(bool read_only) {
    auto app = new_default();
    app->normal_running = true;
    app->identity = doc::load_local_identity();
    media::MakeTransportOptions transport_options;
    // Frames from the call's members are taken up as they come, not at a tick.
    transport_options.wake = pelk_ui::wake::request_wake;
    auto made = media::make_media_transport(transport_options);
    if (!made.error.empty())
        pelk_ui::log::warning("peer-to-peer media unavailable", {{"error", made.error}});
    // The call status is cleared by every sync outside a call, so the fallback's reason goes
    // to the log; the media pump shows call statuses once a call runs.
    if (made.status) pelk_ui::log::warning("calls are local only", {{"status", *made.status}});
    if (made.transport) app->media_transport = std::move(made.transport);
    app->current_workspace.clear();
    app->context_workspace.clear();
    app->current_channel.clear();
    app->thread_parent.reset();

    // Agents reach the running chat of this data directory through its socket.
    if (auto dir = doc::data_dir()) {
        // Without the file, drafts last as long as the window, and typing still works.
        auto drafts = doc::LocalDrafts::open(*dir, read_only);
        if (drafts.ok()) {
            app->drafts = std::move(drafts).value();
        } else {
            pelk_ui::log::warning("drafts are not kept", {{"error", drafts.message()}});
        }
        // The search catalogue lives beside the document; without it search stays in memory.
        if (read_only) {
            auto stored = SearchCatalog::open_read_only("Chat", doc::search_catalog_path(*dir));
            if (stored.ok())
                app->search_index.attach(std::move(stored).value());
            else
                app->search_index.attach(in_background_catalog());
        } else {
            // Opening (and on a first start, creating) the file takes tens of milliseconds:
            // it happens beside the first frame, not before it.
            app->search_index.attach_later(
                std::async(std::launch::async, [path = doc::search_catalog_path(*dir)] {
                    auto catalog = SearchCatalog::open("Chat", path, pelk_ui::wake::request_wake);
                    std::shared_ptr<SearchCatalog> opened;
                    if (catalog.ok()) {
                        opened = std::move(catalog).value();
                    } else {
                        pelk_ui::log::warning("search catalogue unavailable",
                                              {{"error", catalog.message()}});
                        opened = in_background_catalog();
                    }
                    pelk_ui::wake::request_wake();
                    return opened;
                }));
        }
        if (auto path = agent_socket_path(*dir)) {
            auto socket = AgentSocket::start(*path);
            if (socket.ok()) {
                app->agent_socket = std::move(socket).value();
            } else {
                pelk_ui::log::warning("agent socket unavailable", {{"error", socket.message()}});
            }
        }
    }
    return app;
}

std::unique_ptr<ChatApp> ChatApp::new_for_screenshot() {
    return new_default();
}

pelk_ui::layout::NodeId ChatApp::build_layout(pelk_ui::layout::LayoutTree& tree) {
    using pelk_ui::layout::Length;
    // The self view's leaf; the call views place it exactly once they exist.
    pelk_ui::layout::Style player;
    player.absolute = true;
    player.left = Length::percent(50.5);
    player.top = Length::percent(30);
    player.width = Length::percent(25);
    player.height = Length::percent(23);
    auto leaf = tree.new_leaf(player);
    tree.bind(leaf, &video_player);
    pelk_ui::layout::Style root;
    root.width = Length::percent(100);
    root.height = Length::percent(100);
    auto node = tree.new_node(root, {leaf});
    tree.bind(node, this);
    root_node = node;
    video_node = leaf;
    return node;
}

void ChatApp::apply_layout(const pelk_ui::layout::LayoutTree& tree, pelk_ui::layout::NodeId node,
                           double x, double y) {
    auto box = tree.layout(node);
    if (!box) return;
    app_rect =
        pelk_ui::Rect::from_origin_size({x + box->location.x, y + box->location.y}, box->size);
    if (!call_state.expanded) {
        // The overlay's self view takes a quarter of the window's width and 23 % of its height.
        call_state.placement.set_size({app_rect.width() * 0.25, app_rect.height() * 0.23});
        call_state.placement.set_attached_chrome(kFloatingSideMargin, kFloatingTopChrome,
                                                 kFloatingSideMargin, call_roster_height());
    }
    if (video_node) {
        if (auto player = tree.layout(*video_node)) {
            // The player lands on the call's surface: the overlay, or the stage's self view.
            pelk_ui::Rect surface = call_surface_rect();
            video_player.apply_layout(pelk_ui::Rect::from_origin_size(
                call_state.expanded ? pelk_ui::Point{app_rect.x0 + player->location.x,
                                                     app_rect.y0 + player->location.y}
                                    : surface.origin(),
                player->size));
        }
    }
}

bool ChatApp::context_menu_open() const {
    return context_menu && context_menu->menu.is_open();
}

std::optional<std::vector<crdt::ChangeHash>> ChatApp::take_action_host_field() {
    return action_host.take_baseline_heads();
}

bool ChatApp::needs_animation_frame() const {
    // A list still being read asks too: each of its frames wakes the loop for the next one, and
    // whoever waits for the app to settle (the first frame after a start preview) sees it.
    if (panes_animating || lists_partial()) return true;
    if (call_state.roster.animating) return true;
    if (call_state.placement.is_dragging()) return true;
    if (call_state.placement.is_handoff_animating(pelk_ui::floating_surface::Clock::now()))
        return true;
    return image_store && !image_store->is_idle();
}

std::optional<pelk_ui::widget::Instant> ChatApp::next_timer(pelk_ui::widget::Instant now) const {
    std::optional<pelk_ui::widget::Instant> due = tooltip.due();
    // Time labels read to the minute (and the day labels turn at midnight): the next whole
    // minute of the wall clock. Screenshot scenes show a fixed time.
    if (normal_running) {
        auto wall = std::chrono::system_clock::now().time_since_epoch();
        auto into_minute = wall - std::chrono::floor<std::chrono::minutes>(wall);
        auto minute = now + std::chrono::duration_cast<pelk_ui::widget::Clock::duration>(
                                std::chrono::minutes(1) - into_minute);
        if (!due || minute < *due) due = minute;
    }
    // A capture that failed is opened again when its pause is over, in a quiet call too.
    if (call_state.in_call) {
        for (const PipelineRetry* retry : {&mic_retry, &camera_retry}) {
            if (retry->next_try && *retry->next_try > now && (!due || *retry->next_try < *due))
                due = *retry->next_try;
        }
    }
    return due;
}

std::optional<pelk_ui::Rect> ChatApp::context_menu_rect() const {
    if (!context_menu || !context_menu->menu.is_open()) return std::nullopt;
    return context_menu->menu.popup_rect();
}

void ChatApp::paint(pelk_ui::widget::PaintContext& context,
                    const pelk_ui::permissions::PermissionContext& permissions_now,
                    const pelk_ui::presence::PresenceCtx& presence) {
    permissions = permissions_now;
    apply_presence(presence);
    draw(context);
}

}  // namespace app
