// TextInput: editing, movement, selection, composition and painting of a text box.

#include "pelk_ui/widget/text_input.hpp"

#include <SDL.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "pelk_ui/a11y_codes.hpp"

namespace pelk_ui::widget::text_input {
namespace {

// Keeps a text box as a UTF-8 string plus an anchor and focus given as byte offsets. Typed text,
// deletions and paste end in replace_selection, which marks the text dirty for take_changed_text,
// while clicks and drags go through index_at_point and move_to. No layout is stored: shaped() asks
// the renderer for one each time, and display_shaped() adds the pending composition. draw settles
// scroll_, and text_origin then applies it to hit tests and caret_rect, so those match the last
// drawn frame. The clipboard falls back to a local copy when SDL video is not running.
class SystemClipboard : public Clipboard {
  public:
    void set_text(const std::string& text) override {
        // One instance serves every box that has no clipboard of its own, so access to the local
        // copy is serialised.
        std::lock_guard lock(mutex_);
        local_ = text;
        // The local copy is written even when SDL is up, so text() still has something to return
        // when the system clipboard reports no text.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(text.c_str());
    }
    std::string text() override {
        std::lock_guard lock(mutex_);
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText()) {
            char* raw = SDL_GetClipboardText();
            // A std::string must not be built from null. The buffer belongs to the caller, so it
            // is copied and then handed back to SDL_free.
            std::string out = raw ? raw : "";
            SDL_free(raw);
            return out;
        }
        return local_;
    }

  private:
    std::mutex mutex_;
    std::string local_;
};

std::string valid_utf8(std::string_view text) {
    // Given an explicit length, GLib also rejects NUL bytes, so the repaired text never contains
    // one. The helpers below walk the text as a C string and rely on both properties.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return std::string(text);
    }
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

// The largest character boundary at or below index.
std::size_t floor_boundary(const std::string& text, std::size_t index) {
    index = std::min(index, text.size());
    // Continuation bytes have the form 10xxxxxx. For "é" (C3 A9), index 1 points at A9 and steps
    // back to 0, while index 2 is the end of the text and stays.
    while (index > 0 && index < text.size() &&
           (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) {
        --index;
    }
    return index;
}

// The index must be a character boundary; at the end of the text this reads the terminator and
// returns 0.
gunichar char_at(const std::string& text, std::size_t index) {
    return g_utf8_get_char(text.c_str() + index);
}

bool is_word_char(gunichar c) {
    return g_unichar_isalnum(c) || c == '_';
}

std::size_t prev_char(const std::string& text, std::size_t index) {
    // GLib's step back has no lower bound, so index 0 has to be caught here.
    if (index == 0) return 0;
    const char* base = text.c_str();
    return static_cast<std::size_t>(g_utf8_prev_char(base + index) - base);
}

std::size_t next_char(const std::string& text, std::size_t index) {
    if (index >= text.size()) return text.size();
    const char* base = text.c_str();
    return static_cast<std::size_t>(g_utf8_next_char(base + index) - base);
}

}  // namespace

std::shared_ptr<Clipboard> system_clipboard() {
    // Created on first use and shared from then on, so text copied in one box can be pasted in
    // another even without SDL video.
    static auto instance = std::make_shared<SystemClipboard>();
    return instance;
}

TextInput TextInput::local() {
    return TextInput();
}

// Replaces the text on behalf of the owner: changed() is not called, so take_changed_text does not
// report the owner's own value back to it.
void TextInput::set_text(std::string_view text) {
    std::string fixed = valid_utf8(text);
    // Setting the same text again leaves the caret, the composition and a running drag alone, so
    // it can be repeated freely.
    if (fixed == text_) return;
    text_ = std::move(fixed);
    selection_ = {text_.size(), text_.size()};
    composition_.clear();
    composition_cursor_ = 0;
    dragging_ = false;
}

void TextInput::set_cursor(std::size_t byte) {
    std::size_t at = floor_boundary(text_, byte);
    selection_ = {at, at};
}

std::optional<Selection> TextInput::selection() const {
    if (selection_.empty()) return std::nullopt;
    return selection_;
}

// The anchor may lie after the focus. That direction is kept, because later extending moves only
// the focus; start() and end() give the ordered pair.
void TextInput::select(std::size_t anchor, std::size_t focus) {
    selection_ = {floor_boundary(text_, anchor), floor_boundary(text_, focus)};
}

void TextInput::insert_at_cursor(std::string_view text) {
    replace_selection(valid_utf8(text));
}

bool TextInput::take_submit() {
    // Reading clears the flag, so one press of Enter is reported once.
    return std::exchange(submit_, false);
}

std::optional<std::string> TextInput::take_changed_text() {
    // Several edits between two calls are reported together, as the latest text.
    if (!std::exchange(dirty_, false)) return std::nullopt;
    return text_;
}

void TextInput::set_focused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    // Without this, pointer moves after the loss of focus would go on extending the selection.
    if (!focused) dragging_ = false;
}

void TextInput::changed() {
    dirty_ = true;
}

// The common path of typing, pasting and deleting: swaps the selected bytes for text and puts the
// caret behind it. With "hello", selection 1 to 3 and "X", the result is "hXlo" with the caret at
// 2. Callers pass valid UTF-8; it is not checked again here.
void TextInput::replace_selection(std::string_view text) {
    std::string insert(text);
    if (!settings_.message_input) {
        // A one-line field keeps one line: pasted line breaks become spaces.
        for (char& c : insert) {
            // Each byte is replaced on its own, so a pasted "\r\n" becomes two spaces and the
            // length stays the same.
            if (c == '\n' || c == '\r') c = ' ';
        }
    }
    std::size_t start = selection_.start(), end = selection_.end();
    // Inserting nothing over an empty selection is not an edit and must not mark the text dirty.
    if (insert.empty() && start == end) return;
    text_.replace(start, end - start, insert);
    std::size_t caret = start + insert.size();
    selection_ = {caret, caret};
    changed();
}

double TextInput::wrap_width() const {
    // A negative width tells the renderer not to wrap.
    if (!settings_.message_input) return -1;
    // A box narrower than its padding would give a negative width, which means no wrapping at all;
    // the floor of 1 keeps it wrapping.
    return std::max(rect_.width() - 2 * kPadX, 1.0);
}

text_render::Shaped TextInput::shaped() const {
    // Asking repeatedly is cheap while text, size and width stay the same, because the renderer
    // caches its layouts.
    return renderer_.shape(text_, {settings_.font_size, 0, 0}, wrap_width());
}

text_render::Shaped TextInput::display_shaped() const {
    if (composition_.empty()) return shaped();
    std::string shown = text_;
    // The composition is spliced in at the focus for display only; text_ stays as it was until the
    // input method commits.
    shown.insert(selection_.focus, composition_);
    return renderer_.shape(shown, {settings_.font_size, 0, 0}, wrap_width());
}

// Top-left corner of the layout in logical pixels, with scrolling applied. A box 40 high with
// content 16 high gets 12 above it if the padding fits; a box 20 high with a line of 16 gets at
// most 2.
Point TextInput::text_origin() const {
    double line = renderer_.measure("Ag", settings_.font_size).height;
    // The sample line sets a minimum height, so an empty box places its caret where the first
    // typed line will appear.
    double content = std::max(shaped()->size().height, line);
    double pad_y;
    if (content + 2 * kPadY <= rect_.height()) {
        pad_y = (rect_.height() - content) / 2;  // short content sits in the middle of the box
    } else {
        // Taller content scrolls under the usual padding; a box lower than one padded line
        // centres that line.
        pad_y = std::min(kPadY, std::max((rect_.height() - line) / 2, 0.0));
    }
    return {rect_.x0 + kPadX - scroll_.x, rect_.y0 + pad_y - scroll_.y};
}

std::size_t TextInput::index_at_point(Point logical) const {
    Point o = text_origin();
    // The layout is that of the committed text, so the result indexes text_ and not the text shown
    // during a composition.
    return floor_boundary(text_, shaped()->index_at({logical.x - o.x, logical.y - o.y}));
}

void TextInput::move_to(std::size_t index, bool extend) {
    index = floor_boundary(text_, index);
    if (extend) {
        // The anchor stays put, so repeated extending can shrink the selection and grow it again
        // on the other side.
        selection_.focus = index;
    } else {
        selection_ = {index, index};
    }
}

// Skips separators first and then one word, in either direction. In "foo, bar", going left from 8
// gives 5 and from 5 gives 0; going right from 3 gives 8.
std::size_t TextInput::word_boundary(std::size_t index, int direction) const {
    if (direction < 0) {
        while (index > 0 && !is_word_char(char_at(text_, prev_char(text_, index)))) {
            index = prev_char(text_, index);
        }
        while (index > 0 && is_word_char(char_at(text_, prev_char(text_, index)))) {
            index = prev_char(text_, index);
        }
        return index;
    }
    while (index < text_.size() && !is_word_char(char_at(text_, index))) {
        index = next_char(text_, index);
    }
    while (index < text_.size() && is_word_char(char_at(text_, index))) {
        index = next_char(text_, index);
    }
    return index;
}

void TextInput::copy_selection() {
    // Copying with nothing selected leaves the clipboard's content as it was.
    if (selection_.empty()) return;
    auto board = clipboard_ ? clipboard_ : system_clipboard();
    board->set_text(text_.substr(selection_.start(), selection_.end() - selection_.start()));
}

// Returns whether the key was consumed. Plain characters are refused here, because they arrive
// separately as input::TextInput events and would otherwise be inserted twice.
bool TextInput::handle_key(const input::Key& key, const input::Modifiers& m) {
    using input::NamedKey;
    const bool shift = m.shift || key.modifiers.shift;
    const bool control = m.control || key.modifiers.control;
    if (const std::string* text = key.text()) {
        if (!control || text->size() != 1) return false;
        // The cast avoids passing a negative value to tolower, which is undefined. Lowering the
        // case makes the shortcuts work with Shift or Caps Lock too.
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*text)[0])));
        switch (c) {
            case 'a':
                selection_ = {0, text_.size()};
                return true;
            case 'c':
                if (!settings_.clipboard) return false;
                copy_selection();
                return true;
            case 'x':
                if (!settings_.clipboard) return false;
                // The copy must come before the removal, which collapses the selection.
                copy_selection();
                replace_selection("");
                return true;
            case 'v': {
                if (!settings_.clipboard) return false;
                auto board = clipboard_ ? clipboard_ : system_clipboard();
                // Clipboard text can come from other programs, so it is repaired before it enters
                // text_.
                replace_selection(valid_utf8(board->text()));
                return true;
            }
            default:
                return false;
        }
    }
    const NamedKey named = std::get<NamedKey>(key.key);
    // While composing, the input method owns the keys.
    if (!composition_.empty()) return true;
    switch (named) {
        case NamedKey::Enter:
            if (settings_.submit_on_enter && !shift) {
                submit_ = true;
                return true;
            }
            // Reached with Shift held or when Enter does not submit. A one-line field takes no
            // line break; it swallows the key if it submits on Enter and otherwise passes it on.
            if (!settings_.message_input) return settings_.submit_on_enter;
            replace_selection("\n");
            return true;
        case NamedKey::Backspace:
            if (selection_.empty()) {
                std::size_t to = selection_.focus;
                // Backspace turns into the removal of a selection: the previous word with Control,
                // otherwise back to the previous cursor position, so a letter and its combining
                // mark go together.
                std::size_t from = control ? word_boundary(to, -1) : shaped()->next_cursor(to, -1);
                // At the start of the text there is nothing to remove; the key is consumed without
                // marking a change.
                if (from == to) return true;
                selection_ = {from, to};
            }
            replace_selection("");
            return true;
        case NamedKey::Delete:
            if (selection_.empty()) {
                std::size_t from = selection_.focus;
                std::size_t to = control ? word_boundary(from, 1) : shaped()->next_cursor(from, 1);
                if (from == to) return true;
                selection_ = {from, to};
            }
            replace_selection("");
            return true;
        case NamedKey::ArrowLeft:
        case NamedKey::ArrowRight: {
            int dir = named == NamedKey::ArrowLeft ? -1 : 1;
            // A plain arrow collapses the selection to the edge on its side: with 2 to 5 selected,
            // left goes to 2 and right to 5. Shift and Control move from the focus instead.
            if (!shift && !selection_.empty() && !control) {
                move_to(dir < 0 ? selection_.start() : selection_.end(), false);
                return true;
            }
            std::size_t at = selection_.focus;
            move_to(control ? word_boundary(at, dir) : shaped()->next_cursor(at, dir), shift);
            return true;
        }
        case NamedKey::ArrowUp:
        case NamedKey::ArrowDown: {
            // Refused so that the caller can use the vertical arrows for something else around a
            // one-line field.
            if (!settings_.message_input) return false;
            int dir = named == NamedKey::ArrowUp ? -1 : 1;
            // The horizontal position is taken afresh from the current index on each step, so
            // passing through a short line loses the earlier column.
            move_to(shaped()->index_on_adjacent_line(selection_.focus, dir), shift);
            return true;
        }
        case NamedKey::Home:
        case NamedKey::End: {
            bool home = named == NamedKey::Home;
            std::size_t target;
            if (control || !settings_.message_input) {
                target = home ? 0 : text_.size();
            } else {
                // These are the bounds of the line as displayed, so in wrapped text Home stops at
                // the wrap and not at the paragraph's start.
                auto [start, end] = shaped()->line_bounds(selection_.focus);
                target = home ? start : end;
            }
            move_to(target, shift);
            return true;
        }
        default:
            return false;
    }
}

EventResult TextInput::handle_event(const input::InputEvent& event,
                                    const input::Modifiers& modifiers, double scale) {
    // Pointer positions are divided by this to reach logical pixels: 300 at scale 1.5 is 200.
    // Zero, negative and non-finite scales count as 1.
    const double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    if (auto* key = std::get_if<input::Key>(&event)) {
        if (!focused_ || !key->pressed) return {};
        return {handle_key(*key, modifiers)};
    }
    if (auto* typed = std::get_if<input::TextInput>(&event)) {
        if (!focused_) return {};
        // Committed text ends the composition, so the preview is dropped before the final text
        // goes in; otherwise both would be shown.
        composition_.clear();
        composition_cursor_ = 0;
        if (!typed->text.empty()) replace_selection(valid_utf8(typed->text));
        return {true};
    }
    if (auto* comp = std::get_if<input::Composition>(&event)) {
        if (!focused_) return {};
        // Only the first update of a composition can find a selection to remove; later ones find
        // it collapsed.
        if (composition_.empty() && !comp->text.empty() && !selection_.empty()) {
            replace_selection("");  // a new composition replaces the selection, as typing does
        }
        composition_ = valid_utf8(comp->text);
        // The cursor is a byte offset into the composition. Negative values become 0, and values
        // past the end or inside a character move down to a boundary.
        composition_cursor_ = static_cast<int>(
            floor_boundary(composition_, static_cast<std::size_t>(std::max(comp->cursor, 0))));
        return {true};
    }
    if (auto* press = std::get_if<input::PointerButton>(&event)) {
        if (press->button != input::Button::Primary) return {};
        Point p{press->position.x / s, press->position.y / s};
        if (!press->pressed) {
            // Handled before the bounds check, so a drag released outside the box still ends.
            // Releases that end no drag stay unhandled.
            bool was = std::exchange(dragging_, false);
            return {was};
        }
        if (!rect_.contains(p)) {
            dragging_ = false;
            return {};
        }
        focused_ = true;
        composition_.clear();
        std::size_t at = index_at_point(p);
        if (press->clicks >= 3) {
            selection_ = {0, text_.size()};
        } else if (press->clicks == 2) {
            std::size_t start = at, end = at;
            // Grows the click position in both directions over word characters. In "foo bar",
            // position 5 gives 4 to 7, and 3, just after "foo", gives 0 to 3. Between two
            // separators the selection stays empty.
            if (at < text_.size() && is_word_char(char_at(text_, at))) end = word_boundary(at, 1);
            if (start > 0 && is_word_char(char_at(text_, prev_char(text_, start)))) {
                start = word_boundary(start, -1);
            }
            selection_ = {start, end};
        } else {
            bool shift = modifiers.shift;
            move_to(at, shift);
            // Set for single clicks only, so moving the pointer after a double or triple click
            // keeps that selection.
            dragging_ = true;
        }
        return {true};
    }
    if (auto* move = std::get_if<input::PointerMove>(&event)) {
        if (!dragging_) return {};
        // The box's bounds are not checked, so a drag that leaves the box goes on selecting.
        move_to(index_at_point({move->position.x / s, move->position.y / s}), true);
        return {true};
    }
    return {};
}

void TextInput::draw(surface::Scene& scene, const theme::Theme& theme, const Affine& transform) {
    // Returning before push_clip keeps the scene's clip stack balanced with the pop at the end.
    if (rect_.is_empty()) return;
    scene.push_clip(transform, rect_);
    const text_render::TextStyle style{settings_.font_size, 0, 0};
    const bool show_placeholder = text_.empty() && composition_.empty();
    text_render::Shaped shown = display_shaped();
    // An index into the shown text, where the composition sits at the focus, and not into text_.
    std::size_t caret = selection_.focus + static_cast<std::size_t>(composition_cursor_);

    // Keep the caret in view: scroll by whole caret positions, never past the content.
    Rect caret_box = shown->caret_rect(caret);
    Point o0 = text_origin();
    // scroll_ changes below, so the old value is taken out of the origin first and the new one
    // applied afterwards.
    Point base{o0.x + scroll_.x, o0.y + scroll_.y};  // origin without scrolling
    double visible_w = rect_.width() - 2 * kPadX, visible_h = rect_.height() - 2 * kPadY;
    if (!settings_.message_input) {
        // With 100 visible and the caret at 130, the scroll becomes 30; when the caret then moves
        // to 20, it becomes 20.
        if (caret_box.x0 - scroll_.x > visible_w) scroll_.x = caret_box.x0 - visible_w;
        if (caret_box.x0 - scroll_.x < 0) scroll_.x = caret_box.x0;
        // Limits the scroll to what overflows: content 120 wide in 100 visible allows at most 20,
        // and content that fits allows 0, so deleting text pulls the view back.
        scroll_.x =
            std::max(0.0, std::min(scroll_.x, std::max(shown->size().width - visible_w, 0.0)));
        scroll_.y = 0;
    } else {
        scroll_.x = 0;
        double top = caret_box.y0, bottom = caret_box.y1;
        if (bottom - scroll_.y > visible_h) scroll_.y = bottom - visible_h;
        // Checked after the bottom edge, so when a line is taller than the view its top wins.
        if (top - scroll_.y < 0) scroll_.y = top;
        scroll_.y =
            std::max(0.0, std::min(scroll_.y, std::max(shown->size().height - visible_h, 0.0)));
    }
    Point origin{base.x - scroll_.x, base.y - scroll_.y};

    if (show_placeholder) {
        if (!placeholder_.empty()) {
            auto ph = renderer_.shape(placeholder_, style, wrap_width());
            scene.draw_text(transform, origin, *ph, theme.muted_text);
        }
    } else {
        // The highlight goes in before the text so that the glyphs lie on top of it.
        if (!selection_.empty() && composition_.empty()) {
            Color fill = theme.accent.with_alpha(focused_ ? 0.38f : 0.22f);
            for (Rect r : shown->range_rects(selection_.start(), selection_.end())) {
                scene.fill_rect(transform, r.translate(origin.x, origin.y), fill);
            }
        }
        scene.draw_text(transform, origin, *shown, theme.text);
        if (!composition_.empty()) {
            std::size_t from = selection_.focus, to = from + composition_.size();
            for (Rect r : shown->range_rects(from, to)) {
                Rect line = r.translate(origin.x, origin.y);
                // An underline one logical pixel thick: for a line ending at y 20 it runs from
                // 18.5 to 19.5.
                scene.fill_rect(transform, {line.x0, line.y1 - 1.5, line.x1, line.y1 - 0.5},
                                theme.text);
            }
        }
    }
    if (focused_) {
        // With nothing typed, the caret takes the height of a sample line at the origin, whatever
        // the placeholder says.
        Rect c =
            (show_placeholder ? Rect{0, 0, 0, renderer_.measure("Ag", settings_.font_size).height}
                              : caret_box)
                .translate(origin.x, origin.y);
        // The layout's caret has no width, so a bar of 1.5 is drawn centred on it: x 10 gives 9.25
        // to 10.75.
        scene.fill_rect(transform, {c.x0 - 0.75, c.y0, c.x0 + 0.75, c.y1}, theme.focus);
    }
    scene.pop_clip();
}

// Same caret as in draw, in the box's logical coordinates; after an edit its scroll offset is
// current only once draw has run again.
Rect TextInput::caret_rect() const {
    if (rect_.is_empty()) return {};
    std::size_t caret = selection_.focus + static_cast<std::size_t>(composition_cursor_);
    Rect c = display_shaped()->caret_rect(caret);
    if (text_.empty() && composition_.empty()) {
        c = {0, 0, 0, renderer_.measure("Ag", settings_.font_size).height};
    }
    Point o = text_origin();
    return c.translate(o.x, o.y);
}

a11y::AccessNode TextInput::accessibility() const {
    a11y::AccessNode node;
    node.role = settings_.message_input ? a11y::role::kMultiLineText : a11y::role::kTextField;
    node.label = placeholder_;
    node.value = text_;
    // Byte offsets into text_, with anchor and focus in their own order, so a backward selection
    // is reported as one.
    node.text_selection = a11y::TextSelection{selection_.anchor, selection_.focus};
    node.focused = focused_;
    if (!rect_.is_empty()) node.bounds = rect_;
    node.actions = {a11y::action::kFocus, a11y::action::kSetValue,
                    a11y::action::kReplaceSelectedText};
    return node;
}

bool TextInput::perform_action(const a11y::SemanticAction& action) {
    // Each action handled here needs text; false leaves the action to the caller.
    if (!action.text) return false;
    std::string text = valid_utf8(*action.text);
    if (action.code == a11y::action::kSetValue) {
        composition_.clear();
        if (text == text_) return true;
        text_ = std::move(text);
        selection_ = {text_.size(), text_.size()};
        // Unlike set_text, this reports a change, because here the new value comes from the user's
        // side and the owner has to learn of it.
        changed();
        return true;
    }
    if (action.code == a11y::action::kReplaceSelectedText) {
        composition_.clear();
        replace_selection(text);
        return true;
    }
    return false;
}

}  // namespace pelk_ui::widget::text_input
