/*
 * Checks how launch arguments become a Command and how run turns the outcome into an exit status.
 * Two tables feed parse_command_line argument lists without the program name and compare either
 * the resulting command or a fragment of the error text. The last test goes through run with the
 * program name first, captures the output streams, and covers help, a usage error, a failing
 * screenshot callback and an unaccepted descriptor version.
 */
#include <gtest/gtest.h>

#include "pelk_ui/launch.hpp"

namespace {

using namespace pelk_ui::launch;

TEST(runtime_CommandLine, ReadsEveryModeAndItsOptions) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Command want;
    };
    // Builds the expected screenshot command. The output is assigned only when a row gives one, so
    // otherwise ShotRequest's own default stays in place; scene and size remain optional, with
    // nullopt meaning the option was absent.
    auto shot = [](std::optional<std::string> out, std::optional<std::string> scene,
                   std::optional<ShotSize> size) {
        ShotRequest request;
        if (out) request.output = *out;
        request.scene = std::move(scene);
        request.size = size;
        return Command{ShotCommand{request}};
    };
    // A --search value may begin with a dash: -x is the query here, though alone it is an unknown
    // option. After --screenshot, a following --scene is read as an option and leaves the output
    // unset.
    const Row rows[] = {
        {"no arguments", {}, WindowCommand{false}},
        {"read only", {"--read-only"}, WindowCommand{true}},
        {"help", {"--help"}, HelpCommand{}},
        {"help wins over a mode", {"--screenshot", "--help"}, HelpCommand{}},
        {"dump", {"--dump-doc"}, DumpDocCommand{}},
        {"search", {"--search", "café lunch"}, SearchCommand{"café lunch"}},
        {"search for a dash", {"--search", "-x"}, SearchCommand{"-x"}},
        {"shot with output",
         {"--screenshot", "out.png"},
         shot("out.png", std::nullopt, std::nullopt)},
        {"shot without output", {"--screenshot"}, shot(std::nullopt, std::nullopt, std::nullopt)},
        {"shot without output but a scene",
         {"--screenshot", "--scene", "history"},
         shot(std::nullopt, "history", std::nullopt)},
        {"shot with scene and size",
         {"--screenshot", "a.png", "--scene", "call", "--size", "640x480"},
         shot("a.png", "call", ShotSize{640, 480})},
        {"options before the flag",
         {"--size", "1x1", "--screenshot", "b.png"},
         shot("b.png", std::nullopt, ShotSize{1, 1})},
        {"unknown scene is passed on",
         {"--screenshot", "c.png", "--scene", "no-such"},
         shot("c.png", "no-such", std::nullopt)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = parse_command_line(row.args);
        // The parse must have succeeded before the result is dereferenced below. A failure leaves
        // the whole test, so later rows do not run; the trace names the row that stopped it.
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        EXPECT_EQ(*parsed, row.want);
    }
}

TEST(runtime_CommandLine, MalformedCommandLinesAreUsageErrors) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* message_part;
    };
    // The size rows fix the format as two unsigned numbers joined by one x with nothing after
    // them. Widths 0 and 16385 are refused, while 1x1 and 640x480 parse in the table above.
    const Row rows[] = {
        {"unknown flag", {"--frobnicate"}, "unknown option '--frobnicate'"},
        {"single dash", {"-x"}, "unknown option '-x'"},
        {"stray argument", {"file.png"}, "unexpected argument 'file.png'"},
        {"scene without value", {"--screenshot", "a.png", "--scene"}, "--scene needs a value"},
        {"scene followed by a flag",
         {"--screenshot", "--scene", "--size", "1x1"},
         "--scene needs a value"},
        {"size without x", {"--screenshot", "a.png", "--size", "640"}, "invalid --size '640'"},
        {"size zero", {"--screenshot", "a.png", "--size", "0x10"}, "invalid --size"},
        {"size too large", {"--screenshot", "a.png", "--size", "16385x10"}, "invalid --size"},
        {"size signed", {"--screenshot", "a.png", "--size", "+5x10"}, "invalid --size"},
        {"size trailing", {"--screenshot", "a.png", "--size", "5x10x"}, "invalid --size"},
        {"scene without screenshot", {"--scene", "x"}, "belong to --screenshot"},
        {"two scenes",
         {"--screenshot", "a", "--scene", "x", "--scene", "y"},
         "--scene given twice"},
        {"two outputs", {"--screenshot", "a", "b"}, "unexpected argument 'b'"},
        {"modes combined", {"--dump-doc", "--read-only"}, "exclude one another"},
        {"search with a mode", {"--search", "x", "--dump-doc"}, "exclude one another"},
        {"search without a query", {"--search"}, "--search needs a value"},
        {"two searches", {"--search", "x", "--search", "y"}, "--search given twice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = parse_command_line(row.args);
        ASSERT_FALSE(parsed.ok());
        EXPECT_NE(parsed.message().find(row.message_part), std::string::npos) << parsed.message();
        // Messages stay on one line because run puts the program name before them and ends them
        // with a newline of its own, as the exact stderr comparison in the next test shows.
        EXPECT_EQ(parsed.message().find('\n'), std::string::npos);
    }
}

TEST(runtime_CommandLine, RunAnswersUsageErrorsWithStatusTwoAndHelpWithZero) {
    LaunchDescriptor descriptor;
    descriptor.application_id = "test.app";
    bool rendered = false;
    // Reports that it was called and then fails, so the status 1 expected further down comes from
    // the callback's error and not from the parser, which accepts --screenshot without an output.
    descriptor.render_screenshot = [&](const ShotRequest&) -> base::Result<void> {
        rendered = true;
        return base::error("missing screenshot output");
    };
    // Capturing has to start before run and ends with the matching GetCaptured call; googletest
    // allows one capture per stream at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(descriptor, {"prog", "--nope"}), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("prog: unknown option '--nope'"), std::string::npos);
    EXPECT_NE(err.find("usage: prog"), std::string::npos);

    testing::internal::CaptureStdout();
    EXPECT_EQ(run(descriptor, {"prog", "--help"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("--screenshot"), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_EQ(run(descriptor, {"prog", "--screenshot"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: missing screenshot output\n");
    EXPECT_TRUE(rendered);

    // The same --help line answered 0 above, so status 1 now shows that the descriptor version is
    // checked before help is served.
    descriptor.descriptor_version = [] { return std::uint32_t{2}; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(descriptor, {"prog", "--help"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("version 2"), std::string::npos);
}

}  // namespace
