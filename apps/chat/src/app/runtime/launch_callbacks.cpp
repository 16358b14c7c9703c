/*
 * Connects the launcher to the chat: it builds the app for a normal, preview or screenshot run,
 * registers the chat's actions and supplies the stored document's paths, preview and search.
 * Functions that need stored data ask for the data directory first and fall back to a plain open,
 * no preview or no catalog path when there is none. A screenshot run takes its own path, from a
 * scene through sync, layout and drawing to a PNG file.
 */
#include "app/runtime/launch_callbacks.hpp"

#include "app/search/search.hpp"

#include <cstdio>
#include <cstdlib>

#include "actions/chat_action_decoder.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/agent_socket.hpp"
#include "app/scenes/scenes.hpp"
#include "doc/paths.hpp"
#include "doc/preview.hpp"
#include "model/chat_action.hpp"
#include "pelk_ui/shot_frame.hpp"

namespace app {

const std::vector<std::string>& screenshot_scene_names() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> names = {
        "narrow",
        "history",
        "compact",
        "starter",
        "people",
        "thread-narrow",
        "collaboration",
        "context",
        "msgmenu",
        "attach",
        "attach-loading",
        "attach-error",
        "edit",
        "composer",
        "call",
        "share",
        "floating-call-attached",
        "floating-call",
        "floating-call-hover",
        "floating-call-returning",
        "floating-call-returned",
    };
    return names;
}

std::unique_ptr<ChatApp> make_preview_app() {
    auto app = ChatApp::new_default();
    app->normal_running = true;
    app->identity = doc::load_local_identity();
    app->current_workspace.clear();
    app->context_workspace.clear();
    app->current_channel.clear();
    app->thread_parent.reset();
    // The composer shows the draft the real window will show; search stays in memory, and
    // neither the agents' socket nor the call media start.
    if (auto dir = doc::data_dir()) {
        // Opened read-only, so the preview cannot write to the drafts of the real window. If
        // opening fails, the app keeps the drafts object it was created with.
        auto drafts = doc::LocalDrafts::open(*dir, /*read_only=*/true);
        if (drafts.ok()) app->drafts = std::move(drafts).value();
    }
    return app;
}

std::unique_ptr<pelk_ui::widget::Widget> make_chat_app(const pelk_ui::launch::AppOptions& options) {
    // Preview is tested first, so read_only has no effect on a preview app.
    if (options.preview) return make_preview_app();
    return ChatApp::new_normal(options.read_only);
}

// The order matters: the scene is set before the sync, images are waited for after it and before
// layout measures them, and the floating-call scene is applied to the finished layout just before
// drawing. The first step that fails returns its error and no later step runs.
base::Result<void> render_screenshot(const pelk_ui::launch::ShotRequest& request) {
    // Without an output path nothing is built and nothing is written.
    if (!request.output) return base::error("missing screenshot output");
    auto app = ChatApp::new_for_screenshot();
    ChatApp& chat = *app;
    apply_screenshot_scene(chat, request.scene.value_or(""));
    auto theme = pelk_ui::launch::shot_theme(request);
    auto size = request.size.value_or(default_window_size());
    TRY_ASSIGN(auto frame, pelk_ui::launch::ShotFrame::create(size.width, size.height, theme));
    frame.sync(chat);
    wait_for_screenshot_images(chat);
    TRY(frame.layout(chat));
    apply_floating_call_scene(chat, request.scene.value_or(""));
    auto drawn = frame.draw(chat);
    frame.draw_floating_surfaces(chat, drawn);
    // A shot that was not written is a failure, never a success line.
    TRY(pelk_ui::launch::ShotFrame::write_png(drawn, *request.output));
    std::printf("chat: wrote shot to %s\n", request.output->c_str());
    // When stdout is a pipe or a file it is usually buffered in full; the flush makes the line
    // visible to a waiting reader at once.
    std::fflush(stdout);
    return base::ok();
}

void register_chat_actions(pelk_ui::app::App& app) {
    auto& registry = app.action_registry_mut();
    // Registration has to come before the lookup below, which would otherwise not find the chat's
    // decoder to share with the socket.
    actions::register_chat_action_kind(registry);
    // Agents' requests through the socket take the same decoder.
    use_registered_decoder(registry.find(model::CHAT_ACTION_KIND));
}

pelk_ui::launch::WindowSize default_window_size() {
    return {1280, 800};
}

std::uint32_t launch_constant_one() {
    return 1;
}

std::optional<std::filesystem::path> chat_data_dir() {
    return doc::data_dir();
}

std::filesystem::path workspace_document_path(const std::filesystem::path& data_dir) {
    return doc::workspace_doc_path(data_dir);
}

base::Result<std::unique_ptr<pelk_ui::persist::DocStore>> open_workspace_store(
    const pelk_ui::persist::StoreOptions& options, const pelk_ui::persist::StoreHooks& hooks) {
    auto dir = chat_data_dir();
    // Without a data directory there is no workspace document path to migrate with, so the store
    // is opened plainly.
    if (!dir) return pelk_ui::persist::open(options, hooks);
    return pelk_ui::persist::open_migrating(options, hooks, workspace_document_path(*dir));
}

std::optional<pelk_ui::launch::StartPreview> chat_start_preview() {
    auto dir = chat_data_dir();
    if (!dir) return std::nullopt;
    // The callback captures nothing and works only on the document it is given, so it can be kept
    // and run after this function returns.
    return pelk_ui::launch::StartPreview{
        doc::start_preview_path(*dir), workspace_document_path(*dir),
        [](crdt::Document& doc) { return doc::start_preview(doc, kFirstFrameMessages); }};
}

std::vector<pelk_ui::search::SearchResult> search_stored(crdt::Document& doc,
                                                         const std::string& query) {
    auto dir = chat_data_dir();
    // Without a data directory the search still runs on the document, just with no catalog path.
    return search_stored_document(
        doc, query, dir ? std::optional(doc::search_catalog_path(*dir)) : std::nullopt);
}

}  // namespace app
