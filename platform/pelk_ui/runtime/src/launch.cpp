/*
 * Turns a command line into one action and an exit status. run parses the arguments and picks the
 * branch, the descriptor's callbacks do the application's part, and fail prints the reason when
 * something goes wrong. The status is 0 for success, 1 for a failed action and 2 for a command
 * line that did not parse.
 */
#include "pelk_ui/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "crdt/json.hpp"
#include "window.hpp"

namespace pelk_ui::launch {
namespace {

std::string program_name(const std::vector<std::string>& argv) {
    // The list is empty when the process's own command line could not be read, and messages still
    // need a name. Otherwise /usr/bin/notes gives notes.
    if (argv.empty() || argv[0].empty()) return "app";
    return std::filesystem::path(argv[0]).filename().string();
}

int fail(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    return 1;
}

int dump_doc(const LaunchDescriptor& descriptor, const std::string& program) {
    if (!descriptor.open_store) return fail(program, "this application keeps no document");
    persist::StoreOptions options;
    options.read_only = true;
    auto store = descriptor.open_store(options, persist::StoreHooks{});
    if (!store.ok()) return fail(program, "cannot open the document: " + store.message());
    std::cout << crdt::to_json((*store)->doc()) << "\n";
    std::cout.flush();
    // The stream is checked after the flush, because a full disk may show only once the buffered
    // text is written out. Without this a cut-off dump would return 0.
    return std::cout ? 0 : fail(program, "cannot write the document to standard output");
}

// One hit a line: group, title and subtitle, tab-separated; tabs and line breaks inside a
// field become spaces so that every hit stays one line.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

int search_doc(const LaunchDescriptor& descriptor, const std::string& query,
               const std::string& program) {
    // One callback opens the store and the other searches its document, so both are needed. A
    // search without hits is no failure: it prints nothing and returns 0.
    if (!descriptor.open_store || !descriptor.search_stored) {
        return fail(program, "this application offers no search of its document");
    }
    persist::StoreOptions options;
    options.read_only = true;
    auto store = descriptor.open_store(options, persist::StoreHooks{});
    if (!store.ok()) return fail(program, "cannot open the document: " + store.message());
    for (const auto& hit : descriptor.search_stored((*store)->doc(), query)) {
        std::cout << one_line(hit.group) << '\t' << one_line(hit.title) << '\t'
                  << one_line(hit.subtitle.value_or("")) << '\n';
    }
    std::cout.flush();
    return std::cout ? 0 : fail(program, "cannot write the hits to standard output");
}

int screenshot(const LaunchDescriptor& descriptor, const ShotRequest& request,
               const std::string& program) {
    if (!descriptor.render_screenshot)
        return fail(program, "this application renders no screenshots");
    auto result = descriptor.render_screenshot(request);
    if (!result.ok()) return fail(program, result.message());
    std::cout.flush();
    return 0;
}

// Linux gives the arguments here as NUL-terminated strings, so app, NUL, --help, NUL splits into
// app and --help. An empty argument is kept: two NULs in a row push an empty string, and later
// arguments stay in position.
std::vector<std::string> own_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> argv;
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            argv.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < all.size()) argv.push_back(all.substr(start));
    return argv;
}

}  // namespace

theme::Theme shot_theme(const ShotRequest& request) {
    // A scale of zero or below falls back to 1, and so does NaN, for which the comparison is
    // false.
    float scale = request.scale > 0 ? request.scale : 1.0f;
    return theme::Theme::dark(scale);
}

int run(const LaunchDescriptor& descriptor, const std::vector<std::string>& argv) {
    std::string program = program_name(argv);
    // A descriptor without this callback is accepted; one that has it must report 1.
    if (descriptor.descriptor_version && descriptor.descriptor_version() != 1) {
        return fail(program, "unsupported launch descriptor version " +
                                 std::to_string(descriptor.descriptor_version()));
    }
    // Drops the program name. The check for an empty list keeps begin() + 1 from stepping past its
    // end.
    std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
    auto command = parse_command_line(args);
    if (!command.ok()) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), command.message().c_str(),
                     usage(program, descriptor.own_options).c_str());
        return 2;
    }
    if (std::holds_alternative<HelpCommand>(*command)) {
        std::cout << usage(program, descriptor.own_options);
        return 0;
    }
    if (auto* shot = std::get_if<ShotCommand>(&*command))
        return screenshot(descriptor, shot->request, program);
    if (std::holds_alternative<DumpDocCommand>(*command)) return dump_doc(descriptor, program);
    if (auto* search = std::get_if<SearchCommand>(&*command))
        return search_doc(descriptor, search->query, program);
    // The other commands have returned by now. std::get throws if the variant holds anything but a
    // WindowCommand, so a new kind of command needs its own branch above.
    auto window = run_window(descriptor, std::get<WindowCommand>(*command).read_only);
    if (!window.ok()) return fail(program, window.message());
    return 0;
}

void run_or_exit(const LaunchDescriptor& descriptor) {
    int status = run(descriptor, own_command_line());
    // Success returns to the caller, which carries on. A failure ends the process here, and
    // std::exit does not run the destructors of the callers' local objects.
    if (status != 0) std::exit(status);
}

}  // namespace pelk_ui::launch
