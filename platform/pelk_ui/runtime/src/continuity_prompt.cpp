// The offer's prompt: a card in the middle of the window over a scrim, with the question and
// the two buttons; while it shows, it takes every event, so the window behind waits for the
// answer.

#include <algorithm>
#include <cmath>

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/continuity_service.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget/button.hpp"

namespace pelk_ui::continuity {
namespace {

constexpr double kTextSize = 15;
constexpr double kMinWidth = 320;
constexpr const char* kJoin = "Join";
constexpr const char* kDismiss = "Dismiss";
constexpr std::string_view kJoinId = "runtime.continuity.join";
constexpr std::string_view kDismissId = "runtime.continuity.dismiss";

PromptChoice other(PromptChoice choice) {
    return choice == PromptChoice::Join ? PromptChoice::Dismiss : PromptChoice::Join;
}

}  // namespace

// Starts the question afresh: focus goes to Join, and any hover, half-finished press or unread
// answer from an earlier question is cleared so that it cannot answer this one. After a hide()
// there are no button rectangles until the next paint, so the pointer hits nothing at first, while
// the keys already work.
void OfferPrompt::show(std::string text) {
    text_ = std::move(text);
    visible_ = true;
    changed_ = true;
    focused_ = PromptChoice::Join;
    hovered_.reset();
    pressed_.reset();
    choice_.reset();
}

void OfferPrompt::hide() {
    // Hiding a prompt that is not showing marks no change; the service calls this from forget()
    // whether or not a question is open.
    if (visible_) changed_ = true;
    visible_ = false;
    card_rect_.reset();
    join_rect_.reset();
    dismiss_rect_.reset();
}

std::optional<Rect> OfferPrompt::button_rect(PromptChoice which) const {
    return which == PromptChoice::Join ? join_rect_ : dismiss_rect_;
}

// The answer is only recorded here. The service picks it up in before_sync() and acts on it there,
// so hide() must leave choice_ alone.
void OfferPrompt::choose(PromptChoice choice) {
    choice_ = choice;
    hide();
}

void OfferPrompt::paint(widget::PaintContext& context) {
    const theme::Theme& theme = context.theme;
    const double pad = theme.step(4);
    const double gap = theme.step(2);
    const double button_h = theme.control_height;
    // Four pads are taken off: one on each side between window and card, and one on each side
    // between card and text. With a pad of 16, a window 400 wide leaves 336 for the text. The
    // floor of 80 keeps the wrapping width positive in a tiny window.
    const double max_text = std::max(80.0, context.size.width - 4 * pad);
    Size text_size = context.text.measure_wrapped(text_, kTextSize, 2, max_text);
    auto button_w = [&](const char* label) {
        return context.text.measure(label, theme.control_font_size).width + 2 * pad;
    };
    double join_w = button_w(kJoin);
    double dismiss_w = button_w(kDismiss);
    double width =
        std::max({kMinWidth, text_size.width + 2 * pad, join_w + dismiss_w + gap + 2 * pad});
    // The cap comes after the minimum, so a narrow window wins over kMinWidth: with a pad of 16, a
    // window 300 wide gives a card of 268, not 320.
    width = std::min(width, std::max(0.0, context.size.width - 2 * pad));
    double height = pad + text_size.height + pad + button_h + pad;
    double x0 = std::round((context.size.width - width) / 2);
    double y0 = std::round((context.size.height - height) / 2);
    Rect card{x0, y0, x0 + width, y0 + height};
    card_rect_ = card;

    context.scene.fill_rect(context.transform, Rect::from_origin_size({0, 0}, context.size),
                            theme.scrim);
    // The shadow is the card's own shape moved 2 units down. The card is painted over it next,
    // which leaves only the lower edge of the shadow in sight.
    context.scene.fill_rounded_rect(context.transform, card.translate(0, 2), theme.radius,
                                    theme.shadow);
    context.scene.fill_rounded_rect(context.transform, card, theme.radius, theme.popover);
    context.text.draw_wrapped(context.scene,
                              context.transform * Affine::translate(x0 + pad, y0 + pad), text_,
                              theme.on_surface(theme.popover), kTextSize, 2, width - 2 * pad);

    // The buttons are laid out from the card's right edge. With card.x1 at 500, a pad of 16, a gap
    // of 8, Join 60 wide and Dismiss 80 wide, Join spans 424 to 484 and Dismiss 336 to 416.
    double by = card.y1 - pad - button_h;
    Rect join{card.x1 - pad - join_w, by, card.x1 - pad, by + button_h};
    Rect dismiss{join.x0 - gap - dismiss_w, by, join.x0 - gap, by + button_h};
    // Kept for handle_event() and accessibility(), so that hits and reported bounds match what was
    // last painted.
    join_rect_ = join;
    dismiss_rect_ = dismiss;
    using widget::button::Button;
    using widget::button::ButtonStyle;
    Button(kDismiss, theme.control_font_size)
        .with_hovered(hovered_ == PromptChoice::Dismiss)
        .draw(context.scene, context.text, theme, context.transform, dismiss);
    Button(kJoin, theme.control_font_size)
        .with_style(ButtonStyle::Primary)
        .with_hovered(hovered_ == PromptChoice::Join)
        .draw(context.scene, context.text, theme, context.transform, join);
    // The keyboard's button wears the focus ring.
    Rect focused = focused_ == PromptChoice::Join ? join : dismiss;
    context.scene.stroke_rounded_rect(context.transform, focused.inflate(2, 2), 10, 2,
                                      theme.on_accent);
}

// The button ids are the same constants that perform_semantic_action() compares with, so an action
// on a node finds its way back to the right answer. Bounds are unset until the card has been
// painted.
std::vector<a11y::AccessNode> OfferPrompt::accessibility() const {
    auto button = [&](PromptChoice which, std::string_view id, const char* label) {
        a11y::AccessNode node =
            a11y::AccessNode{}.with_id_string(std::string(id)).with_label(label);
        node.role = a11y::role::kButton;
        node.focused = focused_ == which;
        node.bounds = button_rect(which);
        node.actions = {a11y::action::kClick};
        return node;
    };
    a11y::AccessNode card = a11y::AccessNode{}.with_id_key("runtime.continuity").with_label(text_);
    card.bounds = card_rect_;
    // In the order a reader reads the card: the question, then the buttons left to right.
    card.children.push_back(button(PromptChoice::Dismiss, kDismissId, kDismiss));
    card.children.push_back(button(PromptChoice::Join, kJoinId, kJoin));
    return {std::move(card)};
}

// Answers false for a control or an action that is not the prompt's own. Click and default count
// alike and go through the same choose() as keys and pointer.
bool OfferPrompt::perform_semantic_action(std::string_view control_id,
                                          const a11y::SemanticAction& action) {
    if (control_id != kJoinId && control_id != kDismissId) return false;
    if (action.code != a11y::action::kClick && action.code != a11y::action::kDefault) return false;
    choose(control_id == kJoinId ? PromptChoice::Join : PromptChoice::Dismiss);
    return true;
}

bool OfferPrompt::handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                               float scale) {
    (void)modifiers;
    if (!visible_) return false;
    auto hit = [&](Point physical) -> std::optional<PromptChoice> {
        // Events arrive in physical pixels while the rectangles are in the units of paint(): at
        // scale 2, a press at (300, 200) is tested as (150, 100).
        Point p{physical.x / scale, physical.y / scale};
        if (join_rect_ && join_rect_->contains(p)) return PromptChoice::Join;
        if (dismiss_rect_ && dismiss_rect_->contains(p)) return PromptChoice::Dismiss;
        return std::nullopt;
    };
    // Only presses act. A key release matches none of the branches below and is simply swallowed.
    if (const auto* key = std::get_if<input::Key>(&event); key && key->pressed) {
        if (key->is_named(input::NamedKey::Enter) || key->is_named(input::NamedKey::Space)) {
            choose(focused_);
        } else if (key->is_named(input::NamedKey::Escape)) {
            choose(PromptChoice::Dismiss);
        } else if (key->is_named(input::NamedKey::Tab) ||
                   key->is_named(input::NamedKey::ArrowLeft) ||
                   key->is_named(input::NamedKey::ArrowRight)) {
            // With two buttons, Tab and either arrow are the same step: each swaps the focus.
            focused_ = other(focused_);
            changed_ = true;
        }
    } else if (const auto* move = std::get_if<input::PointerMove>(&event)) {
        auto over = hit(move->position);
        // Moves that stay over the same button, or over none, mark no change.
        if (over != hovered_) changed_ = true;
        hovered_ = over;
    } else if (const auto* button = std::get_if<input::PointerButton>(&event);
               button && button->button == input::Button::Primary) {
        auto over = hit(button->position);
        // A choice needs press and release on the same button. Press on Join, slide to Dismiss and
        // release: pressed_ holds Join, over is Dismiss, and nothing is chosen. A press outside
        // both buttons stores no button, so a release over one does not count either.
        if (button->pressed) {
            pressed_ = over;
        } else if (over && over == std::exchange(pressed_, std::nullopt)) {
            choose(*over);
        }
    }
    // Modal: nothing reaches the window behind while the question is open.
    return true;
}

}  // namespace pelk_ui::continuity
