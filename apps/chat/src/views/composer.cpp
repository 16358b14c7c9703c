// The main composer, the composer bar it shares with the thread pane and the view-only banner.

#include "views/composer.hpp"

#include <algorithm>

#include "actions/unicode_text.hpp"
#include "app/state/app_view.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/ellipsize.hpp"
#include "views/painters.hpp"
#include "views/pane_geometry.hpp"

namespace views {

using pelk_ui::Rect;
using pelk_ui::Size;
using pelk_ui::widget::button::Button;
using pelk_ui::widget::text_input::TextInput;

// Paints the bar with its buttons and returns the box left over for the text, which the caller
// lays its input out in and draws afterwards. The left edge is worked out from the attach button
// and the right edge from send and then emoji, so the box takes what remains between them.
Rect draw_composer_bar(const app::AppView& app, Canvas& canvas, const Rect& rect,
                       std::string_view text, bool has_text, bool focused,
                       app::UiTarget focus_target, bool with_attach) {
    (void)app;
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    double h = theme.control_height;
    double cy = rect.center().y;

    fill_rounded_rect(paint.scene, paint.transform, rect, theme.input_fill, 14);
    if (focused) {
        stroke_rounded_rect(paint.scene, paint.transform, rect, theme.focus, 14, 1.6);
    } else {
        stroke_rounded_rect(paint.scene, paint.transform, rect,
                            pelk_ui::surface::edge_on(theme.input_fill), 14, 1);
    }
    // Covers the whole bar, so a click beside the text also focuses it. The buttons' regions lie
    // within this one and are pushed after it.
    push_hit_region(canvas.regions, rect, std::move(focus_target));

    double text_start = rect.x0 + theme.step(4);
    if (with_attach) {
        Rect attach{rect.x0 + theme.step(3), cy - h / 2, rect.x0 + theme.step(3) + h, cy + h / 2};
        Button("+", 20).with_radius(8).draw(paint.scene, paint.text, theme, paint.transform,
                                            attach);
        push_hit_region(canvas.regions, attach, app::target::Attach{});
        text_start = attach.x1 + theme.step(3);
    }

    Rect send{rect.x1 - theme.step(3) - 44, cy - h / 2, rect.x1 - theme.step(3), cy + h / 2};
    Button("➤", 16).with_radius(9).with_disabled(!has_text).draw(paint.scene, paint.text, theme,
                                                                 paint.transform, send);
    // Pushed with has_text false too: the disabled state changes the button's look, not its
    // region.
    push_hit_region(canvas.regions, send, app::target::Send{});

    Rect emoji{send.x0 - theme.step(2) - h, cy - h / 2, send.x0 - theme.step(2), cy + h / 2};
    Size glyph = paint.text.measure("🙂", 16);
    draw_text(paint.scene, paint.text, paint.transform, "🙂", theme.muted_text, 16,
              emoji.center().x - glyph.width / 2, emoji.center().y - glyph.height / 2);
    push_hit_region(canvas.regions, emoji,
                    app::target::ComposerEmoji{{emoji.x0 - 140, rect.y0 - 8}});

    double x0 = text_start - theme.step(1);
    double x1 = emoji.x0 - theme.step(2);
    // The 22 and the minimum of 40 are repeated for the placeholder in draw_composer; change them
    // together, or the two will assume different text widths. Empty text is measured as "Ag" to
    // give the box the height of one line.
    double measure_width = std::max(x1 - x0 - 22, 40.0);
    double text_height =
        paint.text
            .measure_wrapped(text.empty() ? std::string_view("Ag") : text, 15, 0, measure_width)
            .height;
    // The box grows with the wrapped text until it nearly fills the bar. With step(2) = 8, step(1)
    // = 4 and text 60 high it asks for 76, but a bar 56 high allows 48. Either way it stays
    // centred on the bar.
    double height = std::min(2 * theme.step(2) + text_height, rect.height() - 2 * theme.step(1));
    return {x0, cy - height / 2, x1, cy + height / 2};
}

// In place of the composer bar when nothing typed there could be sent.
void draw_banner(Canvas& canvas, const Rect& rect, std::string_view text) {
    const Paint& paint = canvas.paint;
    pelk_ui::surface::card(paint.scene, paint.transform, rect, 14, paint.theme.colors.lift(0.35));
    // The text is neither measured nor shortened: the fixed 8 brings one line of size 14 to about
    // the middle, so a banner's wording has to fit the bar.
    draw_text(paint.scene, paint.text, paint.transform, text, paint.theme.muted_text, 14,
              rect.x0 + 16, rect.center().y - 8);
}

void draw_view_only_banner(const app::AppView& app, Canvas& canvas, const Rect& rect) {
    (void)app;
    draw_banner(canvas, rect, "🔒 View-only access to this workspace");
}

// Shows one of three things in the same rectangle: the view-only banner, the no-channel banner or
// the working composer. Access is tested first, so a user who cannot write sees that banner even
// with no channel open. Both early exits leave the input undrawn and push none of the bar's hit
// regions.
void draw_composer(const app::AppView& app, TextInput& composer, Canvas& canvas) {
    Rect rect = views::composer_rect(app);
    if (!app.can_write()) {
        // The input keeps its focus between paints, so it has to be cleared here; otherwise it
        // would stay focused while the banner hides it.
        composer.set_focused(false);
        draw_view_only_banner(app, canvas, rect);
        return;
    }
    // With no channel open (the last text channel archived or deleted) a message has nowhere to go.
    if (!app.find_channel(app.selection.current_channel)) {
        composer.set_focused(false);
        draw_banner(canvas, rect, "Open a channel in the sidebar to write");
        return;
    }
    // The rename field and the edit box take the keys while open: only one input shows a focus.
    bool focused =
        !app.composing.thread_composer_focused && !app.composing.editing && !app.composing.renaming;
    const std::string& text = composer.text();
    // Text of nothing but white space counts as empty, so a few spaces or line breaks leave the
    // send button disabled.
    bool has_text = !actions::trim_white_space(text).empty();
    Rect input = draw_composer_bar(app, canvas, rect, text, has_text, focused,
                                   app::target::FocusMain{}, true);
    // The placeholder stays on one line: a long channel name is shortened to the box.
    auto channel = app.find_channel(app.selection.current_channel);
    composer.set_placeholder(ellipsize(canvas.paint.text,
                                       "Message #" + (channel ? channel->name : std::string()), 15,
                                       std::max(input.width() - 22, 40.0)));
    // The box is known only after the bar is drawn, and the input must come after the bar's fill
    // or be covered by it. Layout and focus are set again on each paint, before drawing, so a
    // resized bar or a newly opened edit box shows at once.
    composer.apply_layout_external(input);
    composer.set_focused(focused);
    composer.draw(canvas.paint.scene, canvas.paint.theme, canvas.paint.transform);
}

}  // namespace views
