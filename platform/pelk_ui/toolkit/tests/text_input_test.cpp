/*
 * Feeds a TextInput key, text, composition, pointer and accessibility events, then compares its
 * text, caret and selection with expected values. message_input() supplies the focused 400 by 40
 * field that nearly every test starts from, and the single-line case builds its own. Carets and
 * selections are byte offsets into UTF-8, so one character may move them by several. Changed text
 * and submits are read through take_ calls, which clear what they return. Drawing goes to a
 * RecordingScene, whose recorded operations are inspected instead of pixels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/widget/text_input.hpp"

using namespace pelk_ui;
using namespace pelk_ui::widget::text_input;
using input::NamedKey;

namespace {

// Holds the last text set, in memory, so cut and paste run without a system clipboard.
class MemoryClipboard : public Clipboard {
  public:
    void set_text(const std::string& text) override { value = text; }
    std::string text() override { return value; }
    std::string value;
};

// Shift comes before control, so a control-only key is named(k, false, true).
input::Key named(NamedKey k, bool shift = false, bool control = false) {
    input::Key key;
    key.key = k;
    key.modifiers.shift = shift;
    key.modifiers.control = control;
    return key;
}
input::Key ctrl(const char* letter) {
    input::Key key;
    key.key = std::string(letter);
    key.modifiers.control = true;
    return key;
}
// A key press with no text event beside it. The table uses it to show that characters enter the
// field through input::TextInput and not through the key.
input::Key plain_key(const char* text) {
    input::Key key;
    key.key = std::string(text);
    return key;
}
// The input:: prefix matters: this is the text event, while plain TextInput in this file is the
// widget.
input::TextInput typed(const char* text) {
    return input::TextInput{text};
}

// Focus is set here because an unfocused field leaves typed text unhandled. With this setup Enter
// submits and Shift+Enter inserts a line break.
TextInput message_input() {
    TextInput in = TextInput::local();
    in.set_font_size(15);
    in.set_message_input(true);
    in.set_submit_on_enter(true);
    in.set_clipboard_enabled(true);
    in.apply_layout_external({0, 0, 400, 40});
    in.set_focused(true);
    return in;
}

struct Row {
    const char* name;
    std::string start;  // initial text (caret at its end)
    std::vector<input::InputEvent> events;
    std::string text;    // expected text
    // Counted in bytes: "a" followed by one three-byte character puts the caret at 4.
    std::size_t cursor;  // expected caret
    // nullopt means the row does not check the selection, not that it expects none.
    std::optional<Selection> selection = std::nullopt;
};

TEST(toolkit_TextInput, EditingTable) {
    // Each row starts with the caret at the end. Control+Left twice in "hello big world" goes from
    // 15 to 10 and then 6, the starts of "world" and "big". In the cut row, Shift+Left selects
    // "d", the cut leaves "abc", and pasting after Home gives "dabc" with the caret at 1. The
    // skin-toned emoji is two four-byte code points, yet one Backspace takes all eight bytes.
    const std::vector<Row> rows = {
        {"typing appends", "", {typed("Hi"), typed(" there")}, "Hi there", 8},
        {"backspace removes a whole two-byte character",
         "caf\xC3\xA9",
         {named(NamedKey::Backspace)},
         "caf",
         3},
        {"backspace removes a whole emoji",
         "ok\xF0\x9F\x91\x8D",
         {named(NamedKey::Backspace)},
         "ok",
         2},
        {"backspace removes a skin-toned emoji as one",
         "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
         {named(NamedKey::Backspace)},
         "a",
         1},
        {"backspace at start does nothing",
         "x",
         {named(NamedKey::Home), named(NamedKey::Backspace)},
         "x",
         0},
        {"left steps over a multi-byte character",
         "a\xC3\xA9",
         {named(NamedKey::ArrowLeft)},
         "a\xC3\xA9",
         1},
        {"delete after moving left",
         "a\xC3\xA9z",
         {named(NamedKey::ArrowLeft), named(NamedKey::ArrowLeft), named(NamedKey::Delete)},
         "az",
         1},
        {"control left moves by words",
         "hello big world",
         {named(NamedKey::ArrowLeft, false, true), named(NamedKey::ArrowLeft, false, true)},
         "hello big world",
         6},
        {"control backspace removes a word",
         "hello big world",
         {named(NamedKey::Backspace, false, true)},
         "hello big ",
         10},
        {"control right from start",
         "hello big",
         {named(NamedKey::Home, false, true), named(NamedKey::ArrowRight, false, true)},
         "hello big",
         5},
        {"shift left selects",
         "abcd",
         {named(NamedKey::ArrowLeft, true), named(NamedKey::ArrowLeft, true)},
         "abcd",
         2,
         Selection{4, 2}},
        {"typing replaces the selection",
         "abcd",
         {named(NamedKey::ArrowLeft, true), named(NamedKey::ArrowLeft, true), typed("X")},
         "abX",
         3},
        {"left collapses a selection to its start",
         "abcd",
         {named(NamedKey::ArrowLeft, true), named(NamedKey::ArrowLeft, true),
          named(NamedKey::ArrowLeft)},
         "abcd",
         2},
        {"select all and delete", "abcd", {ctrl("a"), named(NamedKey::Backspace)}, "", 0},
        {"shift enter inserts a line break",
         "one",
         {named(NamedKey::Enter, true), typed("two")},
         "one\ntwo",
         7},
        {"home goes to the line start", "one\ntwo", {named(NamedKey::Home)}, "one\ntwo", 4},
        {"up moves to the line above", "one\ntwo", {named(NamedKey::ArrowUp)}, "one\ntwo", 3},
        {"down on the last line goes to the end",
         "one\ntwo",
         {named(NamedKey::Home), named(NamedKey::ArrowDown)},
         "one\ntwo",
         7},
        {"composition is not text until committed",
         "a",
         {input::Composition{"\xE3\x81\x8B", 3}},
         "a",
         1},
        {"committed composition is inserted",
         "a",
         {input::Composition{"\xE3\x81\x8B", 3}, typed("\xE6\xBC\xA2")},
         "a\xE6\xBC\xA2",
         4},
        {"cut and paste",
         "abcd",
         {named(NamedKey::ArrowLeft, true), ctrl("x"), named(NamedKey::Home), ctrl("v")},
         "dabc",
         1},
        {"key text alone never types", "a", {plain_key("b")}, "a", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextInput in = message_input();
        // A new clipboard for each row keeps text cut in one row from being pasted in another.
        in.set_clipboard(std::make_shared<MemoryClipboard>());
        in.set_text(row.start);
        // The handled result is ignored here; rows judge only the state left after the last event.
        for (const auto& e : row.events) in.handle_event(e, {});
        EXPECT_EQ(in.text(), row.text);
        EXPECT_EQ(in.cursor(), row.cursor);
        if (row.selection) {
            EXPECT_EQ(in.selection(), row.selection);
        }
    }
}

// Both signals are one-shot: the first take returns the pending value and the second finds
// nothing.
TEST(toolkit_TextInput, SubmitAndChangedSignalsFireOnce) {
    TextInput in = message_input();
    in.handle_event(typed("hello"), {});
    EXPECT_EQ(in.take_changed_text(), std::optional<std::string>("hello"));
    EXPECT_EQ(in.take_changed_text(), std::nullopt);
    EXPECT_FALSE(in.take_submit());
    EXPECT_TRUE(in.handle_event(named(NamedKey::Enter), {}).handled);
    // Submitting leaves the text in place, so emptying the field is up to the owner.
    EXPECT_EQ(in.text(), "hello");
    EXPECT_TRUE(in.take_submit());
    EXPECT_FALSE(in.take_submit());
    // Owner changes are not user changes.
    in.set_text("draft");
    EXPECT_EQ(in.take_changed_text(), std::nullopt);
}

// An owner may write the current text back at any time, so equal text must not disturb an edit in
// progress. Only different text resets the caret and selection.
TEST(toolkit_TextInput, UnchangedSetTextKeepsCaretSelectionAndComposition) {
    TextInput in = message_input();
    in.set_text("hello world");
    in.set_cursor(5);
    // "ni" is pending composition, held apart from the text, so the next set_text still compares
    // equal.
    in.handle_event(input::Composition{"ni", 2}, {});
    in.set_text("hello world");
    EXPECT_EQ(in.composition(), "ni");
    EXPECT_EQ(in.cursor(), 5u);
    in.handle_event(typed(""), {});  // an empty commit ends the composition
    EXPECT_EQ(in.composition(), "");
    in.select(1, 3);
    in.set_text("hello world");
    // Selection is written as anchor, then focus. Here the focus is 3; in the Shift+Left row of
    // the table it is the smaller number, as the caret moved backwards.
    EXPECT_EQ(in.selection(), (Selection{1, 3}));
    in.set_text("changed");
    // New text puts the caret at its end, 7 bytes for "changed".
    EXPECT_EQ(in.cursor(), 7u);
    EXPECT_EQ(in.selection(), std::nullopt);
    // A composition that starts over a selection replaces it, as typing would.
    in.select(0, 7);
    in.handle_event(input::Composition{"ka", 2}, {});
    // The selection covered all 7 bytes, so the text is empty, and "ka" does not count as text
    // before it is committed.
    EXPECT_EQ(in.text(), "");
}

// This field never calls set_message_input, which leaves it on one line.
TEST(toolkit_TextInput, IgnoresKeysWhileUnfocusedAndKeepsOneLineFieldsSingleLine) {
    TextInput field = TextInput::local();
    field.set_submit_on_enter(true);
    field.apply_layout_external({0, 0, 200, 30});
    EXPECT_FALSE(field.handle_event(typed("x"), {}).handled);
    field.set_focused(true);
    field.insert_at_cursor("a\nb");
    // A line break in inserted text becomes a space instead of being dropped, so the words on
    // either side stay apart.
    EXPECT_EQ(field.text(), "a b");
    EXPECT_FALSE(field.handle_event(named(NamedKey::ArrowUp), {}).handled);
    // Shift+Enter breaks the line in a message field but must leave this one unchanged.
    field.handle_event(named(NamedKey::Enter, true), {});
    EXPECT_EQ(field.text(), "a b");
    EXPECT_EQ(field.accessibility().role, a11y::role::kTextField);
    EXPECT_EQ(message_input().accessibility().role, a11y::role::kMultiLineText);
}

TEST(toolkit_TextInput, PointerPlacesCaretAndDragSelects) {
    TextInput in = message_input();
    in.set_text("hello world");
    // Click far right of the text: caret at the end; double click selects a word.
    in.handle_event(input::PointerButton{input::Button::Primary, true, {390, 20}, 1}, {});
    in.handle_event(input::PointerButton{input::Button::Primary, false, {390, 20}, 1}, {});
    EXPECT_EQ(in.cursor(), 11u);
    // The last number is the click count. A count of 2 near the left edge selects "hello", bytes 0
    // to 5.
    in.handle_event(input::PointerButton{input::Button::Primary, true, {13, 20}, 2}, {});
    EXPECT_EQ(in.selection(), (Selection{0, 5}));
    // Scale 2: physical pixels are halved.
    in.handle_event(input::PointerButton{input::Button::Primary, true, {2, 40}, 1}, {}, 2.0);
    // At scale 2, x 780 becomes 390, the same point right of the text that was clicked above. The
    // press at x 2 became 1 and anchored the selection at 0.
    in.handle_event(input::PointerMove{{780, 40}}, {}, 2.0);
    EXPECT_EQ(in.selection(), (Selection{0, 11}));
    // A press outside the box neither moves the caret nor takes focus.
    TextInput other = message_input();
    // message_input() returns a focused field, so focus has to be dropped before checking that the
    // press does not bring it back.
    other.set_focused(false);
    EXPECT_FALSE(
        other.handle_event(input::PointerButton{input::Button::Primary, true, {500, 20}, 1}, {})
            .handled);
    EXPECT_FALSE(other.is_focused());
}

TEST(toolkit_TextInput, SemanticActionsEditTheText) {
    TextInput in = message_input();
    in.set_text("abc");
    // Setting a value without supplying one is refused.
    EXPECT_FALSE(in.perform_action({a11y::action::kSetValue, std::nullopt}));
    EXPECT_TRUE(in.perform_action({a11y::action::kSetValue, std::string("new text")}));
    EXPECT_EQ(in.text(), "new text");
    // Unlike set_text, an accessibility edit counts as a user change and is reported to the owner.
    EXPECT_EQ(in.take_changed_text(), std::optional<std::string>("new text"));
    in.select(0, 3);
    // Bytes 0 to 3 are "new", so only that word is replaced and " text" stays.
    EXPECT_TRUE(in.perform_action({a11y::action::kReplaceSelectedText, std::string("old")}));
    EXPECT_EQ(in.text(), "old text");
    EXPECT_FALSE(in.perform_action({0, std::string("x")}));
    auto node = in.accessibility();
    EXPECT_EQ(node.value, "old text");
    ASSERT_TRUE(node.text_selection);
    // The caret ends up after the inserted "old", at byte 3.
    EXPECT_EQ(node.text_selection->focus, 3u);
}

TEST(toolkit_TextInput, DrawsPlaceholderOrTextWithCaret) {
    TextInput in = message_input();
    in.set_placeholder("Message #general");
    theme::Theme theme = theme::Theme::dark();
    surface::RecordingScene scene;
    in.draw(scene, theme, Affine::identity());
    EXPECT_EQ(scene.texts(), std::vector<std::string>{"Message #general"});
    in.set_text("hi");
    // The scene accumulates operations, so without clearing it the placeholder would still be
    // listed.
    scene.clear();
    in.draw(scene, theme, Affine::identity());
    EXPECT_EQ(scene.texts(), std::vector<std::string>{"hi"});
    // A depth of zero means each clip pushed while drawing was popped; a leftover one would cut
    // off whatever is drawn next.
    EXPECT_EQ(scene.clip_depth(), 0);
    // Invalid bytes are repaired at the edge.
    in.set_text("a\xFF");
    // 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, which takes three bytes.
    EXPECT_EQ(in.text(), "a\xEF\xBF\xBD");
}

TEST(toolkit_TextInput, LongTextScrollsToKeepTheCaretInView) {
    TextInput in = message_input();
    in.apply_layout_external({0, 0, 200, 60});
    std::string text;
    // Each line ends in a break, so the caret at the end sits on an empty thirteenth line, far
    // below a box 60 high.
    for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + "\n";
    in.set_text(text);
    surface::RecordingScene scene;
    in.draw(scene, theme::Theme::dark(), Affine::identity());
    // The caret sits at the end: the text is drawn scrolled up, above the box's top.
    auto text_op = std::get<surface::op::DrawText>(scene.ops()[1]);
    EXPECT_LT(text_op.origin.y, 0);
    // The lower bound catches scrolling too far: the end of the text must stay near the bottom of
    // the box.
    EXPECT_GT(text_op.origin.y + text_op.size.height, 40);
    // Back at the start, the first line sits under the top padding.
    in.set_cursor(0);
    // Clearing makes index 1 refer to the text of the new drawing, not the scrolled one.
    scene.clear();
    in.draw(scene, theme::Theme::dark(), Affine::identity());
    EXPECT_DOUBLE_EQ(std::get<surface::op::DrawText>(scene.ops()[1]).origin.y, TextInput::kPadY);
    Rect caret = in.caret_rect();
    // The caret rectangle includes the scroll offset, so at byte 0 it returns to the padding
    // corner.
    EXPECT_DOUBLE_EQ(caret.y0, TextInput::kPadY);
    EXPECT_DOUBLE_EQ(caret.x0, TextInput::kPadX);
}

}  // namespace
