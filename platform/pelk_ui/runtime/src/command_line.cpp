/*
 * Turns the program's arguments into a single command and builds the usage text. One pass collects
 * flags and values and stops at the first argument it cannot take. Combinations are checked only
 * after that pass, so the modes and their options may come in any order.
 */
#include <charconv>

#include "pelk_ui/launch.hpp"

namespace pelk_ui::launch {
namespace {

// A lone "-" does not count as an option, so it can still be given as a value.
bool is_option(const std::string& arg) {
    return arg.size() >= 2 && arg[0] == '-';
}

// from_chars takes no sign or leading space for an unsigned number and stops at the first
// non-digit, so the comparison with the end refuses "80a". Leading zeros pass within the five
// characters: "00800" gives 800, while "000800" is too long.
std::optional<std::uint32_t> parse_dimension(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 16384) {
        return std::nullopt;
    }
    return value;
}

// Splits at the first x: "800x600" gives 800 and 600, while "800x600x2" leaves "600x2" as the
// height, which parse_dimension refuses.
base::Result<ShotSize> parse_size(const std::string& text) {
    auto x = text.find('x');
    if (x != std::string::npos) {
        auto w = parse_dimension(std::string_view(text).substr(0, x));
        auto h = parse_dimension(std::string_view(text).substr(x + 1));
        if (w && h) return ShotSize{*w, *h};
    }
    return base::error("invalid --size '" + text + "': expected WIDTHxHEIGHT, each 1 to 16384");
}

}  // namespace

std::string usage(const std::string& program,
                  const std::vector<std::pair<std::string, std::string>>& own_options) {
    std::string out = "usage: " + program +
                      " [--read-only]\n"
                      "       " +
                      program +
                      " --screenshot OUT [--scene NAME] [--size WIDTHxHEIGHT]\n"
                      "       " +
                      program +
                      " --dump-doc\n"
                      "       " +
                      program + " --search QUERY\n";
    for (const auto& [line, what] : own_options) out += "       " + program + " " + line + "\n";
    out += "       " + program +
           " --help\n"
           "\n"
           "  (no options)   open the window\n"
           "  --read-only    open the window; the document can be read but not changed\n"
           "  --screenshot   render one frame headless into the PNG file OUT\n"
           "  --scene NAME   the screenshot's scene\n"
           "  --size WxH     the screenshot's size in logical pixels\n"
           "  --dump-doc     print the stored document as JSON (read only; works while running)\n"
           "  --search QUERY print the stored document's search hits, one per line: group, title,\n"
           "                 subtitle, separated by tabs (read only; works while running)\n";
    for (const auto& [line, what] : own_options) {
        std::string name = line.substr(0, line.find(' '));
        // Pads the name to 15 columns to line up with the fixed options above. A line "--import
        // FILE" gives the name "--import", 8 characters, and so 7 spaces; a name of 15 or more
        // still gets one space.
        out +=
            "  " + name + std::string(name.size() < 15 ? 15 - name.size() : 1, ' ') + what + "\n";
    }
    out += "  --help         show this text\n";
    return out;
}

base::Result<Command> parse_command_line(const std::vector<std::string>& args) {
    bool screenshot = false, dump = false, help = false, read_only = false;
    std::optional<std::string> search;
    ShotRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument by advancing i, so the loop does not read it again as an
        // argument of its own. One that looks like an option is refused, so "--scene --size" fails
        // instead of naming a scene "--size".
        auto value = [&](const char* name) -> base::Result<std::string> {
            if (i + 1 >= args.size() || is_option(args[i + 1])) {
                return base::error(std::string(name) + " needs a value");
            }
            return args[++i];
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--screenshot") {
            if (screenshot) return base::error("--screenshot given twice");
            screenshot = true;
            // A missing value is no error here: request.output keeps its initial state, and an
            // option that follows is left for the next turn of the loop.
            if (i + 1 < args.size() && !is_option(args[i + 1])) request.output = args[++i];
        } else if (arg == "--scene") {
            if (request.scene) return base::error("--scene given twice");
            TRY_ASSIGN(request.scene, value("--scene"));
        } else if (arg == "--size") {
            if (request.size) return base::error("--size given twice");
            TRY_ASSIGN(std::string text, value("--size"));
            TRY_ASSIGN(request.size, parse_size(text));
        } else if (arg == "--read-only") {
            read_only = true;
        } else if (arg == "--dump-doc") {
            dump = true;
        } else if (arg == "--search") {
            if (search) return base::error("--search given twice");
            // The query is taken as given, also when it starts with a dash.
            if (i + 1 >= args.size()) return base::error("--search needs a value");
            search = args[++i];
        } else if (is_option(arg)) {
            return base::error("unknown option '" + arg + "'");
        } else {
            return base::error("unexpected argument '" + arg + "'");
        }
    }
    // Help wins over the combination checks below but not over errors found in the loop: "--help
    // --dump-doc --read-only" shows the help, "--help --bogus" fails.
    if (help) return Command{HelpCommand{}};
    // --read-only counts as a mode of its own because it applies to the window, which the other
    // three do not open.
    if (int(screenshot) + int(dump) + int(read_only) + int(search.has_value()) > 1) {
        return base::error(
            "--screenshot, --dump-doc, --search and --read-only exclude one another");
    }
    if (!screenshot && (request.scene || request.size)) {
        return base::error("--scene and --size belong to --screenshot");
    }
    if (screenshot) return Command{ShotCommand{std::move(request)}};
    if (dump) return Command{DumpDocCommand{}};
    if (search) return Command{SearchCommand{std::move(*search)}};
    // With no mode given this is the ordinary window, and read_only is false.
    return Command{WindowCommand{read_only}};
}

}  // namespace pelk_ui::launch
