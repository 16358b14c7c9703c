/*
 * A popup menu that derives its whole layout from an origin, an item list and a scale, and turns
 * input into a MenuResponse: whether the event was consumed, whether the menu is still open, and
 * which item was chosen. Hit testing, drawing and accessibility share popup_rect and item_rect, so
 * what is seen and what can be hit agree. Keys, pointer presses and semantic actions all choose an
 * item through choose, which closes the menu before running the callback. Opening and closing both
 * drop the highlight.
 */
#include "pelk_ui/widget/context_menu.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/color.hpp"
#include "pelk_ui/surface_paint.hpp"

namespace pelk_ui::widget::context_menu {
namespace {

constexpr double kPad = 6;     // around the item list
constexpr double kMargin = 8;  // kept from the edges of the clamping bounds
constexpr std::string_view kItemPrefix = "context-menu:item:";

// Zero, negative, infinite and NaN values all take the fallback, so the constructor leaves sizes
// and scale positive and finite.
double finite_or(double v, double fallback) {
    return std::isfinite(v) && v > 0 ? v : fallback;
}

}  // namespace

// An unknown number gives an empty view; draw then paints no glyph but still keeps the icon's
// space.
std::string_view icon_glyph(std::uint32_t number) {
    switch (number) {
        case icon::kMoveUp:
            return "↑";
        case icon::kMoveDown:
            return "↓";
        case icon::kAdd:
            return "+";
        case icon::kArchive:
            return "🗄";
        case icon::kEdit:
            return "✎";
        case icon::kPin:
            return "📌";
        case icon::kDelete:
            return "🗑";
        default:
            return {};
    }
}

MenuItem MenuItem::plain(std::string label, std::function<void()> on_activate) {
    MenuItem item;
    item.label = std::move(label);
    item.on_activate = std::move(on_activate);
    return item;
}

MenuItem MenuItem::destructive_item(std::string label, std::function<void()> on_activate) {
    MenuItem item = plain(std::move(label), std::move(on_activate));
    item.destructive = true;
    return item;
}

ContextMenu::ContextMenu(double item_height, double width, double scale)
    : item_height_(finite_or(item_height, 36)),
      width_(finite_or(width, 200)),
      scale_(finite_or(scale, 1)) {}

void ContextMenu::push(MenuItem item) {
    items_.push_back(std::move(item));
}

void ContextMenu::open_at(float x, float y) {
    // A non-finite coordinate becomes 0, because a NaN origin would make each later rectangle
    // comparison false.
    origin_ = {std::isfinite(x) ? x : 0.0, std::isfinite(y) ? y : 0.0};
    open_ = true;
    highlight_.reset();
}

void ContextMenu::open_at_clamped(float x, float y, const Rect& bounds) {
    // Opening comes first: popup_rect answers nothing while the menu is closed, and its result is
    // dereferenced below.
    open_at(x, y);
    // Without usable bounds the menu stays at the requested point; std::clamp also needs its lower
    // bound not to exceed the upper one.
    if (bounds.is_empty()) return;
    Point p{std::clamp(origin_.x, bounds.x0, bounds.x1),
            std::clamp(origin_.y, bounds.y0, bounds.y1)};
    Rect popup = *popup_rect();
    double w = popup.width(), h = popup.height();
    // Flip to the other side of the point before sliding, as menus near an edge usually do.
    if (p.x + w > bounds.x1 - kMargin) p.x = std::max(p.x - w, bounds.x1 - kMargin - w);
    if (p.y + h > bounds.y1 - kMargin) p.y = std::max(p.y - h, bounds.y1 - kMargin - h);
    // The left and top limits are applied last, so a popup larger than the bounds keeps its upper
    // left corner in view and runs over at the right and bottom.
    p.x = std::max(p.x, bounds.x0 + kMargin);
    p.y = std::max(p.y, bounds.y0 + kMargin);
    origin_ = p;
}

void ContextMenu::close() {
    open_ = false;
    highlight_.reset();
}

// Three items of height 36 at scale 1 give 2 * 6 + 3 * 36 = 120; an empty menu is still 12 high.
std::optional<Rect> ContextMenu::popup_rect() const {
    if (!open_) return std::nullopt;
    double w = width_ * scale_;
    double h = (2 * kPad + item_height_ * static_cast<double>(items_.size())) * scale_;
    return Rect{origin_.x, origin_.y, origin_.x + w, origin_.y + h};
}

// The index is not checked here. With height 36 and scale 1, item 2 begins 6 + 72 = 78 below the
// origin.
Rect ContextMenu::item_rect(std::size_t index) const {
    double top = origin_.y + (kPad + item_height_ * static_cast<double>(index)) * scale_;
    return {origin_.x + kPad * scale_, top, origin_.x + (width_ - kPad) * scale_,
            top + item_height_ * scale_};
}

// The padding around the list belongs to no item, so a point there is inside the popup yet finds
// nothing.
std::optional<std::size_t> ContextMenu::item_at(Point p) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (item_rect(i).contains(p)) return i;
    }
    return std::nullopt;
}

MenuResponse ContextMenu::choose(std::size_t index) {
    // A disabled or missing item swallows the action and leaves the menu as it was.
    if (index >= items_.size() || !items_[index].enabled) return {true, open_, std::nullopt};
    // Closing before the callback means the callback already sees a closed menu. The items
    // themselves stay in the list.
    close();
    if (items_[index].on_activate) items_[index].on_activate();
    return {true, false, index};
}

void ContextMenu::step_highlight(int direction) {
    if (items_.empty()) return;
    std::size_t n = items_.size();
    // With nothing highlighted the walk starts one step outside the list, so the first step down
    // lands on item 0 and the first step up on item n - 1.
    std::size_t at = highlight_ ? *highlight_ : (direction > 0 ? n - 1 : 0);
    // At most one full round: if every item is disabled, the highlight is left unchanged.
    for (std::size_t tries = 0; tries < n; ++tries) {
        // Going up adds n - 1 instead of subtracting 1, which keeps the unsigned index from
        // wrapping: with n = 3 at item 0, (0 + 3 + 2) % 3 = 2.
        at = (at + n + static_cast<std::size_t>(direction > 0 ? 1 : n - 1)) % n;
        if (items_[at].enabled) {
            highlight_ = at;
            return;
        }
    }
}

MenuResponse ContextMenu::handle_event(const input::InputEvent& event, const input::Modifiers&,
                                       double scale) {
    if (!open_) return {};
    // Pointer positions are divided by this scale before they meet the layout, so an unusable one
    // is replaced by 1. It is separate from scale_, which sizes the menu.
    const double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    if (auto* key = std::get_if<input::Key>(&event)) {
        // Key releases are consumed as well, so while the menu is open no key event passes on to
        // the owner.
        if (!key->pressed) return {true, true, std::nullopt};
        using input::NamedKey;
        if (key->is_named(NamedKey::Escape) || key->is_named(NamedKey::Tab)) {
            close();
            return {true, false, std::nullopt};
        }
        if (key->is_named(NamedKey::ArrowDown)) step_highlight(1);
        if (key->is_named(NamedKey::ArrowUp)) step_highlight(-1);
        if (key->is_named(NamedKey::Home)) {
            // Forgetting the highlight makes step_highlight start from outside the list, so Home
            // finds the first enabled item and End, likewise, the last.
            highlight_.reset();
            step_highlight(1);
        }
        if (key->is_named(NamedKey::End)) {
            highlight_.reset();
            step_highlight(-1);
        }
        // Without a highlight, Enter and Space are consumed but choose nothing.
        if ((key->is_named(NamedKey::Enter) || key->is_named(NamedKey::Space)) && highlight_) {
            return choose(*highlight_);
        }
        return {true, true, std::nullopt};
    }
    if (auto* move = std::get_if<input::PointerMove>(&event)) {
        Point p{move->position.x / s, move->position.y / s};
        auto hit = item_at(p);
        // Moving over a disabled row, the padding or outside keeps the earlier highlight.
        if (hit && items_[*hit].enabled) highlight_ = hit;
        return {popup_rect()->contains(p), true, std::nullopt};
    }
    if (auto* press = std::get_if<input::PointerButton>(&event)) {
        Point p{press->position.x / s, press->position.y / s};
        bool inside = popup_rect()->contains(p);
        // Items are chosen on press, so a release does nothing more than report whether it fell
        // inside the popup.
        if (!press->pressed) return {inside, true, std::nullopt};
        if (!inside) {
            close();  // a press elsewhere dismisses; the owner decides whether it goes on
            return {false, false, std::nullopt};
        }
        // Other buttons, and presses on the padding, are consumed and leave the menu open.
        if (press->button == input::Button::Primary) {
            if (auto hit = item_at(p)) return choose(*hit);
        }
        return {true, true, std::nullopt};
    }
    if (std::holds_alternative<input::Wheel>(event)) return {true, true, std::nullopt};
    return {false, true, std::nullopt};
}

void ContextMenu::draw(surface::Scene& scene, text_render::TextRenderer& renderer,
                       const theme::Theme& theme, const Affine& transform) const {
    auto popup = popup_rect();
    if (!popup) return;
    const double r = 10 * scale_;
    surface::shadow(scene, transform, *popup, r, 10 * scale_, theme.shadow);
    scene.fill_rounded_rect(transform, *popup, r, theme.popover);
    surface::panel_border(scene, transform, *popup, r, theme.popover);
    const double label_size = 13.5 * scale_, icon_size = 15 * scale_;
    Color danger = theme.danger;
    // 4.5 is the WCAG AA minimum contrast for normal text. Below it destructive items switch to
    // the badge colour, which is not tested in turn.
    if (color::contrast_ratio(danger, theme.popover) < 4.5) danger = theme.badge;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const MenuItem& item = items_[i];
        Rect row = item_rect(i);
        // An empty highlight_ compares unequal to any index, so no row is filled then.
        if (highlight_ == i) {
            Color fill =
                item.destructive ? theme.danger.with_alpha(0.22f) : theme.colors.lift(0.55);
            scene.fill_rounded_rect(transform, row, 7 * scale_, fill);
        }
        Color ink = !item.enabled ? theme.muted_text.with_alpha(0.6f)
                                  : (item.destructive ? danger : theme.text);
        double x = row.x0 + 10 * scale_;
        if (item.icon) {
            std::string_view glyph = icon_glyph(*item.icon);
            if (!glyph.empty()) {
                Size g = renderer.measure(glyph, icon_size);
                Color icon_ink = item.destructive ? danger : theme.muted_text;
                // The glyph is centred in a slot 18 wide. The text then moves on by 28, leaving a
                // gap of 10; rows without an icon are not indented.
                renderer.draw_text(scene,
                                   transform * Affine::translate(x + (18 * scale_ - g.width) / 2,
                                                                 row.center().y - g.height / 2),
                                   glyph, icon_ink, icon_size);
            }
            x += 28 * scale_;
        }
        Size m = renderer.measure(item.label, label_size);
        renderer.draw_text(scene, transform * Affine::translate(x, row.center().y - m.height / 2),
                           item.label, ink, label_size);
    }
}

std::optional<a11y::AccessNode> ContextMenu::accessibility() const {
    auto popup = popup_rect();
    if (!popup) return std::nullopt;
    a11y::AccessNode menu =
        a11y::AccessNode{}.with_id_key("context-menu").with_label_str("Context menu");
    menu.role = a11y::role::kMenu;
    menu.bounds = popup;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The id ends in the item's index, for example "context-menu:item:2", which is what
        // perform_semantic_action parses back. Inserting items therefore changes the ids of those
        // after them.
        a11y::AccessNode node = a11y::AccessNode{}
                                    .with_id_string(std::string(kItemPrefix) + std::to_string(i))
                                    .with_label(items_[i].label);
        node.role = a11y::role::kMenuItem;
        node.bounds = item_rect(i);
        node.selected = highlight_ == i;
        if (items_[i].destructive) node.description = "destructive";
        // A disabled item is still listed but offers no action.
        if (items_[i].enabled) node.actions = {a11y::action::kClick, a11y::action::kFocus};
        menu.children.push_back(std::move(node));
    }
    return menu;
}

// Maps an id made by accessibility back to an item. Ids that are not the menu's own are reported
// as not handled, so the caller can try them elsewhere.
MenuResponse ContextMenu::perform_semantic_action(std::string_view id,
                                                  const a11y::SemanticAction& action) {
    if (!open_ || id.substr(0, kItemPrefix.size()) != kItemPrefix)
        return {false, open_, std::nullopt};
    std::string_view digits = id.substr(kItemPrefix.size());
    std::size_t index = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    // The whole rest of the id must be a number within the list: "2x", an empty rest and an
    // overflowing number are refused.
    if (err != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        index >= items_.size()) {
        return {false, true, std::nullopt};
    }
    // Clicking a disabled item still counts as handled, since choose swallows it, whereas focusing
    // one falls through to the unhandled answer.
    if (action.code == a11y::action::kClick || action.code == a11y::action::kDefault) {
        return choose(index);
    }
    if (action.code == a11y::action::kFocus && items_[index].enabled) {
        highlight_ = index;
        return {true, true, std::nullopt};
    }
    return {false, true, std::nullopt};
}

}  // namespace pelk_ui::widget::context_menu
