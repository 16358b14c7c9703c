/*
 * Starts the chat: it installs the blob store, tries two command-line modes, and otherwise hands a
 * filled descriptor to the launcher. The order matters: the store is set before any command or app
 * code runs, and the send-action test comes before the pairing test. A matched command's return
 * value becomes the exit status, and the launcher is then not reached.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/runtime/launch_callbacks.hpp"
#include "app/runtime/pairing.hpp"
#include "app/runtime/send_action.hpp"
#include "pelk_ui/launch.hpp"
#include "vesk/blobstore.hpp"

int main(int argc, char** argv) {
    // Limits: 32 MiB per blob, 256 MiB in all, 8192 blobs, 16384 entries scanned.
    auto blobs = std::make_shared<vesk::blobstore::FsBlobStore>(
        vesk::blobstore::FsBlobStore::default_root(), 33554432, 268435456, 8192, 16384,
        std::make_shared<vesk::blobstore::Index>());
    vesk::blobstore::set_store(blobs);

    // Agents' one-shot road: the runtime's command line does not know this flag, so it is
    // taken here, before the runtime reads the rest.
    std::vector<std::string> args(argv + 1, argv + argc);
    // The program name is already left out, so a start with just --peers arrives as one element.
    if (app::is_send_action_command(args)) return app::run_send_action(args);
    if (app::is_pairing_command(args)) return app::run_pairing_command(args);

    pelk_ui::launch::LaunchDescriptor descriptor;
    descriptor.application_id = "so.pelk.chat";
    descriptor.screenshot_scenes = app::screenshot_scene_names();
    // Handed over, not called: main itself builds no chat.
    descriptor.make_app = app::make_chat_app;
    descriptor.render_screenshot = app::render_screenshot;
    descriptor.register_actions = app::register_chat_actions;
    descriptor.window_size = app::default_window_size;
    descriptor.descriptor_version = app::launch_constant_one;
    descriptor.open_store = app::open_workspace_store;
    descriptor.start_preview = app::chat_start_preview;
    descriptor.search_stored = app::search_stored;
    // Flags and descriptions only, with no handler: main acts on a flag only when one of the two
    // checks above accepts it.
    descriptor.own_options = {
        {"--send-action '<ChatAction JSON>'",
         "apply one action to the running chat of the data directory, or to the stored document "
         "when none "
         "runs; prints \"ok\" or the error"},
        {"--invite",
         "print a ticket another device joins this chat's document with (the chat must run)"},
        {"--join TICKET", "pair the running chat with the device that made the ticket"},
        {"--peers", "list the paired devices and when each was last seen"},
    };
    descriptor.sync_document = true;
    descriptor.sync_hooks = app::chat_sync_hooks();
    descriptor.borderless = false;
    descriptor.start_hidden = false;
    descriptor.resizable = true;
    descriptor.high_dpi = true;
    pelk_ui::launch::run_or_exit(descriptor);
    return 0;
}
