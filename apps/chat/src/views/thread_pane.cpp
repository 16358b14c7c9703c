// The right pane while a thread is open: its root message, the replies and the reply composer.

#include <algorithm>

#include "actions/unicode_text.hpp"
#include "app/state/app_view.hpp"
#include "doc/orders.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/attachment_card.hpp"
#include "views/colors.hpp"
#include "views/composer.hpp"
#include "views/message_groups.hpp"
#include "views/metrics.hpp"
#include "views/painters.hpp"
#include "views/thread_pane.hpp"
#include "views/time_labels.hpp"

namespace views {

using pelk_ui::Affine;
using pelk_ui::Rect;
using pelk_ui::Size;

// False while no thread is open; that test comes first because the optional parent may only be
// dereferenced once it is known to be set.
bool is_thread_reply(const app::AppView& app, const doc::Message& message) {
    return app.selection.thread_parent && doc::is_reply_to(message, *app.selection.thread_parent);
}

// Draws from y downwards and answers the y where the next message may start, 10 * s below its last
// part. Each optional part moves y only when it is present, so the caller can stack messages
// without measuring them first.
double draw_thread_message(const app::AppView& app, const Paint& paint, const doc::Message& message,
                           double ax, double tx, double width, double y) {
    const auto& theme = paint.theme;
    double s = theme.scale;
    // Horizontal offsets stop growing at scale 1.2, which keeps room for text in a narrow pane: at
    // scale 1.5 the text column starts 69.6 from the pane's edge (58 * 1.2) rather than 87.
    double m = std::min(s, 1.2);
    auto person = app.find_person(message.author);
    if (person)
        draw_avatar(paint, person->initials, person->color_idx, person->status, ax + 16 * m,
                    y + 14 * s, 14 * m);

    // An author who isn't found gets no avatar and palette colour 0, but still a label, and the
    // text keeps its column.
    Size label = draw_text_weighted_at(
        paint.scene, paint.text, paint.transform, app.author_label(message.author),
        palette_color(theme, person ? person->color_idx : 0), 2, 0, 13.5, tx, y);
    draw_text(paint.scene, paint.text, paint.transform, format_time_of_day(message.ts),
              theme.muted_text, 11, tx + label.width + 8 * s, y + 2 * s);
    y += 19 * s;

    if (!message.text.empty()) {
        Size text = paint.text.measure_wrapped(message.text, 14, 0, width);
        paint.text.draw_wrapped(paint.scene, paint.transform * Affine::translate(tx, y),
                                message.text, theme.text, 14, 0, width);
        y += text.height + 4 * s;
    }
    if (message.attachment) {
        draw_attachment_card(app, paint, *message.attachment, tx, y, width);
        // The height must come from the same width and scale as the drawn card, or the reactions
        // below would overlap it.
        y += attachment_card_height(*message.attachment, width, s);
    }
    if (!message.reactions.empty()) {
        double x = tx;
        for (const auto& group : message.reactions) {
            std::string text = group.emoji + " " + std::to_string(group.users.size());
            Size size = paint.text.measure(text, 11.5);
            Rect chip{x, y, x + size.width + 16, y + 22};
            pelk_ui::surface::card(paint.scene, paint.transform, chip, 11, theme.colors.lift(0.35));
            draw_text(paint.scene, paint.text, paint.transform, text, theme.text, 11.5, x + 8 * s,
                      chip.center().y - 7 * s);
            x += chip.width() + 5 * s;
        }
        // All chips share one row, so y moves once, after the loop.
        y += 28 * s;
    }
    return y + 10 * s;
}

// The box is 76 high for a text of up to 19, then grows with the wrapped text up to 200: a text
// height of 57 gives 76 + 38 = 114.
double thread_composer_height(const app::AppView& app, TextRenderer& renderer, double pane_width) {
    double h = renderer
                   .measure_wrapped(app.composing.thread_composer.text(), 15, 0,
                                    std::max(pane_width - 72, 40.0))
                   .height;
    return std::clamp(76 + std::max(h - 19, 0.0), 76.0, 200.0);
}

void draw_thread_pane(const app::AppView& app,
                      pelk_ui::widget::text_input::TextInput& thread_composer, Canvas& canvas,
                      const Rect& pane, const doc::Message& parent) {
    const Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    double s = theme.scale;
    double m = std::min(s, 1.2);
    // The compact header puts a fixed-size back button on the left, ending at 78, so both header
    // lines start at 92. Above scale 1.25 the scaled text would outgrow that layout, and the close
    // button stays at the right.
    bool compact = app.frame.narrow_details && s <= 1.25;

    fill_rect(paint.scene, paint.transform, pane, theme.pane_background);
    paint.scene.stroke_line(paint.transform, {pane.x0 + 0.5, pane.y0}, {pane.x0 + 0.5, pane.y1}, 1,
                            pelk_ui::surface::edge_on(theme.pane_background));

    double composer_height = thread_composer_height(app, paint.text, pane.width());
    // Anchored to the pane's bottom, so a longer draft grows upwards and takes space from the
    // messages through clip_bottom.
    Rect composer{pane.x0 + 12, pane.y1 - 12 - composer_height, pane.x1 - 12, pane.y1 - 12};

    draw_text(paint.scene, paint.text, paint.transform, "Thread", theme.text, 15,
              compact ? pane.x0 + 92 : pane.x0 + 16 * m, pane.y0 + 12 * s);
    auto channel = app.find_channel(app.selection.current_channel);
    draw_text(paint.scene, paint.text, paint.transform,
              "#" + (channel ? channel->name : std::string()), theme.muted_text, 11.5,
              compact ? pane.x0 + 92 : pane.x0 + 16 * m, pane.y0 + 31 * s);

    Rect close = compact ? Rect{pane.x0 + 12, pane.y0 + 10, pane.x0 + 78, pane.y0 + 42}
                         : Rect{pane.x1 - 12 - 44 * m, pane.y0 + 8 * s, pane.x1 - 12,
                                pane.y0 + 8 * s + 44 * m};
    pelk_ui::widget::button::Button(compact ? "← Back" : "✕", 13)
        .with_radius(8)
        .draw(paint.scene, paint.text, theme, paint.transform, close);
    push_hit_region(canvas.regions, close, app::target::CloseThread{});

    double separator = pane.y0 + 52 * s;
    pelk_ui::surface::separator(paint.scene, paint.transform, pane.x0, pane.x1, separator,
                                theme.pane_background);
    double clip_bottom = composer.y0 - theme.step(2);
    push_clip(paint.scene, paint.transform, {pane.x0, separator, pane.x1, clip_bottom});

    double ax = pane.x0 + 16 * m;
    double tx = pane.x0 + 58 * m;
    // The 72 is the text column's offset of 58 plus a right margin of 14: a pane 360 wide at scale
    // 1 leaves 288.
    double width = std::max(pane.width() - 72 * m, 60.0);
    double b = draw_thread_message(app, paint, parent, ax, tx, width, pane.y0 + 64 * s);

    std::vector<std::size_t> replies = app.reply_places(parent.id);
    std::size_t count = replies.size();
    std::string divider = std::to_string(count) + (count == 1 ? " reply" : " replies");
    Size label = paint.text.measure(divider, 11.5);
    double cx = pane.center().x;
    draw_text(paint.scene, paint.text, paint.transform, divider, theme.muted_text, 11.5,
              cx - label.width / 2, b + 14 - 7 * s);
    // The lines stop 10 * s short of the label on both sides. In a pane from 0 to 360 at scale 1
    // with a label 60 wide, they run from 16 to 140 and from 220 to 344.
    auto edge = pelk_ui::surface::edge_on(theme.pane_background);
    stroke_line(paint.scene, paint.transform, edge, pane.x0 + 16 * m, cx - label.width / 2 - 10 * s,
                b + 14);
    stroke_line(paint.scene, paint.transform, edge, cx + label.width / 2 + 10 * s, pane.x1 - 16 * m,
                b + 14);

    double y = b + 30 * s;
    // The pane does not scroll: replies below the clip are never seen, so a long thread costs
    // only the replies that fit.
    for (std::size_t place : replies) {
        // A reply that starts above the clip's bottom is still drawn and cut off there.
        if (y >= clip_bottom) break;
        y = draw_thread_message(app, paint, app.lists.messages[place], ax, tx, width, y);
    }
    // The composer lies below the clip, so the clip has to end before it is drawn.
    paint.scene.pop_clip();

    // Without write access the banner takes the composer's rectangle, and the input gives up any
    // focus left from an earlier frame.
    if (!app.can_write()) {
        thread_composer.set_focused(false);
        draw_view_only_banner(app, canvas, composer);
        return;
    }
    // Editing a message or renaming takes precedence over the thread composer's own flag, so the
    // caret isn't shown in two fields.
    bool focused =
        !app.composing.editing && !app.composing.renaming && app.composing.thread_composer_focused;
    const std::string& text = thread_composer.text();
    // A draft of only white space counts as empty here. The bar answers the rectangle left for the
    // input, which needs that layout and its focus before it draws.
    Rect input =
        draw_composer_bar(app, canvas, composer, text, !actions::trim_white_space(text).empty(),
                          focused, app::target::FocusThread{}, false);
    thread_composer.apply_layout_external(input);
    thread_composer.set_focused(focused);
    thread_composer.draw(paint.scene, theme, paint.transform);
}

}  // namespace views
