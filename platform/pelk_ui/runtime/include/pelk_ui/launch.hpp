#pragma once
// Starting an application: the launch descriptor it hands the runtime and the command line the
// runtime reads.
//
//   (no arguments)                                    a window
//   --read-only                                       a window in which the user may only read
//   --screenshot [OUT] [--scene NAME] [--size WxH]    one headless frame into a PNG
//   --dump-doc                                        the stored document as JSON on stdout
//   --search QUERY                                    search hits of the stored document
//   --help

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "doc_sync/service.hpp"
#include "pelk_ui/app.hpp"
#include "pelk_ui/persist.hpp"
#include "pelk_ui/search.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::launch {

struct ShotSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ShotSize&) const = default;
};

// A headless screenshot request.
struct ShotRequest {
    std::optional<std::filesystem::path> output;
    std::optional<std::string> scene;
    std::optional<ShotSize> size;
    float scale = 1.0f;  // what shot_theme reads
    bool operator==(const ShotRequest&) const = default;
};

using WindowSize = ShotSize;

using StoreOpener = std::function<base::Result<std::unique_ptr<persist::DocStore>>(
    const persist::StoreOptions&, const persist::StoreHooks&)>;

// What the window's content is made for.
struct AppOptions {
    bool read_only = false;  // --read-only: the content creates and changes no file either
    // Drawn over a start preview while the stored document loads: read-only as above, and the
    // content starts no service and opens no socket; it gets no input and is dropped once the
    // stored document is there.
    bool preview = false;
};

// A small stand-in for the stored document, kept beside it, that the first frame is drawn
// from while the stored one loads on another thread. The runtime writes it after the last save
// of a clean exit and uses it only while the document file is exactly as it was then.
struct StartPreview {
    std::filesystem::path file;      // where the preview is kept
    std::filesystem::path document;  // the stored document file it stands for
    // The preview's document, made from the stored one; it must show what the first frame of
    // the stored one shows.
    std::function<crdt::Document(crdt::Document&)> make;
};

struct LaunchDescriptor {
    std::string application_id;
    // Font files to add to the text renderer's set; permission names the application asks
    // for; MIME types and URL schemes it opens. Not acted on by this runtime yet.
    std::vector<std::string> extra_fonts;
    std::vector<std::string> requested_permissions;
    std::vector<std::string> mime_types;
    std::vector<std::string> url_schemes;
    std::vector<std::string> screenshot_scenes;

    std::function<std::unique_ptr<widget::Widget>(const AppOptions&)> make_app;
    std::function<base::Result<void>(const ShotRequest&)> render_screenshot;
    std::function<void(app::App&)> register_actions;
    std::function<WindowSize()> window_size;
    // The descriptor's version; this runtime runs version 1 only.
    std::function<std::uint32_t()> descriptor_version;
    StoreOpener open_store;
    // The start preview of the stored document, when the application keeps one.
    std::function<std::optional<StartPreview>()> start_preview;
    // The hits of the stored document for a query (--search); it must write nothing.
    std::function<std::vector<search::SearchResult>(crdt::Document&, const std::string&)>
        search_stored;
    // Options the application takes before the runtime reads the command line, for --help: one
    // usage line each and one line of description each (both without the program name).
    std::vector<std::pair<std::string, std::string>> own_options;
    // Carry the stored document between paired devices while the window runs (see doc_sync);
    // the hooks tell the service what only the application knows.
    bool sync_document = false;
    doc_sync::SyncHooks sync_hooks;

    bool borderless = false;
    bool start_hidden = false;
    bool resizable = true;
    bool high_dpi = true;
};

// What the command line asks for.
struct WindowCommand {
    bool read_only = false;
    bool operator==(const WindowCommand&) const = default;
};
struct ShotCommand {
    ShotRequest request;
    bool operator==(const ShotCommand&) const = default;
};
struct DumpDocCommand {
    bool operator==(const DumpDocCommand&) const = default;
};
struct SearchCommand {
    std::string query;
    bool operator==(const SearchCommand&) const = default;
};
struct HelpCommand {
    bool operator==(const HelpCommand&) const = default;
};
using Command =
    std::variant<WindowCommand, ShotCommand, DumpDocCommand, SearchCommand, HelpCommand>;

// The arguments after the program name; a usage error's message is one line.
base::Result<Command> parse_command_line(const std::vector<std::string>& args);
std::string usage(const std::string& program,
                  const std::vector<std::pair<std::string, std::string>>& own_options = {});

// Runs the application for a whole command line (argv[0] first); returns the exit status:
// 0, 1 for a failure, 2 for a usage error.
int run(const LaunchDescriptor& descriptor, const std::vector<std::string>& argv);
// Runs with the process's own command line; exits the process with the status unless it is 0.
void run_or_exit(const LaunchDescriptor& descriptor);

// The theme of a headless shot.
theme::Theme shot_theme(const ShotRequest& request);

}  // namespace pelk_ui::launch
