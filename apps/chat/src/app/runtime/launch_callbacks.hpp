#pragma once
// The callbacks of the chat's launch descriptor.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "pelk_ui/app.hpp"
#include "pelk_ui/launch.hpp"
#include "pelk_ui/persist.hpp"
#include "pelk_ui/widget.hpp"

namespace app {

class ChatApp;

// The 21 screenshot scenes, in the descriptor's order.
const std::vector<std::string>& screenshot_scene_names();

std::unique_ptr<pelk_ui::widget::Widget> make_chat_app(const pelk_ui::launch::AppOptions& options);
// The app drawn over the start preview: signed in as make_chat_app's, with the stored drafts
// read, and nothing started that writes a file or opens a socket.
std::unique_ptr<ChatApp> make_preview_app();
base::Result<void> render_screenshot(const pelk_ui::launch::ShotRequest& request);
void register_chat_actions(pelk_ui::app::App& app);
pelk_ui::launch::WindowSize default_window_size();
std::uint32_t launch_constant_one();

// PELK_CHAT_DATA when set and not empty, else <XDG data directory>/pelk-chat; none when
// neither is known.
std::optional<std::filesystem::path> chat_data_dir();
// The workspace document file inside a data directory.
std::filesystem::path workspace_document_path(const std::filesystem::path& data_dir);
base::Result<std::unique_ptr<pelk_ui::persist::DocStore>> open_workspace_store(
    const pelk_ui::persist::StoreOptions& options, const pelk_ui::persist::StoreHooks& hooks);
// The start preview beside the workspace document; none without a data directory.
std::optional<pelk_ui::launch::StartPreview> chat_start_preview();
// --search: the hits of the stored document, from the catalogue of the data directory when
// it is current.
std::vector<pelk_ui::search::SearchResult> search_stored(crdt::Document& doc,
                                                         const std::string& query);

}  // namespace app
