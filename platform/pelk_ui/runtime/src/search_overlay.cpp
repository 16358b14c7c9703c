// The search card: the field at the top, the hits below it in lines (a group header wherever
// the group changes), the selected hit tinted; drawn over a scrim so that the window behind
// reads as waiting.

#include "pelk_ui/search_overlay.hpp"

#include <algorithm>
#include <cmath>

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/search_provider.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::overlay {
namespace {

// Turns typed text into hits from the widget's search providers and runs the chosen hit's action
// on the document. open() takes the providers, an edit of the field passes through field_edited()
// to run_query(), and Enter, a click or a reader's action ends in activate(), which closes the
// card on success and otherwise leaves it open with a status text. paint() decides which lines fit
// and records their rectangles in painted_ and card_; pointer handling and accessibility read
// these back, so they answer for the last painted frame. Hits name their provider by index and
// must not outlive the providers_ they came from.
constexpr double kCardWidth = 640;
constexpr double kFieldHeight = 44;
constexpr double kHeaderHeight = 26;
constexpr double kRowHeight = 32;
constexpr double kRowWithSubtitleHeight = 44;
constexpr double kFieldFont = 16;
constexpr double kTitleFont = 14;
constexpr double kSmallFont = 12;
constexpr std::string_view kFieldId = "runtime.search.field";
constexpr std::string_view kHitPrefix = "runtime.search.hit:";

// Scrolling counts in these lines, not in hits, so first_line_ can stand on a header.
struct Line {
    bool header = false;
    std::size_t hit = 0;  // the hit of a row, or the first hit under a header
};

// Compares neighbours only, so a group that comes back after another one gets a second header.
// Groups A, A, B give five lines: header 0, row 0, row 1, header 2, row 2.
std::vector<Line> lines_of(const std::vector<SearchOverlay::Hit>& hits) {
    std::vector<Line> lines;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (i == 0 || hits[i].result.group != hits[i - 1].result.group) lines.push_back({true, i});
        lines.push_back({false, i});
    }
    return lines;
}

// Scrolling, fitting and drawing in paint() share this height; if one of them used another, rows
// would be drawn outside the space measured for them.
double line_height(const Line& line, const std::vector<SearchOverlay::Hit>& hits) {
    if (line.header) return kHeaderHeight;
    return hits[line.hit].result.subtitle ? kRowWithSubtitleHeight : kRowHeight;
}

// The hit's control id: its address without the control bytes that frame it, so that a
// reader's tools can show and type it.
std::string hit_control_id(const search::SearchResult& result) {
    std::string_view address = result.id;
    // Keeps what follows the last 0x1f byte; an id without that byte is kept whole.
    if (auto framed = address.rfind('\x1f'); framed != std::string_view::npos)
        address.remove_prefix(framed + 1);
    std::string id(kHitPrefix);
    for (char c : address) {
        // The cast keeps UTF-8 text: where char is signed, a byte such as 0xC3 is negative and
        // would be dropped as a control byte.
        if (static_cast<unsigned char>(c) >= 0x20) id += c;
    }
    return id;
}

// A modifier counts whether it comes with the window's state or with the key itself. Alt rules the
// shortcut out, and a release does not match, so letting go of K does not toggle the card back.
bool is_search_shortcut(const input::Key& key, const input::Modifiers& modifiers) {
    const std::string* text = key.text();
    bool control = modifiers.control || key.modifiers.control;
    bool alt = modifiers.alt || key.modifiers.alt;
    return key.pressed && control && !alt && text && (*text == "k" || *text == "K");
}

}  // namespace

SearchOverlay::SearchOverlay(widget::Widget& root, crdt::Document& doc) : root_(root), doc_(doc) {
    field_.set_font_size(kFieldFont);
    field_.set_placeholder("Search");
    field_.set_clipboard_enabled(true);
}

void SearchOverlay::open() {
    // A fresh snapshot of what the widget shows now.
    providers_ = root_.search_providers();
    // Any change the field still reports is taken and thrown away below, so that it does not reach
    // run_query() as if the user had typed it.
    field_.set_text("");
    (void)field_.take_changed_text();
    field_.set_focused(true);
    hits_.clear();
    selected_.reset();
    hovered_.reset();
    pressed_.reset();
    status_.clear();
    first_line_ = 0;
    visible_ = true;
    changed_ = true;
}

void SearchOverlay::close() {
    // A second close must not raise changed_ again, since nothing on screen differs.
    if (!visible_) return;
    visible_ = false;
    changed_ = true;
    field_.set_focused(false);
    providers_.clear();
    hits_.clear();
    // With the old geometry gone, a press that arrives after the next open() but before its first
    // paint neither hits an old row nor counts as outside the card.
    card_.reset();
    painted_.clear();
}

// Replaces the hits with those for the text, in provider order and, within a provider, in the
// order it returned them. Row indices change meaning here, so selection, hover, press and scroll
// position start again.
void SearchOverlay::run_query(const std::string& text) {
    hits_.clear();
    // Empty text counts as blank too, because all_of is true for an empty range. Blank text asks
    // no provider and shows no status, rather than claiming that nothing was found.
    bool blank = std::all_of(text.begin(), text.end(),
                             [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; });
    if (!blank) {
        for (std::size_t p = 0; p < providers_.size(); ++p) {
            for (auto& result : providers_[p]->search(text))
                hits_.push_back({p, std::move(result)});
        }
    }
    status_ = blank || !hits_.empty() ? "" : kNoResults;
    // The first hit is selected at once, so Enter works straight after typing.
    selected_ = hits_.empty() ? std::nullopt : std::optional<std::size_t>(0);
    hovered_.reset();
    pressed_.reset();
    first_line_ = 0;
    changed_ = true;
}

void SearchOverlay::select(std::optional<std::size_t> index) {
    if (index != selected_) changed_ = true;
    selected_ = index;
}

// Resolves the hit again at the moment of opening: its id gives an address, the provider finds the
// resource, the resource its action, and the root widget executes the produced operation on the
// document. A step that fails leaves the card open with the reason in status_; an index past the
// end returns false without a status.
bool SearchOverlay::activate(std::size_t index) {
    if (index >= hits_.size()) return false;
    const Hit& hit = hits_[index];
    auto fail = [&](std::string text) {
        // Logged before the text is moved into status_, which would leave it unspecified.
        log::warning("search: a hit did not open", {{"hit", hit.result.title}, {"error", text}});
        status_ = std::move(text);
        changed_ = true;
        return false;
    };
    auto address = search::hit_address(hit.result.id);
    if (!address) return fail("This result cannot be opened");
    auto resource = providers_[hit.provider]->resource_for(*address);
    if (!resource) return fail("This result no longer exists");
    const auto* spec = resource->find_action(address->action);
    if (!spec) return fail("This result cannot be opened");
    auto action = spec->produce({});
    if (!action.ok()) return fail(action.error().message);
    auto outcome = root_.execute_operation(spec->operation, *action, doc_);
    switch (outcome.status) {
        case widget::OperationOutcome::Status::Handled:
            // close() clears hits_, so the reference hit dangles from here on and must not be used
            // before the return.
            close();
            return true;
        case widget::OperationOutcome::Status::Failed:
            return fail(outcome.error);
        case widget::OperationOutcome::Status::NotOurs:
            // No widget took the operation; this shares the message after the switch.
            break;
    }
    return fail("This result cannot be opened");
}

// Empty for a hit that had no row in the last paint, such as one scrolled out of the card.
std::optional<Rect> SearchOverlay::hit_rect(std::size_t index) const {
    for (const auto& [hit, rect] : painted_) {
        if (hit == index) return rect;
    }
    return std::nullopt;
}

std::optional<std::size_t> SearchOverlay::hit_at(Point logical) const {
    for (const auto& [hit, rect] : painted_) {
        if (rect.contains(logical)) return hit;
    }
    return std::nullopt;
}

bool SearchOverlay::handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                                 float scale) {
    const auto* key = std::get_if<input::Key>(&event);
    // Tested before the visibility check, because the same shortcut has to open a closed card.
    if (key && is_search_shortcut(*key, modifiers)) {
        if (visible_) {
            close();
        } else {
            open();
        }
        return true;
    }
    // A closed card leaves the event to the window behind it.
    if (!visible_) return false;
    // Pointer positions arrive in physical pixels, while card_ and painted_ are logical: at scale
    // 2, physical 300 is compared as 150.
    auto logical = [&](Point physical) { return Point{physical.x / scale, physical.y / scale}; };

    if (key && key->pressed) {
        if (key->is_named(input::NamedKey::Escape)) {
            close();
            return true;
        }
        if (key->is_named(input::NamedKey::Enter)) {
            // Enter is consumed even with nothing selected, so it does not reach the field.
            if (selected_) (void)activate(*selected_);
            return true;
        }
        if (key->is_named(input::NamedKey::ArrowDown) || key->is_named(input::NamedKey::ArrowUp)) {
            if (!hits_.empty()) {
                bool down = key->is_named(input::NamedKey::ArrowDown);
                std::size_t at = selected_.value_or(0);
                // Stops at both ends instead of wrapping: with three hits, Down on 2 stays on 2.
                // Testing for 0 first keeps the unsigned index from underflowing on Up.
                select(down ? std::min(at + 1, hits_.size() - 1) : (at == 0 ? 0 : at - 1));
            }
            return true;
        }
    } else if (const auto* move = std::get_if<input::PointerMove>(&event)) {
        auto over = hit_at(logical(move->position));
        // Repaints only when the hovered row changes, not on each move within it.
        if (over != hovered_) changed_ = true;
        hovered_ = over;
    } else if (const auto* button = std::get_if<input::PointerButton>(&event)) {
        Point p = logical(button->position);
        // A press of any button outside the card closes it and goes no further. Before the first
        // paint card_ is empty, so nothing counts as outside.
        if (button->pressed && card_ && !card_->contains(p)) {
            close();
            return true;
        }
        if (button->button == input::Button::Primary) {
            auto over = hit_at(p);
            if (button->pressed) {
                pressed_ = over;
            } else if (over && over == std::exchange(pressed_, std::nullopt)) {
                select(over);
                (void)activate(*over);
                return true;
            }
        }
    } else if (const auto* wheel = std::get_if<input::Wheel>(&event)) {
        // Line steps win over pixels, which count 32 to a line: a pixel delta of 48 gives 1.5 and
        // rounds to 2 lines, while 12 rounds to 0 and moves nothing.
        double lines = wheel->line_delta.y != 0 ? wheel->line_delta.y : wheel->pixel_delta.y / 32;
        int step = static_cast<int>(std::lround(lines));
        // A positive step moves towards the start; it is capped at first_line_ because the
        // unsigned value would wrap below zero.
        if (step > 0) first_line_ -= std::min<std::size_t>(first_line_, std::size_t(step));
        if (step < 0) first_line_ += std::size_t(-step);  // clamped by the next paint
        if (step != 0) changed_ = true;
        return true;
    }

    // Everything else edits the field; the list follows the text only when it changed.
    if (field_.handle_event(event, modifiers, scale).handled) changed_ = true;
    field_edited();
    // The window behind waits while the search is open.
    return true;
}

void SearchOverlay::field_edited() {
    // Moving the caret leaves no changed text, so it does not run the query again and lose the
    // selection.
    if (auto text = field_.take_changed_text()) run_query(*text);
}

std::vector<a11y::AccessNode> SearchOverlay::accessibility() const {
    a11y::AccessNode field = field_.accessibility().with_id_string(std::string(kFieldId));
    field.label = "Search";
    a11y::AccessNode list =
        a11y::AccessNode{}.with_id_key("runtime.search.results").with_label("Search results");
    list.role = a11y::role::kList;
    for (std::size_t i = 0; i < hits_.size(); ++i) {
        const search::SearchResult& result = hits_[i].result;
        a11y::AccessNode item =
            a11y::AccessNode{}.with_id_string(hit_control_id(result)).with_label(result.title);
        item.role = a11y::role::kListItem;
        item.description = result.group;
        if (result.subtitle) item.description += ": " + *result.subtitle;
        // An empty selection equals no index, so no item is then marked selected.
        item.selected = selected_ == i;
        // A hit scrolled out of the card has no row; it is read as part of the list.
        item.bounds = hit_rect(i);
        item.actions = {a11y::action::kClick};
        list.children.push_back(std::move(item));
    }
    a11y::AccessNode card = a11y::AccessNode{}.with_id_key("runtime.search").with_label("Search");
    // Empty until the first paint after open().
    card.bounds = card_;
    card.children.push_back(std::move(field));
    card.children.push_back(std::move(list));
    if (!status_.empty()) {
        card.children.push_back(
            a11y::AccessNode{}.with_id_key("runtime.search.status").with_label(status_));
    }
    return {std::move(card)};
}

bool SearchOverlay::perform_semantic_action(std::string_view control_id,
                                            const a11y::SemanticAction& action) {
    if (control_id == kFieldId) {
        // Answered as done without touching the field, since open() already gave it the focus.
        if (action.code == a11y::action::kFocus) return true;  // it holds the focus while open
        if (!field_.perform_action(action)) return false;
        changed_ = true;
        field_edited();
        return true;
    }
    if (!control_id.starts_with(kHitPrefix)) return false;
    if (action.code != a11y::action::kClick && action.code != a11y::action::kDefault) return false;
    for (std::size_t i = 0; i < hits_.size(); ++i) {
        // Ids are built anew by the function that accessibility() uses, so both sides agree. If
        // two hits share an id, the first one is taken; an id from an earlier list that matches
        // nothing returns false.
        if (hit_control_id(hits_[i].result) != control_id) continue;
        select(i);
        // A hit that does not open says why in the status line, which the reader then reads.
        (void)activate(i);
        // The loop must end here, as a successful activate() has cleared hits_. True means the
        // action was taken up, even if the hit did not open.
        return true;
    }
    return false;
}

void SearchOverlay::paint(widget::PaintContext& context) {
    const theme::Theme& theme = context.theme;
    auto& scene = context.scene;
    const Affine& tf = context.transform;
    const double pad = theme.step(3);
    const double width = std::min(kCardWidth, std::max(0.0, context.size.width - 2 * pad));
    const double x0 = std::round((context.size.width - width) / 2);
    // Rounding keeps the card's corner on whole logical units: in a window 1000 by 800 a card 640
    // wide starts at x 180 and, with a smaller pad, y 96.
    const double y0 = std::round(std::max(pad, context.size.height * 0.12));
    // However low the window, the field and its padding keep their full height; the list gives way
    // first.
    const double max_height = std::max(kFieldHeight + 2 * pad, context.size.height - y0 - pad);

    const std::vector<Line> lines = lines_of(hits_);
    const bool has_status = !status_.empty();
    // With pad 12, a window height of 800 and y0 at 96, max_height is 692 and the list gets 624,
    // or 592 beside a status line.
    double list_budget = max_height - (kFieldHeight + 2 * pad) - (has_status ? kRowHeight : 0);
    list_budget = std::max(0.0, list_budget);

    // Keep the selected hit in view: its header too when that fits.
    if (!lines.empty()) first_line_ = std::min(first_line_, lines.size() - 1);
    if (selected_) {
        // Headers are skipped in the search because a header carries the same hit index as the
        // first row under it.
        std::size_t line = 0;
        while (line < lines.size() && (lines[line].header || lines[line].hit != *selected_)) ++line;
        if (line < lines.size()) {
            if (line < first_line_)
                first_line_ = line > 0 && lines[line - 1].header ? line - 1 : line;
            // Measures from the first shown line through the selected one; the loop drops lines
            // from the top until that fits. With a budget of 100, a header and three plain rows
            // need 122, so the header goes and 96 remains. It stops at the selected row even if
            // that alone is too tall.
            auto span = [&] {
                double h = 0;
                for (std::size_t i = first_line_; i <= line; ++i) h += line_height(lines[i], hits_);
                return h;
            };
            while (first_line_ < line && span() > list_budget) ++first_line_;
        }
    }
    double list_height = 0;
    std::size_t last_line = first_line_;
    for (; last_line < lines.size(); ++last_line) {
        double h = line_height(lines[last_line], hits_);
        // Only whole lines are shown; last_line ends one past the last that fits.
        if (list_height + h > list_budget) break;
        list_height += h;
    }

    double height = pad + kFieldHeight + pad + list_height + (has_status ? kRowHeight : 0) +
                    (list_height > 0 || has_status ? pad / 2 : 0);
    Rect card{x0, y0, x0 + width, y0 + height};
    card_ = card;

    scene.fill_rect(tf, Rect::from_origin_size({0, 0}, context.size), theme.scrim);
    scene.fill_rounded_rect(tf, card.translate(0, 2), theme.radius, theme.shadow);
    scene.fill_rounded_rect(tf, card, theme.radius, theme.popover);

    Rect field{card.x0 + pad, card.y0 + pad, card.x1 - pad, card.y0 + pad + kFieldHeight};
    scene.fill_rounded_rect(tf, field, theme.radius, theme.input_fill);
    scene.stroke_rounded_rect(tf, field, theme.radius, 1.5, theme.focus);
    // The field gets its place here because the card's position is known only while painting.
    field_.apply_layout_external(field);
    field_.draw(scene, theme, tf);

    const Color title_colour = theme.on_surface(theme.popover);
    // Rebuilt with the rows drawn below. Headers are not entered, so a click on one hits nothing.
    painted_.clear();
    double y = field.y1 + pad;
    for (std::size_t i = first_line_; i < last_line; ++i) {
        const Line& line = lines[i];
        const auto& result = hits_[line.hit].result;
        double h = line_height(line, hits_);
        Rect row{card.x0 + pad / 2, y, card.x1 - pad / 2, y + h};
        // Cuts long text at the row's edge; the pop_clip() at the end of the loop must match it on
        // each pass.
        scene.push_clip(tf, row);
        if (line.header) {
            context.text.draw_text(scene, tf * Affine::translate(row.x0 + pad / 2, y + 8),
                                   result.group, theme.muted_text, kSmallFont);
        } else {
            // Selection wins over hover when both fall on the same row.
            if (selected_ == line.hit) {
                scene.fill_rounded_rect(tf, row, 6, theme.accent.with_alpha(0.28f));
            } else if (hovered_ == line.hit) {
                scene.fill_rounded_rect(tf, row, 6, theme.button_fill);
            }
            // A row with a subtitle is 44 high, with its title at 6 and subtitle at 26; a plain
            // row is 32 high, with its title at 8.
            double ty = y + (result.subtitle ? 6 : 8);
            context.text.draw_text(scene, tf * Affine::translate(row.x0 + pad / 2, ty),
                                   result.title, title_colour, kTitleFont);
            if (result.subtitle) {
                context.text.draw_text(scene, tf * Affine::translate(row.x0 + pad / 2, ty + 20),
                                       *result.subtitle, theme.muted_text, kSmallFont);
            }
            painted_.push_back({line.hit, row});
        }
        scene.pop_clip();
        y += h;
    }
    // y now stands below the last row, where the height computed above left space. A failure is
    // told from an empty result by comparing the text itself, so no other message may equal
    // kNoResults.
    if (has_status) {
        context.text.draw_text(scene, tf * Affine::translate(card.x0 + pad, y + 8), status_,
                               status_ == kNoResults ? theme.muted_text : theme.danger, kTitleFont);
    }
}

}  // namespace pelk_ui::overlay
