#pragma once
// An editable text box: one line or a multi-line message input, with caret, selection (mouse and
// shift), word and line movement, clipboard, input-method composition and a placeholder.
//
// Typed text arrives as input::TextInput events (committed text); key events move, delete and
// run shortcuts but never insert their own text, so a key and its text are not typed twice.
// Keys and text are taken only while the input is focused. Positions are byte offsets into the
// UTF-8 text, always on character boundaries.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pelk_ui/a11y.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/input.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::widget::text_input {

// Where cut, copied and pasted text goes. The default is SDL's system clipboard, with a
// process-local copy when SDL has no video subsystem (headless runs).
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void set_text(const std::string& text) = 0;
    virtual std::string text() = 0;
};
std::shared_ptr<Clipboard> system_clipboard();

struct TextInputSettings {
    double font_size = 14;
    // Multi-line: wraps to the box, Shift+Enter inserts a line break, Up and Down move by lines.
    bool message_input = false;
    // Enter (without Shift) reports a submit instead of editing.
    bool submit_on_enter = false;
    // Ctrl+C, Ctrl+X and Ctrl+V use the clipboard.
    bool clipboard = false;
    bool operator==(const TextInputSettings&) const = default;
};

struct EventResult {
    bool handled = false;
    bool operator==(const EventResult&) const = default;
};

struct Selection {
    std::size_t anchor = 0;
    std::size_t focus = 0;
    std::size_t start() const { return std::min(anchor, focus); }
    std::size_t end() const { return std::max(anchor, focus); }
    bool empty() const { return anchor == focus; }
    bool operator==(const Selection&) const = default;
};

class TextInput {
  public:
    // An input whose text lives only here (no shared document): one line, 14 px, no submit, no
    // clipboard; configure it with the setters.
    static TextInput local();

    TextInputSettings& settings() { return settings_; }
    const TextInputSettings& settings() const { return settings_; }
    void set_font_size(double size) { settings_.font_size = size; }
    void set_message_input(bool on) { settings_.message_input = on; }
    void set_submit_on_enter(bool on) { settings_.submit_on_enter = on; }
    void set_clipboard_enabled(bool on) { settings_.clipboard = on; }
    void set_clipboard(std::shared_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }

    void set_placeholder(std::string text) { placeholder_ = std::move(text); }
    const std::string& placeholder() const { return placeholder_; }
    // The user id edits are attributed to (kept for the owner; the box itself shows nothing).
    void set_local_author(std::string id) { local_author_ = std::move(id); }
    const std::string& local_author() const { return local_author_; }

    const std::string& text() const { return text_; }
    // Replaces the text from the owner (not a user change). An unchanged text keeps the caret,
    // the selection and the composition; a changed one puts the caret at its end and drops both.
    // Invalid UTF-8 is replaced with U+FFFD.
    void set_text(std::string_view text);
    std::size_t cursor() const { return selection_.focus; }
    void set_cursor(std::size_t byte);
    // The selection when it is not empty.
    std::optional<Selection> selection() const;
    void select(std::size_t anchor, std::size_t focus);
    // Inserts at the caret, replacing the selection; a user change.
    void insert_at_cursor(std::string_view text);
    // The input method's pre-edit text, shown at the caret but not part of text().
    const std::string& composition() const { return composition_; }

    // Enter was pressed (with submit_on_enter); answers true once.
    bool take_submit();
    // The text after user changes since the last call; none when nothing changed.
    std::optional<std::string> take_changed_text();

    void set_focused(bool focused);
    bool is_focused() const { return focused_; }

    // The box in logical pixels, as the owner lays it out.
    void apply_layout_external(const Rect& rect) { rect_ = rect; }
    const Rect& rect() const { return rect_; }

    // The caret in logical pixels as last drawn (for placing the input method's candidate
    // window); an empty rectangle before the first draw.
    Rect caret_rect() const;

    // Pointer positions are physical pixels and are divided by scale.
    EventResult handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                             double scale = 1.0);
    // Paints the box's content (text, placeholder, selection, composition, caret) clipped to
    // its rectangle; the owner paints the box's background.
    void draw(surface::Scene& scene, const theme::Theme& theme, const Affine& transform);

    // Role 26 for message inputs, 25 for one-line fields; value, selection, focus, bounds.
    a11y::AccessNode accessibility() const;
    // Code 7 sets the whole text, code 8 replaces the selection; both need a text. Answers
    // whether the text was edited.
    bool perform_action(const a11y::SemanticAction& action);

    // Inner padding of the text inside the box.
    static constexpr double kPadX = 11;
    static constexpr double kPadY = 8;

  private:
    text_render::Shaped shaped() const;
    text_render::Shaped display_shaped() const;
    double wrap_width() const;
    Point text_origin() const;
    void replace_selection(std::string_view text);
    void move_to(std::size_t index, bool extend);
    std::size_t word_boundary(std::size_t index, int direction) const;
    std::size_t index_at_point(Point logical) const;
    void copy_selection();
    bool handle_key(const input::Key& key, const input::Modifiers& modifiers);
    void changed();

    TextInputSettings settings_;
    std::string text_;
    std::string placeholder_;
    std::string local_author_;
    std::string composition_;
    int composition_cursor_ = 0;
    Selection selection_;
    bool focused_ = false;
    bool submit_ = false;
    bool dirty_ = false;
    bool dragging_ = false;
    Rect rect_;
    Point scroll_;  // how far the content is scrolled to keep the caret in view
    std::shared_ptr<Clipboard> clipboard_;
    mutable text_render::TextRenderer renderer_;
};

}  // namespace pelk_ui::widget::text_input
