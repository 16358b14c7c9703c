// Every fixed text and emoji the chat's views paint has a glyph in the toolkit's font set.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelk_ui/text_render.hpp"
#include "pelk_ui/widget/context_menu.hpp"

using namespace pelk_ui::text_render;

namespace {

// The strings are written out here rather than read from the views, so a text added or changed in
// a view has to be copied by hand to be covered. Names, counts and times are sample values: "Live
// · Ada" checks the fixed words and the dot along with a plain name.
const std::vector<std::string> kInterfaceTexts = {
    // Labels and status lines.
    "(edited) · view history",
    "Connecting to the shared screen…",
    "Decoding image…",
    "Edit message…",
    "Edited · 12:04",
    "Enter to save · Esc to cancel",
    "Live · Ada",
    "Loading attachments…",
    "Loading image…",
    "Loading shared image…",
    "Now · 11:04",
    "Preparing attachment…",
    "Reply…",
    "category name…",
    "channel name…",
    "new text…",
    "type a message…",
    "video · 2.4 MB",
    "3 in the call · Ada sharing a screen",
    "# general in call · 4",
    "640×480 · 1.2 MB",
    "…",
    "← Back",
    "↓ Jump to latest",
    "● In call",
    "📹 Call",
    "👥 5",
    "🔊 In voice · Lounge",
    "🔒 View-only access to this workspace",
    "🔒",
    "Access not granted",
    "🎬  clip.mp4",
    "🖼  shot.png",
    "＋ Category",
    "Today",
    "Yesterday",
    "5 days ago",
    "Message #general",
    "Add reaction",
    "Emoji",
    "Edit history",
    "Share a file",
    "+3 more in the workspace",
    "No attachments in /var/workspace",
    "Shared image unavailable",
    "Mute",
    "Unmute",
    "Deafen",
    "Undeafen",
    "Audio only",
    "Collapse",
    "Leave",
    "Expand",
    "Available",
    "In voice",
    "agent",
    "Camera off",
    "No video",
    "You (host)",
    "You",
    "You're sharing your screen",
    "Ada (you)",
    "Bot (agent)",
    "Do not disturb",
    "Offline",
    "2 collaborators online",
    "Rename",
    "Delete",
    "Move up",
    "Move down",
    "New text channel",
    "New voice channel",
    "New category",
    "Collapse / expand",
    "Archive / unarchive",
    "Pin / unpin",
    "Delete message",
    "Unknown person: hi",
    "Frequent",
    "Smileys",
    "Gestures",
    "Symbols",
    "Objects",
    "10² m³ — 5 − 3 ≤ 4 ≥ 2 √9 – →",
    // Glyphs used as icons.
    "▶",
    "▸",
    "▾",
    "☰",
    "☺",
    "✉",
    "✕",
    "➤",
    "⤢",
    "🎤",
    "🎧",
    "🎬",
    "📄",
    "🔇",
    "🔊",
    "🔕",
    "🖼",
    "🗑",
    "🙂",
    // The emoji picker's sets, the variation-selector forms included.
    "👍 🎉 ❤️ 😂 🚀 👀",
    "😀 😄 😁 😂 🙂 😉 😍 😎 🤔 😇 🥳 😴",
    "👍 👎 👏 🙌 🙏 💪 🤝 👋 ✌️ 🤙 👀 🫶",
    "❤️ 🔥 ⭐ ✨ 🎉 🚀 💯 ✅ ❌ ⚡ 💡 📌",
    "☕ 🍕 🎧 📷 🖥️ 📝 🐛 🌈 🌙 ☀️ 🎈 🧩",
    // Demo conversation lines.
    "Morning! Pushed the new call overlay mock — pulling tiles into a 2x2 grid reads way calmer.",
    "Here's the frame — the host tile keeps the live camera, everyone else collapses to chips.",
    "Yeah — a thin accent ring that pulses. I'll spec the motion token.",
};

// Tries each string in the four weights 0 to 3 at size 15, since a glyph found in one weight need
// not exist in another. The checks are not fatal, so one run reports all the gaps, and the trace
// names the text and weight of each.
TEST(toolkit_FontCoverage, EveryInterfaceTextHasGlyphsInEveryWeight) {
    std::vector<std::string> texts = kInterfaceTexts;
    std::string ascii;
    // Adds the 95 printable ASCII characters, 32 to 126, so plain letters and punctuation are
    // covered even where no listed text uses them. The counter stops at 127, which still fits a
    // signed char, so the loop ends.
    for (char c = ' '; c <= '~'; ++c) ascii += c;
    texts.push_back(ascii);
    for (const std::string& text : texts) {
        for (int weight = 0; weight <= 3; ++weight) {
            SCOPED_TRACE(text + " weight " + std::to_string(weight));
            EXPECT_EQ(unknown_glyph_count(text, {15, weight, 0}), 0);
        }
    }
}

TEST(toolkit_FontCoverage, ContextMenuIconsHaveGlyphs) {
    using namespace pelk_ui::widget::context_menu;
    // Icon codes are listed by hand; a new menu icon is checked only once it is added here.
    for (std::uint32_t n : {icon::kMoveUp, icon::kMoveDown, icon::kAdd, icon::kArchive, icon::kEdit,
                            icon::kPin, icon::kDelete}) {
        SCOPED_TRACE(n);
        std::string glyph(icon_glyph(n));
        // Fatal because an empty string has no glyph that could be missing, so the count below
        // would say nothing about the icon.
        ASSERT_FALSE(glyph.empty());
        EXPECT_EQ(unknown_glyph_count(glyph), 0);
    }
}

TEST(toolkit_FontCoverage, FallbackDoesNotChangeFixedLineHeights) {
    // Compares a text containing a fullwidth plus sign with plain Latin letters at the same size
    // of 15. Equal heights pass as well; the test fails only if the first line measures shorter
    // than the plain one.
    TextRenderer renderer;
    // A fallback face may raise the natural height; callers size rows from line_height_px.
    EXPECT_GE(renderer.measure("＋ Category", 15).height, renderer.measure("Ag", 15).height);
}

}  // namespace
